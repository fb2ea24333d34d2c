# Benchmark of the computations after the fit (part of make bench; run it
# under flock /tmp/quillon-bench.lock, it works at 1e6 rows):
#
# - the baseline pass (quillon_baseline_hazard) at n_obs = 1e6, p = 10,
#   4 strata, beside one sweep of the fit on the same data: the time of cf6
#   at max_iter = 1 minus its time at max_iter = 0 (both make the first
#   sweep, the covariate copy and the start; only the first also makes an
#   iteration sweep);
# - the R functions built on it (baseline_hazard, expected events of the
#   fitted rows);
# - survival curves for m = 1e4 rows x T = 100 times, natively and through
#   survival_curves() and predict();
# - statsmodels' PHReg at the same sizes (bench/predict_peer.py), when
#   Debian's python3-statsmodels is installed.
#
#   Rscript bench/predict.R DIR [n_obs]
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
n <- if (length(args) >= 2L) as.numeric(args[2]) else 1e6
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
suppressPackageStartupMessages(library(quillon))

p <- 10L
n_strata <- 4L
m <- 1e4
n_times <- 100L
set.seed(2024)
x <- matrix(stats::rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
beta <- seq(-0.3, 0.3, length.out = p)
t_event <- stats::rexp(n, 0.02 * exp(drop(x %*% beta)))
t_censor <- stats::runif(n, 0, 100)
# Times in tenths of a unit: about 1000 distinct times per stratum, with ties.
time <- ceiling(10 * pmin(t_event, t_censor)) / 10
status <- as.integer(t_event <= t_censor)
stratum <- sample.int(n_strata, n, replace = TRUE)
fit <- ph_fit(time, status, x, strata = stratum, ties = "breslow")
P <- fit$prepared

best <- function(f, reps = 5L) {
    min(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], numeric(1)))
}
baseline_call <- function(ties) {
    .Call("quillon_baseline_hazard", P$time, P$status, P$x, P$offset, P$weights,
          P$stratum_end, ties, P$coef, NULL, PACKAGE = "quillon")
}
cf6_call <- function(ties, max_iter) {
    .Call("cf6", max_iter, P$time, P$status, P$x, P$offset, P$weights, P$stratum_end, ties,
          1e-9, 1e-9, P$coef, 0L, PACKAGE = "quillon")
}

cat(sprintf("\nAfter the fit: n_obs = %s, n_var = %d, %d strata, %d event times; best of 5, seconds.\n",
            format(n, big.mark = ",", scientific = FALSE), p, n_strata,
            length(baseline_call(0L)$time)))
cat("one sweep = cf6(max_iter = 1) - cf6(max_iter = 0) on the same data.\n\n")
cat(sprintf("%-8s %10s %12s %12s %10s\n", "ties", "baseline", "cf6 iter 0", "one sweep",
            "base/sweep"))
for (ties in 0:1) {
    base <- best(function() baseline_call(ties))
    zero <- best(function() cf6_call(ties, 0L))
    one <- best(function() cf6_call(ties, 1L))
    cat(sprintf("%-8s %10.3f %12.3f %12.3f %10.2f\n", c("breslow", "efron")[ties + 1L], base,
                zero, one - zero, base / (one - zero)))
}
cat(sprintf("\nbaseline_hazard(fit): %.3f s; predict(fit, type = \"expected_events\"): %.3f s\n",
            best(function() baseline_hazard(fit)),
            best(function() predict(fit, type = "expected_events"))))

nd <- data.frame(x[seq_len(m), ], strata = as.character(stratum[seq_len(m)]))
grid <- seq(1, 100, length.out = n_times)
tab <- baseline_call(0L)
xm <- P$x[match(seq_len(m), P$order), , drop = FALSE]
eta <- .Call("quillon_linear_predictor", xm, numeric(m), P$coef, NULL, PACKAGE = "quillon")$fit
st <- P$stratum[match(seq_len(m), P$order)]
curves_call <- function(se, z) {
    .Call("quillon_survival_curves", tab, n_strata, P$var, xm, eta, st, grid, FALSE, NULL, 1L,
          se, z, PACKAGE = "quillon")
}
cat(sprintf("\nCurves, %s rows x %d times (%s cells; each result matrix %.0f MB):\n",
            format(m, big.mark = ","), n_times, format(m * n_times, big.mark = ","),
            m * n_times * 8 / 2^20))
cat(sprintf("  native, survival only:             %.3f s\n", best(function() curves_call(FALSE, NA_real_))))
cat(sprintf("  native, with se and 95%% bands:     %.3f s\n", best(function() curves_call(TRUE, 1.96))))
cat(sprintf("  survival_curves(fit, newdata, times): %.3f s\n",
            best(function() survival_curves(fit, nd, times = grid))))
cat(sprintf("  predict(type = \"survival\", se.fit = TRUE): %.3f s\n",
            best(function() predict(fit, nd, type = "survival", times = grid, se.fit = TRUE))))

# The peer, on the same data.
peer_python <- Sys.getenv("PEER_PYTHON", "/usr/bin/python3")
has_peer <- nzchar(Sys.which(peer_python)) &&
    system2(peer_python, c("-c", shQuote("import statsmodels")), stdout = FALSE,
            stderr = FALSE) == 0L
if (has_peer) {
    path <- file.path(dir, "predict_data.bin")
    con <- file(path, "wb")
    writeBin(as.integer(c(n, p, m, n_times)), con, size = 4L)
    writeBin(as.double(time), con)
    writeBin(as.integer(status), con, size = 4L)
    writeBin(as.integer(stratum - 1L), con, size = 4L)
    writeBin(as.double(x), con)
    writeBin(as.double(coef(fit)), con)
    writeBin(as.double(x[seq_len(m), ]), con)
    writeBin(as.integer(stratum[seq_len(m)] - 1L), con, size = 4L)
    writeBin(as.double(grid), con)
    close(con)
    cat("\nstatsmodels PHReg (Breslow), same data, one run each:\n")
    out <- system2(peer_python, c(file.path(here, "predict_peer.py"), dir), stdout = TRUE)
    for (line in out) {
        f <- strsplit(line, "\t")[[1]]
        cat(sprintf("  %-24s %10.3f s\n", f[1], as.numeric(f[4])))
    }
    unlink(path)
} else {
    cat("\npython3-statsmodels is not installed: no peer comparison.\n")
}
