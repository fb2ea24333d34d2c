# The whole fit written out in R, one scalar operation at a time, in the
# documented order of every sum and the grouping of every product. R's
# arithmetic on doubles is the same IEEE arithmetic as C's, and its exp, log
# and sqrt are the C library's, so this slow transcription must give the
# native fitter's results to the bit. It shares no code with the fitter.

literal_sweep <- function(b, time, status, x, offsets, weights, strata, ties) {
    x <- unname(x)
    n_obs <- length(status)
    p <- ncol(x)
    L <- 0
    u <- numeric(p)
    info <- matrix(0, p, p)            # info[j, i], j <= i, as imat[j][i]
    rx <- numeric(p)
    rxx <- matrix(0, p, p)             # rxx[i, j], j <= i
    ex <- numeric(p)
    exx <- matrix(0, p, p)
    risk_total <- 0
    q <- n_obs
    while (q >= 1L) {
        if (q == n_obs || strata[q] == 1L) {
            risk_total <- 0
            rx[] <- 0
            rxx[] <- 0
        }
        count <- 0L
        ew <- 0
        er <- 0
        t <- time[q]
        weighted <- FALSE              # an event of weight other than 0
        repeat {
            eta <- offsets[q]
            for (j in seq_len(p)) eta <- eta + b[j] * x[q, j]
            risk <- exp(eta) * weights[q]
            risk_total <- risk_total + risk
            for (i in seq_len(p)) {
                rx[i] <- rx[i] + x[q, i] * risk
                for (j in seq_len(i)) rxx[i, j] <- rxx[i, j] + x[q, i] * risk * x[q, j]
            }
            if (status[q] == 1L) {
                if (!isTRUE(weights[q] == 0)) weighted <- TRUE
                count <- count + 1L
                ew <- ew + weights[q]
                er <- er + risk
                L <- L + weights[q] * eta
                for (i in seq_len(p)) u[i] <- u[i] + weights[q] * x[q, i]
                if (ties == 1L) {
                    for (i in seq_len(p)) {
                        ex[i] <- ex[i] + x[q, i] * risk
                        for (j in seq_len(i)) exx[i, j] <- exx[i, j] + x[q, i] * risk * x[q, j]
                    }
                }
            }
            if (q > 1L && strata[q - 1L] != 1L && time[q - 1L] == t) q <- q - 1L else break
        }
        # A group whose events all have weight 0 has no update; the event
        # sums of their zero risks restart from zero.
        if (count > 0L && !weighted) {
            ex[] <- 0
            exx[] <- 0
        } else if (count > 0L) {
            if (ties == 1L) {
                n <- as.double(count)
                w_avg <- ew / n
                for (k in 0:(count - 1L)) {
                    f <- k / n
                    d <- risk_total - f * er
                    L <- L - w_avg * log(d)
                    for (i in seq_len(p)) {
                        a <- (rx[i] - f * ex[i]) / d
                        u[i] <- u[i] - w_avg * a
                        for (j in seq_len(i))
                            info[j, i] <- info[j, i] + (w_avg / d) *
                                ((rxx[i, j] - f * exx[i, j]) - a * (rx[j] - f * ex[j]))
                    }
                }
                ex[] <- 0
                exx[] <- 0
            } else {
                D <- risk_total
                W <- ew
                L <- L - W * log(D)
                for (i in seq_len(p)) {
                    m <- rx[i] / D
                    u[i] <- u[i] - W * m
                    for (j in seq_len(i))
                        info[j, i] <- info[j, i] + W * (rxx[i, j] - m * rx[j]) / D
                }
            }
        }
        q <- q - 1L
    }
    list(loglik = L, u = u, info = info)
}

# The tolerant L D L' decomposition; a holds A on and above the diagonal.
# Comparisons are wrapped in isTRUE(): like C's, they are false with a NaN.
literal_cholesky <- function(a, toler) {
    n <- nrow(a)
    if (n == 0L) return(list(a = a, rank = 0L))
    largest <- 0
    for (i in seq_len(n)) {
        if (isTRUE(a[i, i] > largest)) largest <- a[i, i]
        for (j in seq_len(n)) if (j > i) a[j, i] <- a[i, j]
    }
    threshold <- toler * largest
    rank <- 0L
    sign <- 1L
    for (i in seq_len(n)) {
        pivot <- a[i, i]
        if (isTRUE(pivot < threshold) || isTRUE(pivot <= 0)) {
            a[i, i] <- 0
            if (isTRUE(pivot < -8 * threshold) && isTRUE(pivot < 0)) sign <- -1L
        } else {
            rank <- rank + 1L
            for (j in seq_len(n)) {
                if (j <= i) next
                t <- a[j, i] / pivot
                a[j, i] <- t
                a[j, j] <- a[j, j] - (t * t) * pivot
                for (k in seq_len(n)) if (k > j) a[k, j] <- a[k, j] - t * a[k, i]
            }
        }
    }
    list(a = a, rank = rank * sign)
}

