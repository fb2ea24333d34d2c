# One child process of fit_path.R: the fits of one data set (written by
# fit_data, see bench/fit_data.cpp), timed and measured in a fresh process so
# that its memory belongs to this data alone.
#
#   Rscript bench/fit_path_child.R FILE sorted|shuffled
#
# sorted:   the rows as written (in fit order). For each tie method prints
#           "sorted TIES ITER CF6_S FIT_S T1_S T2_S TALL_S PEAK_MB COV_MB
#           ROWS_MB": the direct cf6 call on the fit's prepared data and
#           ph_fit itself (in turns, best of a few; one each at 10^7 rows),
#           ph_fit with 1, 2 and all threads when ph_fit takes a thread count
#           (NA otherwise), the peak resident memory of the process's first
#           ph_fit call beyond what the process held before it, the size of
#           the covariates, and the size of the vectors of one value per row
#           that the fit keeps (prepared data other than the design, and the
#           response).
# shuffled: the same rows in a random order. Prints "shuffled TIES FIT_S".
# Small data sets (at most 1000 rows) are timed per call over many calls.
args <- commandArgs(trailingOnly = TRUE)
file <- args[1]
mode <- args[2]
invisible(loadNamespace("quillon"))
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
source(file.path(here, "peak_memory.R"))

read_data <- function(path) {
    con <- file(path, "rb")
    on.exit(close(con))
    head <- readBin(con, "integer", 2, size = 4)
    n <- head[1]
    p <- head[2]
    time <- readBin(con, "double", n)
    status <- readBin(con, "integer", n, size = 4)
    stratum <- readBin(con, "integer", n, size = 4)
    invisible(readBin(con, "integer", n, size = 4))  # stratum-end markers
    x <- readBin(con, "double", as.double(n) * p)
    dim(x) <- c(n, p)
    list(time = time, status = status, stratum = stratum, x = x, n = n, p = p)
}

d <- read_data(file)
n <- d$n
small <- n <= 1000
# A thread count goes to ph_fit() as its argument when it takes one, or as
# the quillon.threads option when only the fitting core reads one.
threads_arg <- "threads" %in% names(formals(quillon:::ph_fit.default))
threads_option <- !threads_arg && "threads" %in% names(formals(quillon:::fit_design))
cores <- parallel::detectCores()

# Wall-clock seconds, to the microsecond.
now <- function() as.double(Sys.time())

# The best time of f over reps runs of 'calls' calls each.
best <- function(f, reps, calls = 1L) {
    b <- Inf
    for (r in seq_len(reps)) {
        t0 <- now()
        for (k in seq_len(calls)) f()
        b <- min(b, (now() - t0) / calls)
    }
    b
}
calls <- if (small) max(20L, 20000L %/% n) else 1L
reps <- if (small) 5L else if (n >= 1e6) 2L else 5L

fit_of <- function(ties, threads = NULL) {
    if (is.null(threads))
        return(quillon::ph_fit(d$time, d$status, d$x, strata = d$stratum, ties = ties))
    if (threads_arg)
        return(quillon::ph_fit(d$time, d$status, d$x, strata = d$stratum, ties = ties,
                               threads = threads))
    old <- options(quillon.threads = threads)
    on.exit(options(old))
    quillon::ph_fit(d$time, d$status, d$x, strata = d$stratum, ties = ties)
}

if (mode == "shuffled") {
    set.seed(20240711)
    o <- sample(n)
    d <- list(time = d$time[o], status = d$status[o], stratum = d$stratum[o],
              x = d$x[o, , drop = FALSE], n = n)
    rm(o)
    invisible(gc())
    for (ties in c("breslow", "efron")) {
        invisible(fit_of(ties))
        invisible(gc())
        secs <- best(function() fit_of(ties), reps, calls)
        cat(sprintf("shuffled %s %.6f\n", ties, secs))
    }
    quit(save = "no")
}

peak_mb <- NA_real_
for (ties in c("breslow", "efron")) {
    invisible(gc())
    # Memory: the process's first fit, before anything it frees can be
    # reused (both tie methods need the same).
    reset <- is.na(peak_mb) && reset_peak()
    before <- status_kb("VmRSS")
    fit <- fit_of(ties)
    if (reset) peak_mb <- (status_kb("VmHWM") - before) / 1024
    p <- fit$prepared
    code <- p$ties
    k <- length(p$coef)
    cf6 <- function() .Call("cf6", 20L, p$time, p$status, p$x, p$offset, p$weights,
                            p$stratum_end, code, 1e-9, 1e-9, numeric(k), 0L, PACKAGE = "quillon")
    iter <- fit$iter
    # the fit's vectors of one value per row, those shared with the input
    # (the times) left out
    per_row <- c(p[c("status", "weights", "offset", "stratum_end", "stratum")], list(fit$y))
    rows_mb <- sum(vapply(per_row, function(v) as.double(object.size(v)), 0)) / 2^20
    rm(fit)
    invisible(gc())
    if (n >= 1e7) {
        # Best of two for ph_fit: a fit that cannot reuse memory freed
        # before it (the first in a process, or one while the prepared data
        # above are still held) also pays the kernel for every fresh page,
        # about 2 s at 1e7 x 10 here, which cf6 on data already written no
        # longer does.
        cf6_s <- best(cf6, 1L)
        fit_s <- best(function() fit_of(ties), 2L)
    } else {
        cf6_s <- fit_s <- Inf
        for (r in seq_len(reps)) {
            cf6_s <- min(cf6_s, best(cf6, 1L, calls))
            fit_s <- min(fit_s, best(function() fit_of(ties), 1L, calls))
        }
    }
    thread_s <- rep(NA_real_, 3L)
    if (threads_arg || threads_option) {
        for (j in 1:3) {
            count <- c(1L, 2L, cores)[j]
            invisible(gc())
            thread_s[j] <- best(function() fit_of(ties, count), reps, calls)
        }
    }
    rm(p)
    cat(sprintf("sorted %s %d %.6f %.6f %s %.1f %.1f %.1f\n", ties, iter, cf6_s, fit_s,
                paste(sprintf("%.6f", thread_s), collapse = " "), peak_mb,
                8 * as.double(n) * d$p / 2^20, rows_mb))
}
