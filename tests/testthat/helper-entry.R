# Counting-process data made by hand from a right-censored fit, and literal
# oracles with start times.
#
# A right-censored row (0, T] cut into pieces (0, c1], (c1, c2], ..., (ck, T]
# with the row's covariates, the event (if any) on the last piece, is the
# same subject: at every time it is at risk in exactly one piece, so every
# risk set, hence the partial likelihood and its maximum, is unchanged.
# split_fit() turns a fit into the fit of its rows so split (the same
# coefficients, variance, centring and scaling), laid out as fit$prepared
# lays out counting-process data: sorted by stratum and then stop time, with
# the start times in 'entry'. Cut points are drawn from the event times
# below T (so that some pieces start exactly at an event time, where they
# are not at risk) and from points between them.

# The pieces of every row used by fit, in the caller's order of the rows
# (row u's pieces one after the other): subject (u), start, stop, last.
split_rows <- function(fit, max_pieces = 3L, seed = 1L) {
    P <- fit$prepared
    set.seed(seed)
    n <- length(P$time)
    sorted_of <- integer(n)
    sorted_of[P$order] <- seq_len(n)
    times <- sort(unique(P$time[P$status == 1L]))
    # The first piece starts below every time, as a right-censored row does.
    lower <- min(0, min(P$time) - 1)
    parts <- lapply(seq_len(n), function(u) {
        stop_u <- P$time[sorted_of[u]]
        k <- sample.int(max_pieces, 1L) - 1L
        candidates <- c(times[times > lower & times < stop_u],
                        lower + (stop_u - lower) * c(0.3, 0.55, 0.8))
        cuts <- sort(unique(if (k > 0L && length(candidates))
            candidates[sample.int(length(candidates), min(k, length(candidates)))]))
        starts <- c(lower, cuts)
        data.frame(subject = u, row = sorted_of[u], start = starts,
                   stop = c(cuts, stop_u), last = seq_along(starts) == length(starts))
    })
    do.call(rbind, parts)
}

# The fit of the split rows: a copy of fit whose prepared data are those of
# the pieces. Returns the fit and, for each piece in the caller's order, its
# subject.
split_fit <- function(fit, max_pieces = 3L, seed = 1L) {
    P <- fit$prepared
    pieces <- split_rows(fit, max_pieces, seed)
    o <- order(P$stratum[pieces$row], pieces$stop, method = "radix")
    rows <- pieces$row[o]
    m <- length(o)
    stratum <- P$stratum[rows]
    Q <- P
    Q$time <- pieces$stop[o]
    Q$entry <- pieces$start[o]
    Q$status <- ifelse(pieces$last[o], P$status[rows], 0L)
    Q$x <- P$x[rows, , drop = FALSE]
    Q$weights <- P$weights[rows]
    Q$offset <- P$offset[rows]
    Q$stratum <- stratum
    Q$stratum_end <- as.integer(c(stratum[-1L] != stratum[-m], TRUE))
    Q$order <- o
    Q$cluster <- NULL
    out <- fit
    out$prepared <- Q
    # The caller's status of each piece (an event of weight 0 included).
    out$y <- cbind(time = pieces$stop,
                   status = ifelse(pieces$last, fit$y[pieces$subject, "status"], 0))
    out$n <- m
    out$na.action <- NULL
    out$robust <- FALSE
    list(fit = out, subject = pieces$subject, sorted_subject = pieces$subject[o])
}

# Sums of a per-row result (vector or matrix, in the caller's order of the
# pieces) by subject.
by_subject <- function(v, subject) {
    s <- rowsum(as.matrix(v), subject, reorder = TRUE)
    if (is.matrix(v)) unname(s) else unname(drop(s))
}

