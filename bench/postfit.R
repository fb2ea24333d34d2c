# The computations after a fit at n = 1e6 rows and p = 10 covariates: every
# residual type, the robust variance (each row its own cluster, and clusters
# of 5 rows) and the test of proportional hazards, each beside the cost of a
# sweep of the fit, with the memory each call needs beyond its output. Then
# the same residuals at 1e5 rows beside statsmodels' PHReg, where Debian's
# python3-statsmodels is installed.
#
#   Rscript bench/postfit.R OUT_DIR
#
# A sweep is timed as cf6 with max_iter = 0 on the fit's own sorted data
# (one sweep, the inversion of the information and cf6's copy of the
# covariates), and as the fit's time divided by its sweeps (iterations + 1).
# Memory: the peak of R's heap during the call minus its size before, less
# the size of the result.
args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args)) args[1] else file.path("build", "bench", "postfit")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
suppressPackageStartupMessages(library(quillon))
residuals_of <- getS3method("residuals", "ph_fit")
robust_variance <- get("robust_variance", asNamespace("quillon"))

# Best of `repeats` elapsed times, and the memory of the first call beyond
# its result (MiB): the peak of R's heap during the call (gc's "max used",
# which counts R_alloc's transient memory too) less what it held before.
heap_bytes <- function(g) g[1L, 1L] * 56 + g[2L, 1L] * 8
peak_bytes <- function(g) g[1L, 5L] * 56 + g[2L, 5L] * 8
measure <- function(f, repeats = 3L) {
    before <- heap_bytes(gc(reset = TRUE))
    value <- f()
    extra <- (peak_bytes(gc()) - before) / 2^20
    output <- as.numeric(utils::object.size(value)) / 2^20
    rm(value)
    seconds <- Inf
    for (k in seq_len(repeats)) {
        invisible(gc())
        t0 <- proc.time()[["elapsed"]]
        value <- f()
        seconds <- min(seconds, proc.time()[["elapsed"]] - t0)
        rm(value)
    }
    c(seconds = seconds, output = output, beyond = extra - output)
}

# Seeded synthetic data in random row order: four strata, times with ties,
# about 70% events, unit weights.
synthetic <- function(n, p, seed = 20240611) {
    set.seed(seed)
    x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
    beta <- seq(-0.5, 0.5, length.out = p)
    rate <- exp(drop(x %*% beta) / 2)
    time <- ceiling(rexp(n, rate) * 200)
    censor <- ceiling(runif(n, 0, 600))
    list(time = pmin(time, censor), status = as.integer(time <= censor), x = x,
         strata = sample.int(4L, n, replace = TRUE), cluster = sample.int(n %/% 5L, n, TRUE))
}

sweep_seconds <- function(fit) {
    d <- fit$prepared
    p <- ncol(d$x)
    measure(function() .Call("cf6", 0L, d$time, d$status, d$x, d$offset, d$weights,
                             d$stratum_end, d$ties, 1e-9, 1e-9, numeric(p), 0L,
                             PACKAGE = "quillon"))[["seconds"]]
}

calls <- function(fit) list(
    martingale = function() residuals_of(fit, "martingale"),
    deviance = function() residuals_of(fit, "deviance"),
    score = function() residuals_of(fit, "score"),
    dfbeta = function() residuals_of(fit, "dfbeta"),
    schoenfeld = function() residuals_of(fit, "schoenfeld"),
    scaled_schoenfeld = function() residuals_of(fit, "scaled_schoenfeld"),
    `robust, own clusters` = function() robust_variance(fit, NULL),
    `robust, clusters of 5` = function() robust_variance(fit, fit$prepared$cluster),
    # (the result keeps a reference to the fit, which is not its own size)
    `ph_test exact` = function() without_fit(ph_test(fit)),
    `ph_test approx` = function() without_fit(ph_test(fit, exact = FALSE)))
without_fit <- function(test) {
    attr(test, "fit") <- NULL
    test
}

n <- 1e6L
p <- 10L
data <- synthetic(n, p)
cat(sprintf("\nAfter the fit: n = %d, p = %d, 4 strata, %.0f%% events, time in sweeps.\n", n, p,
            100 * mean(data$status)))
cat("sweep = cf6 with max_iter = 0 on the fit's sorted data; fit/sweeps = the fit's time\n",
    "divided by (iterations + 1). beyond = peak of R's heap during the call minus its size\n",
    "before, minus the result's size (MiB).\n\n", sep = "")
