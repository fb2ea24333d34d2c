# Slow oracles for the computations after a fit, written from the
# definitions with no running sums: every tied group's terms are summed
# again over its whole risk set, and every row's residual over every group
# it was at risk for (O(groups x rows)). They share no code with the
# package.

# Residuals at coefficients beta: the martingale residuals, the score
# residuals (n x p) and the Schoenfeld residuals (n x p, NA for censored
# rows), each row in the data's own order, and the hazard increment of each
# event time of each stratum. Efron's term k of a group with d events gives
# the group's events the at-risk weight 1 - k/d and every other row of the
# risk set 1; its hazard increment is (W/d) / S0_k. An event of weight 0 is
# no member of its group (d counts the events of positive weight, and it is
# at risk with weight 1 in every term), but it is an event for its own
# residuals. With start times in entry, a row is at risk at u when
# entry < u <= time.
literal_residuals <- function(time, status, x, beta, weights = NULL, offset = NULL,
                              stratum = NULL, ties = "efron", entry = NULL) {
    x <- as.matrix(x)
    n <- length(time)
    p <- ncol(x)
    if (is.null(weights)) weights <- rep(1, n)
    if (is.null(offset)) offset <- rep(0, n)
    if (is.null(stratum)) stratum <- rep(1L, n)
    if (is.null(entry)) entry <- rep(-Inf, n)
    e <- exp(drop(x %*% beta) + offset)
    risk <- weights * e
    mart <- as.numeric(status == 1)
    score <- matrix(0, n, p)
    schoenfeld <- matrix(NA_real_, n, p)
    hazard <- NULL
    for (s in unique(stratum)) {
        rows <- which(stratum == s)
        for (u in sort(unique(time[rows][status[rows] == 1]))) {
            at_risk <- rows[time[rows] >= u & entry[rows] < u]
            events <- rows[time[rows] == u & status[rows] == 1]
            members <- events[weights[events] > 0]
            d <- max(length(members), 1L)
            W <- sum(weights[events])
            k_values <- if (ties == "efron") 0:(d - 1) else 0
            mean <- numeric(p)
            increment <- 0
            for (k in k_values) {
                f <- if (ties == "efron") k / d else 0
                share <- ifelse(at_risk %in% members, 1 - f, 1)
                s0 <- sum(share * risk[at_risk])
                xbar <- colSums(share * risk[at_risk] * x[at_risk, , drop = FALSE]) / s0
                h <- (if (ties == "efron") W / d else W) / s0
                increment <- increment + h
                mart[at_risk] <- mart[at_risk] - e[at_risk] * share * h
                centred <- sweep(x[at_risk, , drop = FALSE], 2L, xbar)
                score[at_risk, ] <- score[at_risk, ] - e[at_risk] * share * h * centred
                mean <- mean + xbar / length(k_values)
            }
            centred <- sweep(x[events, , drop = FALSE], 2L, mean)
            score[events, ] <- score[events, ] + centred
            schoenfeld[events, ] <- centred
            hazard <- rbind(hazard, data.frame(stratum = s, time = u, hazard = increment))
        }
    }
    list(martingale = mart, score = score, schoenfeld = schoenfeld, hazard = hazard)
}

# The score of the model whose covariates at time t are z(t) = (x, g(t) x),
# at par = (beta, theta), summed over the tied groups literally (a row at
# risk at u when entry < u <= time), with an offset.
augmented_score <- function(par, time, status, x, g_of_time, weights, stratum, ties,
                            entry = rep(-Inf, length(time)), offset = numeric(length(time))) {
    x <- as.matrix(x)
    p <- ncol(x)
    score <- numeric(2L * p)
    for (s in unique(stratum)) {
        rows <- which(stratum == s)
        for (u in sort(unique(time[rows][status[rows] == 1]))) {
            at_risk <- rows[time[rows] >= u & entry[rows] < u]
            events <- rows[time[rows] == u & status[rows] == 1]
            z <- cbind(x[at_risk, , drop = FALSE], g_of_time(u) * x[at_risk, , drop = FALSE])
            risk <- weights[at_risk] * exp(drop(z %*% par) + offset[at_risk])
            is_event <- at_risk %in% events
            d <- length(events)
            W <- sum(weights[events])
            score <- score + colSums(weights[at_risk][is_event] * z[is_event, , drop = FALSE])
            k_values <- if (ties == "efron") 0:(d - 1) else 0
            for (k in k_values) {
                f <- if (ties == "efron") k / d else 0
                share <- ifelse(is_event, 1 - f, 1)
                zbar <- colSums(share * risk * z) / sum(share * risk)
                score <- score - (if (ties == "efron") W / d else W) * zbar
            }
        }
    }
    score
}

# The exact score test of theta = 0 by brute force: the augmented model's
# score at (beta, 0) and its information by central differences of that
# score; one statistic per set of columns in `sets` (a list of column
# indices), the other theta held at 0.
brute_force_ph_test <- function(beta, time, status, x, g_of_time, weights, stratum, ties, sets,
                                h = 1e-5, entry = rep(-Inf, length(time)),
                                offset = numeric(length(time))) {
    p <- length(beta)
    score_at <- function(par) augmented_score(par, time, status, x, g_of_time, weights, stratum,
                                              ties, entry, offset)
    par <- c(beta, numeric(p))
    u <- score_at(par)
    info <- matrix(0, 2L * p, 2L * p)
    for (j in seq_len(2L * p)) {
        step <- numeric(2L * p)
        step[j] <- h
        info[, j] <- -(score_at(par + step) - score_at(par - step)) / (2 * h)
    }
    info <- (info + t(info)) / 2
    b <- seq_len(p)
    vapply(sets, function(J) {
        th <- p + J
        schur <- info[th, th, drop = FALSE] -
            info[th, b, drop = FALSE] %*% solve(info[b, b], info[b, th, drop = FALSE])
        drop(crossprod(u[th], solve(schur, u[th])))
    }, numeric(1))
}

# The score at a fit's coefficients on the caller's scale, by the literal
# sweep of helper-literal-fit.R over the fit's sorted data.
score_of <- function(fit) {
    d <- fit$prepared
    x <- sweep(sweep(d$x, 2L, d$scale, "*"), 2L, d$center, "+")
    literal_sweep(unname(coef(fit))[d$kept], d$time, d$status, x, d$offset, d$weights,
                  d$stratum_end, d$ties)$u
}

# A fit whose prepared design is centred and scaled (further) by hand: the
# same model, so every result after the fit must agree with the original's.
restandardized_fit <- function(fit, center, scale) {
    d <- fit$prepared
    d$x <- sweep(sweep(d$x, 2L, center), 2L, scale, "/")
    d$center <- d$center + center * d$scale
    d$scale <- d$scale * scale
    d$coef <- d$coef * scale
    d$var <- d$var * tcrossprod(scale)
    d$offset_shift <- d$offset_shift + 0.75
    d$offset <- d$offset - 0.75
    fit$prepared <- d
    fit
}
