# The fit of counting-process data (make bench): at 1e6 and 1e7 intervals,
# p = 10, 4 strata, quillon_fit_intervals beside cf6 on the same rows as
# right-censored data (the target: at most twice its time, and memory of at
# most the input, one sorted copy and O(p^2)), the same through ph_fit() at
# 1e6 and 1e7, and statsmodels' PHReg(entry = ...) at 1e5 intervals beside
# ours, where Debian's python3-statsmodels is installed. Each size runs in
# a fresh R process (bench/intervals_child.R).
#
#   Rscript bench/intervals.R OUT_DIR
args <- commandArgs(trailingOnly = TRUE)
out_dir <- if (length(args)) args[1] else file.path("build", "bench", "intervals")
dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
rscript <- file.path(R.home("bin"), "Rscript")
p <- 10L

cat("\nCounting-process data: (start, stop] intervals, subjects cut into 1-4 intervals,\n",
    "whole-day times, 4 strata, p = 10; the right-censored fit of the same rows beside.\n",
    "Times in seconds (native: best of 2-3 in turns; ph_fit: one run each); memory in MiB:\n",
    "extra = peak resident memory during the fit minus that before it. copy = the copy by\n",
    "entry that the interval fitter makes (n x (p + 4) doubles, the order included);\n",
    "cf6 reads the covariate matrix in place.\n\n",
    sep = "")
cat(sprintf("%9s %3s %-7s %-7s %4s %4s %8s %8s %6s %8s %8s %8s %8s\n", "rows", "p", "ties",
            "via", "it", "it", "interval", "right", "ratio", "input", "copy", "extra",
            "extra"))
cat(sprintf("%9s %3s %-7s %-7s %4s %4s %8s %8s %6s %8s %8s %8s %8s\n", "", "", "", "",
            "int", "rc", "s", "cens. s", "", "", "", "int", "rc"))
for (run in list(c(1e6, "native"), c(1e7, "native"), c(1e6, "ph_fit"), c(1e7, "ph_fit"))) {
    child <- c("--vanilla", file.path(here, "intervals_child.R"),
               format(as.numeric(run[1]), scientific = FALSE), p,
               if (run[2] == "ph_fit") "ph_fit")
    cat(system2(rscript, child, stdout = TRUE), sep = "\n")
}

# statsmodels at 1e5 intervals, beside ph_fit() and the native fitter on the
# same data.
peer <- "/usr/bin/python3"
has_peer <- file.exists(peer) &&
    system2(peer, c("-c", shQuote("import statsmodels")), stdout = FALSE, stderr = FALSE) == 0L
n <- 1e5L
suppressPackageStartupMessages(library(quillon))
source(file.path(here, "intervals_data.R"))
d <- interval_data(n, p)
best <- function(f, repeats = 3L) {
    s <- Inf
    for (k in seq_len(repeats)) s <- min(s, system.time(f())[["elapsed"]])
    s
}
cat(sprintf("\nAt %d intervals (%d subjects), p = %d, 4 strata, seconds:\n", n,
            length(unique(d$subject)), p))
for (ties in c("efron", "breslow")) {
    ours <- best(function() ph_fit(d$time, d$status, d$x, strata = d$stratum, entry = d$entry,
                                   ties = ties))
    native <- best(function() .Call("quillon_fit_intervals", d$entry, d$time, d$status, d$x,
                                    d$offset, d$weights, d$stratum_end, as.integer(ties == "efron"),
                                    numeric(p), 20L, 1e-9, 1e-9, PACKAGE = "quillon"))
    theirs <- NA_real_
    if (has_peer) {
        csv <- file.path(out_dir, "intervals-1e5.csv")
        if (!file.exists(csv))
            utils::write.csv(data.frame(entry = d$entry, time = d$time, status = d$status,
                                        strata = d$stratum, d$x), csv, row.names = FALSE)
        out <- system2(peer, c(file.path(here, "intervals_peer.py"), csv, ties), stdout = TRUE)
        theirs <- as.numeric(out[length(out)])
    }
    cat(sprintf("  %-7s ph_fit %7.3f   quillon_fit_intervals %7.3f   statsmodels PHReg %s\n",
                ties, ours, native,
                if (is.na(theirs)) "(not installed)" else sprintf("%7.3f", theirs)))
}