cat(sprintf("%-8s %-22s %9s %9s %11s %9s %9s\n", "ties", "computation", "seconds", "sweeps",
            "fit/sweeps", "output", "beyond"))
for (ties in c("efron", "breslow")) {
    fit_time <- system.time(fit <- ph_fit(data$time, data$status, data$x, strata = data$strata,
                                          cluster = data$cluster, robust = FALSE,
                                          ties = ties))[["elapsed"]]
    per_sweep <- fit_time / (fit$iter + 1)
    sweep <- sweep_seconds(fit)
    cat(sprintf("%-8s %-22s %9.3f %9s %11s\n", ties, "sweep (cf6, max_iter 0)", sweep, "1", ""))
    cat(sprintf("%-8s %-22s %9.3f %9s %11s   (%d iterations)\n", ties, "whole ph_fit()",
                fit_time, format(round(fit_time / sweep, 2)), "", fit$iter))
    for (name in names(calls(fit))) {
        m <- measure(calls(fit)[[name]])
        cat(sprintf("%-8s %-22s %9.3f %9.2f %11.2f %9.1f %9.1f\n", ties, name, m[["seconds"]],
                    m[["seconds"]] / sweep, m[["seconds"]] / per_sweep, m[["output"]],
                    m[["beyond"]]))
    }
}

# The peer: statsmodels' residuals at 1e5 rows (Breslow; its only form of
# the score residuals), on the same data written out for it.
peer_python <- "/usr/bin/python3"
small <- synthetic(1e5L, p, seed = 20240612)
has_peer <- nzchar(Sys.which(peer_python)) &&
    system2(peer_python, c("-c", shQuote("import statsmodels")), stdout = FALSE,
            stderr = FALSE) == 0L
cat("\nAt n = 1e5, p = 10, Breslow: seconds per call (best of 3).\n")
fit <- ph_fit(small$time, small$status, small$x, strata = small$strata, ties = "breslow")
ours <- vapply(list(
    martingale = function() residuals_of(fit, "martingale"),
    schoenfeld = function() residuals_of(fit, "schoenfeld"),
    score = function() residuals_of(fit, "score"),
    `robust, clusters of 5` = function() robust_variance(fit, match(small$cluster,
                                                             unique(small$cluster))[fit$prepared$order])),
    function(f) measure(f)[["seconds"]], numeric(1))
peer <- setNames(rep(NA_real_, length(ours)), names(ours))
if (has_peer) {
    path <- file.path(out_dir, "small.csv")
    utils::write.csv(data.frame(time = small$time, status = small$status,
                                strata = small$strata - 1L, cluster = small$cluster, small$x),
                     path, row.names = FALSE)
    lines <- system2(peer_python, c(file.path(here, "postfit_peer.py"), path), stdout = TRUE)
    fields <- strsplit(lines, "\t")
    peer[vapply(fields, `[`, "", 1)] <- as.numeric(vapply(fields, `[`, "", 2))
} else {
    cat("python3-statsmodels is not installed: no peer comparison.\n")
}
cat(sprintf("%-24s %12s %14s %9s\n", "computation", "quillon s", "statsmodels s", "ratio"))
for (name in names(ours))
    cat(sprintf("%-24s %12.4f %14.3f %9.0f\n", name, ours[[name]], peer[[name]],
                peer[[name]] / ours[[name]]))

# Counting-process data: n = 1e6 intervals, the pieces of 4e5 subjects' follow-up
# (cut at random points, covariates that change from piece to piece), p = 10,
# 4 strata. Each computation with the start times beside the same one on the
# same rows taken as right-censored (entry = NULL) at the same coefficients
# (those of the fit with entry: the cost of a pass does not depend on them),
# and beside a sweep.
counting_process <- function(n_subjects, p, seed = 20240613) {
    base <- synthetic(n_subjects, p, seed)
    set.seed(seed + 1L)
    pieces <- sample.int(4L, n_subjects, replace = TRUE)
    subject <- rep(seq_len(n_subjects), pieces)
    stop_time <- base$time[subject]
    # Cut points: the subject's follow-up split at sorted uniform fractions.
    first <- !duplicated(subject)
    last <- !duplicated(subject, fromLast = TRUE)
    u <- stats::ave(stats::runif(length(subject)), subject, FUN = sort)
    stop <- ifelse(last, stop_time, pmax(1, floor(u * stop_time)))
    start <- c(0, stop[-length(stop)])
    start[first] <- 0
    ok <- start < stop
    subject <- subject[ok]
    n <- length(subject)
    list(start = start[ok], stop = stop[ok],
         status = ifelse(last[ok], base$status[subject], 0L),
         x = matrix(stats::rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p)))),
         strata = base$strata[subject], subject = subject)
}

