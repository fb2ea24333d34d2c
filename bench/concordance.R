# Benchmark of the concordance index at n_obs = 1e6, n_var = 10: the time of
# concordance_index() on a fit, and of its native routine alone, beside one
# sweep of the fit, measured two ways on the same sorted data: cf6 with
# max_iter = 0 (the first sweep and the inverse of the information, after
# cf6's copy of the covariates) and a whole cf6 fit divided by its sweeps;
# and the peak memory that the native call adds, beside its O(n) scratch
# (ranks, tree and each row's partner sums).
#
#   Rscript bench/concordance.R [n_obs]
args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args)) as.integer(args[1]) else 1000000L
p <- 10L
suppressPackageStartupMessages(library(quillon))

# The folder of this script, for its helper.
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
source(file.path(here, "peak_memory.R"))
# The best time of each function over reps rounds, the functions run in
# turn in every round, so that a change in the machine's load touches them
# alike.
best_in_turn <- function(reps, fs) {
    best <- rep(Inf, length(fs))
    for (k in seq_len(reps)) {
        for (i in seq_along(fs)) {
            t0 <- proc.time()[["elapsed"]]
            fs[[i]]()
            best[i] <- min(best[i], proc.time()[["elapsed"]] - t0)
        }
    }
    best
}

# Seeded synthetic data, already sorted as the fit sorts them: four strata,
# times in runs of ten, 70% events, unit weights, continuous covariates (no
# ties in the linear predictor) related to the times.
set.seed(20240611)
stratum <- rep(1:4, each = n %/% 4L, length.out = n)
time <- as.double(ave(seq_len(n), stratum, FUN = function(i) (seq_along(i) - 1L) %/% 10L + 1L))
status <- rbinom(n, 1, 0.7)
x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
beta <- seq(-0.5, 0.5, length.out = p)
# Rows with a higher x'beta tend to come first (the shorter times).
x <- x[order(stratum, -drop(x %*% beta) + rnorm(n, sd = 2)), , drop = FALSE]
stratum_end <- as.integer(c(diff(stratum) != 0L, TRUE))

# Memory first, while no earlier call has left freed memory behind that
# the scratch could reuse unseen.
invisible(gc())
peak_reset <- reset_peak()
before <- status_kb(if (peak_reset) "VmRSS" else "VmHWM")
invisible(.Call("quillon_concordance", time, status, x, beta, numeric(n), rep(1, n),
                stratum_end, NULL, NULL, PACKAGE = "quillon"))
extra_mb <- (status_kb("VmHWM") - before) / 1024
scratch_mb <- (4 * 8 + 4) * n / 2^20

fit <- ph_fit(time, status, x, strata = stratum)
pr <- fit$prepared
rm(x, time, status, stratum)
invisible(gc())

native <- function() {
    .Call("quillon_concordance", pr$time, pr$status, pr$x, pr$coef, pr$offset, pr$weights,
          pr$stratum_end, NULL, NULL, PACKAGE = "quillon")
}
cf6_on_fit_rows <- function(max_iter) {
    .Call("cf6", max_iter, pr$time, pr$status, pr$x, pr$offset, pr$weights, pr$stratum_end,
          pr$ties, 1e-9, 1e-9, numeric(ncol(pr$x)), 0L, PACKAGE = "quillon")
}
reps <- 7L
times <- best_in_turn(reps, list(function() ci <<- concordance_index(fit), native,
                                 function() cf6_on_fit_rows(0L),
                                 function() full <<- cf6_on_fit_rows(20L)))
c_index_s <- times[1]
native_s <- times[2]
sweep_s <- times[3]
fit_s <- times[4]
# A fit of k iterations runs k + 1 sweeps.
per_sweep_s <- fit_s / (full$iter + 1L)

cat(sprintf("\nConcordance index: n_obs = %d, n_var = %d, 4 strata; best of %d runs in turn.\n",
            n, p, reps))
cat(sprintf("C = %.6f, se = %.6f, %.4g comparable pairs.\n\n", ci$estimate, ci$se,
            ci$comparable))
cat(sprintf("%-44s %9s %11s %11s\n", "", "ms", "/ cf6 at 0", "/ fit sweep"))
row <- function(label, s)
    cat(sprintf("%-44s %9.1f %11.2f %11.2f\n", label, 1e3 * s, s / sweep_s, s / per_sweep_s))
row("concordance_index(fit)", c_index_s)
row("quillon_concordance (native call)", native_s)
row("cf6 at max_iter = 0 (first sweep, inverse)", sweep_s)
row(sprintf("cf6 fit / %d sweeps (%d iterations, %s)", full$iter + 1L, full$iter, fit$ties),
    per_sweep_s)
cat(sprintf("\nMemory of the native call: extra peak %.1f MiB%s; its scratch is %.1f MiB\n",
            extra_mb, if (peak_reset) "" else " (peak not resettable)", scratch_mb))
cat("(36 bytes a row: ranks, the tree and each row's partner sums), beside the\n")
cat(sprintf("input's %.1f MiB of covariates.\n", 8 * n * p / 2^20))