literal_solve <- function(a, y) {
    n <- nrow(a)
    for (i in seq_len(n)) {
        s <- y[i]
        for (j in seq_len(i - 1L)) s <- s - y[j] * a[i, j]
        y[i] <- s
    }
    for (i in rev(seq_len(n))) {
        if (isTRUE(a[i, i] == 0)) {
            y[i] <- 0
        } else {
            s <- y[i] / a[i, i]
            for (j in seq_len(n)) if (j > i) s <- s - y[j] * a[j, i]
            y[i] <- s
        }
    }
    y
}

literal_inverse <- function(a) {
    n <- nrow(a)
    for (i in seq_len(n)) {
        if (isTRUE(a[i, i] > 0)) {
            a[i, i] <- 1 / a[i, i]
            for (j in seq_len(n)) {
                if (j <= i) next
                a[j, i] <- -a[j, i]
                for (k in seq_len(i - 1L)) a[j, k] <- a[j, k] + a[j, i] * a[i, k]
            }
        }
    }
    for (i in seq_len(n)) {
        if (isTRUE(a[i, i] == 0)) {
            for (j in seq_len(i - 1L)) a[j, i] <- 0
            for (j in i:n) a[i, j] <- 0
        } else {
            for (j in seq_len(n)) {
                if (j <= i) next
                t <- a[j, i] * a[j, j]
                a[i, j] <- t
                for (k in i:(j - 1L)) a[i, k] <- a[i, k] + t * a[j, k]
            }
        }
    }
    a
}

# The whole fit, returning what cf6 returns (iter is 0 when max_iter is 0).
literal_fit <- function(time, status, x, offsets, weights, strata, ties, max_iter, conv_tol,
                        pivot_tol, init_coef) {
    p <- ncol(x)
    coef <- init_coef
    total_event_weight <- 0
    for (i in seq_along(status))
        if (status[i] == 1L) total_event_weight <- total_event_weight + weights[i]
    sweep <- function(b) literal_sweep(b, time, status, x, offsets, weights, strata, ties)

    first <- sweep(coef[seq_len(p)])
    loglik <- c(first$loglik, first$loglik)
    u <- first$u
    imat <- first$info
    step_limit <- numeric(p)
    for (i in seq_len(p)) step_limit[i] <- 20 * sqrt(total_event_weight / imat[i, i])
    ch <- literal_cholesky(imat, pivot_tol)
    imat <- ch$a
    flag <- ch$rank
    step <- literal_solve(imat, u)
    sctest <- 0
    for (i in seq_len(p)) sctest <- sctest + u[i] * step[i]
    new_coef <- numeric(p)
    for (i in seq_len(p)) new_coef[i] <- coef[i] + step[i]

    finish <- function(src) {
        inv <- literal_inverse(imat)
        for (i in seq_len(p)) {
            coef[i] <<- src[i] * 1
            u[i] <<- u[i] / 1
            inv[i, i] <- (1 * 1) * inv[i, i]
            for (j in seq_len(i - 1L)) {
                v <- (1 * 1) * inv[j, i]
                inv[j, i] <- v
                inv[i, j] <- v
            }
        }
        inv
    }
    # inv is forced first: finishing sets coef and u.
    result <- function(inv, iter, flag) {
        force(inv)
        list(coef = coef, u = u, imat = as.vector(t(inv)), loglik = loglik, sctest = sctest,
             iter = as.integer(iter), flag = as.integer(flag))
    }

    if (max_iter == 0L) return(result(finish(coef), 0L, flag))
    if (max_iter < 0L) {
        loglik[2] <- 0
        return(result(finish(new_coef), 1L, 1000L))
    }
    halving <- FALSE
    iter <- 1L
    repeat {
        s <- sweep(new_coef)
        new_loglik <- s$loglik
        u <- s$u
        ch <- literal_cholesky(s$info, pivot_tol)
        imat <- ch$a
        flag <- ch$rank
        change <- abs(1 - loglik[2] / new_loglik)
        if (isTRUE(conv_tol >= change) && !halving) {
            loglik[2] <- new_loglik
            return(result(finish(new_coef), iter, flag))
        }
        if (iter == max_iter) {
            loglik[2] <- new_loglik
            return(result(finish(new_coef), iter, 1000L))
        }
        if (!isTRUE(new_loglik >= loglik[2])) {
            halving <- TRUE
            for (i in seq_len(p)) new_coef[i] <- (new_coef[i] + coef[i]) * 0.5
        } else {
            halving <- FALSE
            loglik[2] <- new_loglik
            u <- literal_solve(imat, u)
            for (i in seq_len(p)) {
                coef[i] <- new_coef[i]
                new_coef[i] <- new_coef[i] + u[i]
                if (isTRUE(new_coef[i] > step_limit[i])) {
                    new_coef[i] <- step_limit[i]
                } else if (isTRUE(new_coef[i] < -step_limit[i])) {
                    new_coef[i] <- -step_limit[i]
                }
            }
        }
        iter <- iter + 1L
    }
}
