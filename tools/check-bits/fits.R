# Fits a fixed set of data with the quillon installed in the library given
# as the first argument and saves every result, as R holds it, to the file
# given as the second. make check-bits runs it under each build of the
# package; compare.R then asks that all the files hold the same bits.
#
# The set covers both tie methods, strata, case weights, offsets, a fit that
# halves its step, a singular design, a fit that stops at the iteration
# limit, a fit without covariates and one with enough covariates to use
# every width of the vector kernels; through cf6 itself and through ph_fit;
# and counting-process data through quillon_fit_intervals and ph_fit, with
# departures that cancel and force the rebuilding of the sums.
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 2L)
library(quillon, lib.loc = args[1])
# The build under test, not another quillon on the library path.
stopifnot(normalizePath(getNamespaceInfo("quillon", "path")) ==
          normalizePath(file.path(args[1], "quillon")))

cf6 <- function(time, status, x, offsets = rep(0, length(status)),
                weights = rep(1, length(status)), strata = NULL, ties = 1L,
                max_iter = 20L, conv_tol = 1e-9, init = rep(0, ncol(x))) {
    n <- length(status)
    if (is.null(strata)) strata <- c(rep(0L, n - 1L), 1L)
    .Call("cf6", as.integer(max_iter), as.double(time), as.integer(status), x,
          as.double(offsets), as.double(weights), as.integer(strata), as.integer(ties),
          conv_tol, 1e-9, as.double(init), 0L, PACKAGE = "quillon")
}

rossi <- read_rossi()
covariates <- c("fin", "age", "race", "wexp", "mar", "paro", "prio")
design <- model.matrix(~ fin + age + race + wexp + mar + paro + prio, rossi)[, -1L]
o <- order(rossi$week)
x <- design[o, ]
week <- as.double(rossi$week[o])
arrest <- rossi$arrest[o]
n <- nrow(rossi)

# Seeded stand-ins for data a user brings: stratified, weighted, offset.
set.seed(20240611)
weights <- round(runif(n, 0.2, 3), 2)
offsets <- rnorm(n, sd = 0.3)
by_race <- order(rossi$race, rossi$week)
race_end <- as.integer(c(rossi$race[by_race][-1L] != rossi$race[by_race][-n], TRUE))

# Eight rows whose first Newton step overshoots from -2, so the next halves.
overshoot <- list(time = as.double(1:8), status = c(1L, 0L, 1L, 1L, 0L, 1L, 0L, 1L),
                  x = matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), 8, 1))

# 3000 rows in 5 strata, 23 covariates, many ties.
m <- 3000L
wide_x <- matrix(rnorm(m * 23L), m, 23L)
wide_x[, 2L] <- rbinom(m, 1L, 0.4)
wide_stratum <- rep(1:5, each = m / 5L)
wide_time <- as.double(unlist(lapply(split(sample(1:40, m, TRUE), wide_stratum), sort)))
wide_status <- rbinom(m, 1L, 0.7)
wide_end <- as.integer(c(wide_stratum[-1L] != wide_stratum[-m], TRUE))

# Counting-process data: the wide rows entering late, with some of huge
# risk that leave early (the sums are rebuilt), and rossi cut at week 20.
intervals <- function(entry, time, status, x, strata = NULL, ties = 1L, init = rep(0, ncol(x)),
                      max_iter = 20L) {
    n <- length(status)
    if (is.null(strata)) strata <- c(rep(0L, n - 1L), 1L)
    .Call("quillon_fit_intervals", as.double(entry), as.double(time), as.integer(status), x,
          rep(0, n), rep(1, n), as.integer(strata), as.integer(ties), as.double(init),
          as.integer(max_iter), 1e-9, 1e-9, PACKAGE = "quillon")
}
wide_entry <- wide_time - sample(c(0.5, 2, 7, 40), m, replace = TRUE)
huge_x <- cbind(wide_x[, 1:3], big = as.double(wide_time > 30 & wide_entry > 20))
pieces <- rbind(transform(rossi, start = 0, stop = pmin(week, 20),
                          arrest = ifelse(week > 20, 0L, arrest)),
                transform(subset(rossi, week > 20), start = 20, stop = week))

results <- list(
    intervals = list(
        wide_efron = intervals(wide_entry, wide_time, wide_status, wide_x, wide_end),
        wide_breslow = intervals(wide_entry, wide_time, wide_status, wide_x, wide_end, 0L),
        rebuilt = intervals(wide_entry, wide_time, wide_status, huge_x, wide_end,
                            init = c(0, 0, 0, 30), max_iter = 0L)
    ),
    cf6 = list(
        efron = cf6(week, arrest, x),
        breslow = cf6(week, arrest, x, ties = 0L),
        weighted_offset = cf6(week, arrest, x, offsets = offsets, weights = weights),
        strata_weighted_offset = cf6(rossi$week[by_race], rossi$arrest[by_race],
                                     design[by_race, colnames(design) != "raceblack"],
                                     offsets = offsets[by_race],
                                     weights = weights[by_race], strata = race_end),
        halving = cf6(overshoot$time, overshoot$status, overshoot$x, ties = 0L, init = -2),
        singular = cf6(week, arrest, cbind(x, x[, 2L] * 2)),
        iteration_limit = cf6(week, arrest, x, max_iter = 2L),
        no_covariates = cf6(week, arrest, x[, 0L], offsets = offsets),
        wide_efron = cf6(wide_time, wide_status, wide_x, strata = wide_end),
        wide_breslow = cf6(wide_time, wide_status, wide_x, strata = wide_end, ties = 0L)
    ),
    ph_fit = list(
        efron = ph_fit(rossi$week, rossi$arrest, rossi[covariates]),
        breslow = ph_fit(rossi$week, rossi$arrest, rossi[covariates], ties = "breslow"),
        strata_weights_offset = ph_fit(rossi$week, rossi$arrest,
                                       rossi[c("fin", "age", "wexp", "prio")],
                                       strata = list(rossi$race, rossi$mar),
                                       weights = weights, offset = offsets),
        aliased = suppressWarnings(ph_fit(rossi$week, rossi$arrest,
                                          cbind(rossi[c("age", "prio")],
                                                twice_age = 2 * rossi$age))),
        pieces = ph_fit(pieces$stop, pieces$arrest, pieces[c("fin", "age", "prio")],
                        strata = pieces$race, entry = pieces$start)
    )
)
results$summaries <- lapply(results$ph_fit, summary)

# The computations after a fit, on right-censored rows and on the same rows
# with start times (some below every time, some a few weeks or half a week
# before the stop).
after <- results$ph_fit$strata_weights_offset
entered <- after
entered$prepared$entry <- after$prepared$time -
    c(0.5, 3, 60)[1L + seq_along(after$prepared$time) %% 3L]
after_fit <- function(fit) {
    test <- ph_test(fit)
    attr(test, "fit") <- NULL
    list(baseline = baseline_hazard(fit),
         residuals = lapply(c("martingale", "deviance", "score", "schoenfeld", "dfbeta"),
                            function(type) residuals(fit, type)),
         robust = vcov(fit, type = "robust"), ph_test = unclass(test),
         concordance = unclass(concordance_index(fit)),
         expected = predict(fit, type = "expected_events"))
}
results$after <- list(right_censored = after_fit(after), entry = after_fit(entered))
saveRDS(results, args[2])
