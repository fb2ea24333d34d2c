# Benchmark of the matrix kernels: cholesky2 + chinv2 beside R's own
# chol2inv(chol(A)) on the same symmetric positive-definite matrix, at
# orders 10, 100 and 500, in one run.
#
#   Rscript bench/kernels.R [build-folder]
#
# The kernels are timed through a small C shim (kernels_shim.c) that finds
# them in the loaded quillon library and repeats copy + decompose + invert
# on a buffer made before the clock starts: the timed loop allocates
# nothing. The copy that restores A each round is included in the time.
# Each timing repeats until it lasts at least 0.25 s; the best of three
# such runs is reported, per call, in microseconds.

args <- commandArgs(trailingOnly = TRUE)
build <- if (length(args) >= 1) args[1] else file.path(tempdir(), "bench-kernels")
dir.create(build, recursive = TRUE, showWarnings = FALSE)

here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})

invisible(loadNamespace("quillon"))
include <- system.file("include", package = "quillon")
shim <- file.path(build, paste0("kernels_shim", .Platform$dynlib.ext))
invisible(file.copy(file.path(here, "kernels_shim.c"), build, overwrite = TRUE))
owd <- setwd(build)
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "SHLIB", "-o", basename(shim), "kernels_shim.c"),
                  env = paste0("PKG_CPPFLAGS=", shQuote(paste0("-I", include))),
                  stdout = FALSE)
setwd(owd)
if (status != 0 || !file.exists(shim)) stop("could not build the timing shim")
dyn.load(shim)

spd <- function(n) {
    set.seed(n)
    b <- matrix(runif(n * n, -1, 1), n, n)
    a <- tcrossprod(b) + diag(n)
    (a + t(a)) / 2
}

# Calls f(reps) with doubling reps until it takes 0.25 s; returns seconds
# per repetition, the best of three.
per_call <- function(f) {
    reps <- 1L
    repeat {
        t <- f(reps)
        if (t >= 0.25 || reps >= 2^24) break
        reps <- reps * 2L
    }
    best <- t
    for (k in 1:2) best <- min(best, f(reps))
    best / reps
}

rows <- lapply(c(10L, 100L, 500L), function(n) {
    a <- spd(n)
    ours <- per_call(function(reps) .Call("kernels_time", a, reps, PACKAGE = "kernels_shim"))
    theirs <- per_call(function(reps) {
        system.time(for (r in seq_len(reps)) chol2inv(chol(a)))[["elapsed"]]
    })
    difference <- max(abs(.Call("kernels_inverse", a, PACKAGE = "kernels_shim") -
                          chol2inv(chol(a))))
    c(order = n, quillon = 1e6 * ours, r = 1e6 * theirs, difference = difference)
})
invisible(dyn.unload(shim))

cat("cholesky2 + chinv2 (quillon) beside chol2inv(chol(A)) (R), microseconds per call\n")
cat(sprintf("%6s %14s %14s %8s %12s\n", "order", "quillon", "R", "ratio", "max |diff|"))
for (r in rows)
    cat(sprintf("%6d %14.3f %14.3f %8.2f %12.1e\n", as.integer(r[["order"]]), r[["quillon"]],
                r[["r"]], r[["quillon"]] / r[["r"]], r[["difference"]]))
