# Seeded synthetic counting-process data for the interval benchmarks
# (sourced by bench/intervals_child.R and bench/intervals.R).
#
# Subjects followed in whole days and cut into 1 to 4 intervals (2.5 on
# average), one row per interval (start, stop]; the event, for about 70% of
# the subjects, on the last interval. Four strata of subjects. Five
# covariates are fixed per subject, five change from interval to interval;
# the hazard depends on them, so the fit has something to find. Returned in
# fit order (by stratum, then stop), as the native fitter takes the rows.
interval_data <- function(n_rows, p = 10L, n_strata = 4L, seed = 20240611L) {
    set.seed(seed)
    pieces <- sample.int(4L, ceiling(n_rows / 2) + 10L, replace = TRUE)
    last_subject <- which(cumsum(pieces) >= n_rows)[1L]
    pieces <- pieces[seq_len(last_subject)]
    pieces[last_subject] <- pieces[last_subject] - (sum(pieces) - n_rows)
    n_sub <- length(pieces)
    subject <- rep.int(seq_len(n_sub), pieces)
    first <- cumsum(c(1L, pieces[-n_sub]))
    last <- c(first[-1L] - 1L, n_rows)

    x <- matrix(rnorm(n_rows * p), n_rows, p, dimnames = list(NULL, paste0("x", seq_len(p))))
    fixed <- seq_len(p %/% 2L)
    x[, fixed] <- x[first[subject], fixed]
    beta <- seq(-0.4, 0.4, length.out = p)
    risk <- exp(drop(x %*% beta) / 2)
    # Interval lengths in days, shorter where the hazard is higher; the
    # intervals of a subject follow each other from day 0.
    length_days <- 1 + floor(rexp(n_rows, risk / 150))
    stop <- cumsum(length_days)
    stop <- stop - c(0, stop)[first[subject]]
    start <- stop - length_days
    status <- integer(n_rows)
    status[last] <- as.integer(runif(n_sub) < 0.7)
    stratum <- subject %% n_strata

    o <- order(stratum, stop)
    stratum <- stratum[o]
    list(entry = as.double(start[o]), time = as.double(stop[o]), status = status[o],
         x = x[o, , drop = FALSE], offset = numeric(n_rows), weights = rep(1, n_rows),
         stratum = stratum, stratum_end = as.integer(c(stratum[-1L] != stratum[-n_rows], TRUE)),
         subject = subject[o])
}
