# One child process of scale.R: fits n_obs x 10 synthetic data through cf6
# (both tie methods) and reports the time and the peak resident memory of
# each fit. Run in a fresh process so that the peak belongs to this data.
#
#   Rscript bench/scale_child.R n_obs n_var
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[1])
p <- as.integer(args[2])
invisible(loadNamespace("quillon"))

# The folder of this script, for its helper.
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
source(file.path(here, "peak_memory.R"))

# Seeded synthetic data, already sorted: four strata, times in runs of ten,
# 70% events, unit weights, zero offsets.
set.seed(20240611)
stratum_size <- n %/% 4
stratum <- rep(0:3, times = c(rep(stratum_size, 3), n - 3 * stratum_size))
times <- as.double(ave(seq_len(n), stratum, FUN = function(i) (seq_along(i) - 1) %/% 10 + 1))
status <- as.integer(runif(n) < 0.7)
strata <- as.integer(c(diff(stratum) != 0, TRUE))
offsets <- numeric(n)
weights <- rep(1, n)
covariates <- matrix(rnorm(n * p), n, p)
rm(stratum)
invisible(gc())

input_mb <- (8 * n * 4 + 4 * n * 2 + 8 * n * p) / 2^20
copy_mb <- 8 * n * p / 2^20
fit_once <- function(ties) {
    .Call("cf6", 20L, times, status, covariates, offsets, weights, strata, ties, 1e-9, 1e-9,
          numeric(p), 0L, PACKAGE = "quillon")
}
repeats <- if (n >= 1e7) 2 else 3
for (ties in 0:1) {
    # The first fit measures the memory, the best of a few the time.
    invisible(gc())
    peak_reset <- reset_peak()
    before <- status_kb(if (peak_reset) "VmRSS" else "VmHWM")
    fit <- fit_once(ties)
    extra_mb <- (status_kb("VmHWM") - before) / 1024
    seconds <- Inf
    for (k in seq_len(repeats)) {
        t0 <- proc.time()[["elapsed"]]
        fit <- fit_once(ties)
        seconds <- min(seconds, proc.time()[["elapsed"]] - t0)
    }
    cat(sprintf("%9d %5d %-7s %4d %9.3f %9.1f %9.1f %9.1f %9.1f%s\n", n, p,
                if (ties == 1) "efron" else "breslow", fit$iter, seconds, input_mb, copy_mb,
                extra_mb, extra_mb - copy_mb, if (peak_reset) "" else "  (peak not resettable)"))
    rm(fit)
}
