# One child process of bench/intervals.R: fits n_rows x 10 counting-process
# data through quillon_fit_intervals and the same rows as right-censored
# data through cf6, under both tie methods, and reports the time (best of
# a few, the two fits in turns) and the peak resident memory of each fit
# beyond what the process held before it. With "ph_fit" as the third
# argument it times ph_fit() instead, once each.
#
#   Rscript bench/intervals_child.R n_rows p [ph_fit]
args <- commandArgs(trailingOnly = TRUE)
n <- as.integer(args[1])
p <- as.integer(args[2])
through_ph_fit <- length(args) >= 3L && args[3] == "ph_fit"
suppressPackageStartupMessages(library(quillon))
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
source(file.path(here, "peak_memory.R"))
source(file.path(here, "intervals_data.R"))

d <- interval_data(n, p)
invisible(gc())
mib <- function(bytes) bytes / 2^20
input_mb <- mib(8 * n * (p + 4) + 4 * n * 2)
copy_mb <- mib(8 * n * (p + 4))  # the copy by entry and the order

fit_intervals <- function(ties) {
    .Call("quillon_fit_intervals", d$entry, d$time, d$status, d$x, d$offset, d$weights,
          d$stratum_end, ties, numeric(p), 20L, 1e-9, 1e-9, PACKAGE = "quillon")
}
fit_cf6 <- function(ties) {
    .Call("cf6", 20L, d$time, d$status, d$x, d$offset, d$weights, d$stratum_end, ties, 1e-9,
          1e-9, numeric(p), 0L, PACKAGE = "quillon")
}
ph_intervals <- function(ties) {
    ph_fit(d$time, d$status, d$x, strata = d$stratum, entry = d$entry,
           ties = c("breslow", "efron")[ties + 1L])
}
ph_plain <- function(ties) {
    ph_fit(d$time, d$status, d$x, strata = d$stratum, ties = c("breslow", "efron")[ties + 1L])
}

# The first call measures the memory; the time is the best of `repeats`
# further calls, the two fits taking turns.
memory_of <- function(f, ties) {
    invisible(gc())
    peak_reset <- reset_peak()
    before <- status_kb(if (peak_reset) "VmRSS" else "VmHWM")
    fit <- f(ties)
    list(fit = fit, extra = (status_kb("VmHWM") - before) / 1024, reset = peak_reset)
}
elapsed <- function(f, ties) {
    invisible(gc())
    t0 <- proc.time()[["elapsed"]]
    f(ties)
    proc.time()[["elapsed"]] - t0
}
repeats <- if (through_ph_fit) 1L else if (n >= 1e7) 2L else 3L
pair <- if (through_ph_fit) list(ph_intervals, ph_plain) else list(fit_intervals, fit_cf6)
for (ties in 1:0) {
    m <- lapply(pair, memory_of, ties = ties)
    secs <- c(Inf, Inf)
    for (k in seq_len(repeats)) for (j in 1:2) secs[j] <- min(secs[j], elapsed(pair[[j]], ties))
    iter <- vapply(m, function(r) r$fit$iter, integer(1))
    cat(sprintf("%9d %3d %-7s %-7s %4d %4d %8.3f %8.3f %6.2f %8.1f %8.1f %8.1f %8.1f%s\n",
                n, p, if (ties == 1) "efron" else "breslow",
                if (through_ph_fit) "ph_fit" else "native", iter[1], iter[2], secs[1], secs[2],
                secs[1] / secs[2], input_mb, copy_mb, m[[1]]$extra, m[[2]]$extra,
                if (m[[1]]$reset) "" else "  (peak not resettable)"))
}
