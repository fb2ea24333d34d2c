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

# The residuals of the literal oracle (helper-residual-oracle.R) with start
# times: a row is at risk at u when entry < u <= time.
literal_entry_residuals <- function(time, entry, status, x, beta, weights = NULL, offset = NULL,
                                    stratum = NULL, ties = "efron") {
    x <- as.matrix(x)
    n <- length(time)
    p <- ncol(x)
    if (is.null(weights)) weights <- rep(1, n)
    if (is.null(offset)) offset <- rep(0, n)
    if (is.null(stratum)) stratum <- rep(1L, n)
    e <- exp(drop(x %*% beta) + offset)
    risk <- weights * e
    mart <- as.numeric(status == 1)
    score <- matrix(0, n, p)
    schoenfeld <- matrix(NA_real_, n, p)
    hazard <- list()
    for (s in unique(stratum)) {
        rows <- which(stratum == s)
        for (u in sort(unique(time[rows][status[rows] == 1]))) {
            at_risk <- rows[time[rows] >= u & entry[rows] < u]
            events <- rows[time[rows] == u & status[rows] == 1]
            d <- length(events)
            W <- sum(weights[events])
            k_values <- if (ties == "efron") 0:(d - 1) else 0
            mean <- numeric(p)
            increment <- 0
            for (k in k_values) {
                f <- if (ties == "efron") k / d else 0
                share <- ifelse(at_risk %in% events, 1 - f, 1)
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
            hazard[[length(hazard) + 1L]] <- data.frame(stratum = s, time = u,
                                                        hazard = increment)
        }
    }
    list(martingale = mart, score = score, schoenfeld = schoenfeld,
         hazard = do.call(rbind, hazard))
}