# A fit of counting-process rows made from a right-censored fit of their
# stop times: the rows, sorted by stratum and stop, are those of the fit,
# with start times entry (in the caller's order of the rows), and, when
# given, coefficients and their covariance var on the caller's scale (those
# of a fit of the counting-process data, say) in place of the fit's.
entry_fit <- function(fit, entry, coefficients = NULL, var = NULL) {
    P <- fit$prepared
    P$entry <- as.double(entry)[P$order]
    if (!is.null(coefficients)) {
        P$coef <- coefficients[P$kept] * P$scale
        fit$coefficients[P$kept] <- coefficients[P$kept]
    }
    if (!is.null(var)) {
        P$var <- var[P$kept, P$kept, drop = FALSE] * tcrossprod(P$scale)
        fit$var[P$kept, P$kept] <- var[P$kept, P$kept]
    }
    fit$prepared <- P
    fit
}

# The same fit at the optimum of its counting-process data: Newton's method
# on the log partial likelihood from the score and information that the
# test of proportional hazards's pass forms (with the start times), and the
# inverse information there as the covariance.
entry_optimum <- function(fit, steps = 50L) {
    P <- fit$prepared
    sums <- function() native_ph_test(P, 0L, seq_along(P$coef), TRUE, 1e-9)
    for (i in seq_len(steps)) {
        s <- sums()
        step <- solve(s$i_beta, s$u_beta)
        P$coef <- P$coef + step
        if (max(abs(step)) < 1e-12) break
    }
    P$var <- solve(sums()$i_beta)
    fit$coefficients[P$kept] <- P$coef / P$scale
    fit$var[P$kept, P$kept] <- P$var / tcrossprod(P$scale)
    fit$prepared <- P
    fit
}

# Delayed entry: one row per subject entering after 0, at a whole time (an
# event time, where it is not yet at risk) or between them, in strata, with
# tied times, weights (a few events of weight 0), an offset, and clusters of
# four rows.
delayed_entry_data <- function(n, seed) {
    set.seed(seed)
    time <- sample(2:15, n, replace = TRUE)
    entry <- ifelse(runif(n) < 0.5, sample(0:6, n, replace = TRUE) + 0.5 * (runif(n) < 0.5), 0)
    entry <- pmin(entry, time - 0.5)
    status <- rbinom(n, 1, 0.65)
    weights <- sample(c(0.5, 1, 2), n, TRUE)
    weights[which(status == 1 & time <= 5)[1:3]] <- 0
    list(time = as.double(time), entry = entry, status = status,
         x = cbind(a = rnorm(n), b = rnorm(n) + 3), weights = weights,
         offset = 0.2 * rnorm(n), strata = sample(c("s1", "s2"), n, replace = TRUE),
         cluster = rep_len(seq_len(max(1L, n %/% 4L)), n))
}

# The concordance index of the rows of d (time, status, entry, weights,
# strata) at linear predictors eta, pair by pair: event i and row j of its
# stratum are comparable when j is at risk at i's time (entry_j < t_i, and
# t_j > t_i or j censored at t_i). The standard error sums each cluster's
# influence terms before squaring.
literal_concordance <- function(d, eta, cluster = seq_along(eta)) {
    counts <- c(concordant = 0, discordant = 0, tied = 0)
    s <- a <- numeric(length(eta))
    for (i in which(d$status == 1)) {
        t <- d$time[i]
        j <- which(d$strata == d$strata[i] & d$entry < t &
                   (d$time > t | (d$time == t & d$status == 0)))
        w <- d$weights[i] * d$weights[j]
        score <- ifelse(eta[i] > eta[j], 1, ifelse(eta[i] == eta[j], 0.5, 0))
        counts <- counts + c(sum(w[eta[i] > eta[j]]), sum(w[eta[i] < eta[j]]),
                             sum(w[eta[i] == eta[j]]))
        s[i] <- s[i] + sum(d$weights[j] * score)
        a[i] <- a[i] + sum(d$weights[j])
        s[j] <- s[j] + d$weights[i] * score
        a[j] <- a[j] + d$weights[i]
    }
    estimate <- (counts[["concordant"]] + counts[["tied"]] / 2) / sum(counts)
    influence <- rowsum(d$weights * (s - estimate * a), cluster)
    list(counts = counts, estimate = estimate, se = sqrt(sum(influence^2)) / sum(counts))
}