cp <- counting_process(400000L, p)
n_cp <- length(cp$stop)
cat(sprintf(paste0("\nCounting-process data: %d intervals of %d subjects, p = %d, 4 strata, ",
                   "%.0f%% of the intervals end in an event.\n"), n_cp, 400000L, p,
            100 * mean(cp$status)))
cat("entry/rc = seconds with the start times / seconds of the same rows without them;\n",
    "sweeps as above (cf6 with max_iter = 0 on the same rows).\n\n", sep = "")
cat(sprintf("%-8s %-22s %9s %9s %9s %9s %9s\n", "ties", "computation", "seconds", "entry/rc",
            "sweeps", "output", "beyond"))
entry_calls <- function(fit) c(calls(fit), list(
    baseline = function() baseline_hazard(fit),
    expected_events = function() predict(fit, type = "expected_events"),
    concordance = function() unclass(concordance_index(fit))))
for (ties in c("efron", "breslow")) {
    with_entry <- ph_fit(cp$stop, cp$status, cp$x, entry = cp$start, strata = cp$strata,
                         cluster = cp$subject, robust = FALSE, ties = ties)
    rc <- with_entry
    rc$prepared$entry <- NULL
    sweep <- sweep_seconds(rc)
    rc_calls <- entry_calls(rc)
    cp_calls <- entry_calls(with_entry)
    for (name in names(cp_calls)) {
        m <- measure(cp_calls[[name]])
        plain <- measure(rc_calls[[name]])[["seconds"]]
        label <- if (name == "robust, clusters of 5") "robust, by subject" else name
        cat(sprintf("%-8s %-22s %9.3f %9.2f %9.2f %9.1f %9.1f\n", ties, label, m[["seconds"]],
                    m[["seconds"]] / plain, m[["seconds"]] / sweep, m[["output"]],
                    m[["beyond"]]))
    }
}
rm(cp)

# The peer with start times, at 1e5 intervals: statsmodels' residuals and its
# robust variance with groups = subject (its martingale residuals ignore the
# start times).
small_cp <- counting_process(40000L, p, seed = 20240614)
cat(sprintf("\nCounting-process data at %d intervals, p = 10, Breslow: seconds per call.\n",
            length(small_cp$stop)))
fit <- ph_fit(small_cp$stop, small_cp$status, small_cp$x, entry = small_cp$start,
              strata = small_cp$strata, ties = "breslow")
ours <- vapply(list(
    martingale = function() residuals_of(fit, "martingale"),
    schoenfeld = function() residuals_of(fit, "schoenfeld"),
    score = function() residuals_of(fit, "score"),
    `robust, by subject` = function() robust_variance(fit, small_cp$subject[fit$prepared$order])),
    function(f) measure(f)[["seconds"]], numeric(1))
peer <- setNames(rep(NA_real_, length(ours)), names(ours))
if (has_peer) {
    path <- file.path(out_dir, "small_entry.csv")
    utils::write.csv(data.frame(time = small_cp$stop, status = small_cp$status,
                                strata = small_cp$strata - 1L, cluster = small_cp$subject,
                                entry = small_cp$start, small_cp$x),
                     path, row.names = FALSE)
    lines <- system2(peer_python, c(file.path(here, "postfit_peer.py"), path), stdout = TRUE)
    fields <- strsplit(lines, "\t")
    names_of <- sub("clusters of 5", "by subject", vapply(fields, `[`, "", 1))
    peer[names_of] <- as.numeric(vapply(fields, `[`, "", 2))
}
cat(sprintf("%-24s %12s %14s %9s\n", "computation", "quillon s", "statsmodels s", "ratio"))
for (name in names(ours))
    cat(sprintf("%-24s %12.4f %14.3f %9.0f\n", name, ours[[name]], peer[[name]],
                peer[[name]] / ours[[name]]))
