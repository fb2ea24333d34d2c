# The whole path of a fit beside the engine: one row per data set and tie
# method with the direct cf6 call on the fit's prepared data, ph_fit on the
# rows in fit order and shuffled, ph_fit on 1, 2 and all threads (when it
# takes a thread count), statsmodels' PHReg on the same data, and the peak
# memory of ph_fit beyond its input. The data are the sweep benchmark's
# synthetic sets (4 strata, times in runs of ten, 70% events, a real
# effect), written by fit_data; each data set is fitted in fresh R processes
# (fit_path_child.R).
#
#   Rscript bench/fit_path.R DIR FIT_DATA [PYTHON]
#
# DIR holds the data files (made when missing) and the peer's times;
# FIT_DATA is the fit_data program; PYTHON runs bench/fit_peer.py where
# statsmodels is installed. Takes about ten minutes and several GB of memory
# at 10^7 rows: run it under the benchmark lock. QUILLON_BENCH_FIT_ROWS
# leaves out the data sets of more rows than it says.
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
fit_data <- args[2]
python <- if (length(args) >= 3) args[3] else ""
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
rscript <- file.path(R.home("bin"), "Rscript")

sizes <- rbind(data.frame(n = c(50, 200, 1000), p = 3),
               expand.grid(p = c(10, 40), n = c(1e4, 1e5, 1e6, 1e7))[, c("n", "p")])
# QUILLON_BENCH_FIT_ROWS=1e5 stops at 10^5 rows, for a quick look.
sizes <- sizes[sizes$n <= as.numeric(Sys.getenv("QUILLON_BENCH_FIT_ROWS", "1e7")), ]
# statsmodels takes minutes per fit beyond this many rows
peer_rows <- 1e5

dir.create(dir, showWarnings = FALSE, recursive = TRUE)
file_of <- function(n, p) file.path(dir, sprintf("n%d_p%d.bin", as.integer(n), as.integer(p)))
for (k in seq_len(nrow(sizes))) {
    status <- system2(fit_data, c(file_of(sizes$n[k], sizes$p[k]),
                                  format(sizes$n[k], scientific = FALSE), sizes$p[k]))
    if (status != 0) stop("fit_data failed for n = ", sizes$n[k], ", p = ", sizes$p[k])
}

peer <- NULL
peer_files <- file_of(sizes$n, sizes$p)[sizes$n <= peer_rows]
if (nzchar(python) && system2(python, c("-c", shQuote("import statsmodels")),
                              stdout = FALSE, stderr = FALSE) == 0) {
    lines <- system2(python, c(file.path(here, "fit_peer.py"), peer_files), stdout = TRUE)
    peer <- read.table(text = lines, col.names = c("file", "ties", "seconds"))
}

child <- function(file, mode) {
    out <- system2(rscript, c("--vanilla", file.path(here, "fit_path_child.R"), file, mode),
                   stdout = TRUE)
    strsplit(trimws(out), "[[:space:]]+")
}

cat("\nThe path of a fit: synthetic data, 4 strata, times in runs of ten, 70% events.\n")
cat("Seconds (microseconds per call for the small sets); ratio = ph_fit / cf6, the direct\n",
    "cf6 call on the fit's own prepared data. threads: ph_fit(threads = 1, 2, all ",
    parallel::detectCores(), " cores).\n", "peak: ph_fit's first call beyond its input, ",
    "in MiB and in copies of the covariates. peer: statsmodels PHReg\n(up to ",
    format(peer_rows, big.mark = ","), " rows; minutes per fit beyond).\n\n", sep = "")
cat(sprintf("%9s %3s %-7s %4s | %10s %10s %6s %10s %6s | %9s %9s %9s | %10s %8s | %8s %6s\n",
            "n_obs", "p", "ties", "iter", "cf6", "sorted", "ratio", "shuffled", "ratio",
            "thr 1", "thr 2", "thr all", "peer", "peer/fit", "peak MiB", "copies"))
rows <- list()
for (k in seq_len(nrow(sizes))) {
    n <- sizes$n[k]
    p <- sizes$p[k]
    file <- file_of(n, p)
    sorted <- child(file, "sorted")
    shuffled <- child(file, "shuffled")
    small <- n <= 1000
    unit <- if (small) 1e6 else 1
    show <- function(s) if (is.na(s)) "-" else sprintf(if (small) "%.1f" else "%.4f", s * unit)
    for (s in sorted) {
        ties <- s[2]
        # (the child prints NA for the thread counts that ph_fit does not take)
        v <- as.numeric(replace(s[3:12], s[3:12] == "NA", NA))
        sh <- as.numeric(Filter(function(r) r[2] == ties, shuffled)[[1]][3])
        pe <- if (is.null(peer)) NA else peer$seconds[peer$file == basename(file) & peer$ties == ties]
        if (!length(pe)) pe <- NA
        cat(sprintf("%9s %3d %-7s %4d | %10s %10s %6.2f %10s %6.2f | %9s %9s %9s | %10s %8s | %8s %6s\n",
                    format(n, big.mark = ",", scientific = FALSE), as.integer(p), ties,
                    as.integer(v[1]), show(v[2]), show(v[3]), v[3] / v[2], show(sh), sh / v[2],
                    show(v[4]), show(v[5]), show(v[6]), show(pe),
                    if (is.na(pe)) "-" else sprintf("%.0f", pe / v[3]),
                    if (small) "-" else sprintf("%.0f", v[7]),
                    if (small) "-" else sprintf("%.2f", v[7] / v[8])))
        rows[[length(rows) + 1L]] <- data.frame(n = n, p = p, ties = ties, cf6 = v[2],
                                                 fit = v[3], shuffled = sh, peak = v[7],
                                                 cov = v[8], per_row = v[9])
    }
}
r <- do.call(rbind, rows)
big <- r[r$n >= 1e5, ]
cat("\nTargets:\n")
if (nrow(big)) {
    worst <- big[which.max(big$fit / big$cf6), ]
    cat(sprintf(paste0("  ph_fit <= 1.15 x cf6 at n >= 1e5 (rows in fit order): worst %.2f",
                       " (n = %s, p = %d, %s): %s\n"),
                worst$fit / worst$cf6, format(worst$n, scientific = FALSE), as.integer(worst$p),
                worst$ties, if (worst$fit / worst$cf6 <= 1.15) "met" else "not met"))
}
at200 <- r[r$n == 200, ]
if (nrow(at200))
    cat(sprintf("  <= 60 us per call at n = 200, p = 3: %s: %s\n",
                paste(sprintf("%s %.1f us", at200$ties, 1e6 * at200$fit), collapse = ", "),
                if (all(1e6 * at200$fit <= 60)) "met" else "not met"))
if (nrow(big)) {
    copies <- big$peak / big$cov
    beside <- (big$peak - big$per_row) / big$cov
    cat(sprintf(paste0("  peak memory over the input <= one copy of the covariates: %.2f to %.2f",
                       " copies at n >= 1e5;\n    less the fit's vectors of one value per row",
                       " (the rows in fit order, the response): %.2f to %.2f\n"),
                min(copies, na.rm = TRUE), max(copies, na.rm = TRUE), min(beside, na.rm = TRUE),
                max(beside, na.rm = TRUE)))
}
