# Per-call cost of small fits through the R entry point cf6 (n_obs = 200,
# n_var = 5, the data set that sweep_bench dumps), beside the engine's own
# times for the same data measured natively by sweep_bench (small.tsv).
# What cf6 adds to the engine (argument checks, result vectors, the work
# block, the covariate copy, the .Call itself) should cost no more than
# one sweep.
#
#   Rscript bench/overhead.R DIR
args <- commandArgs(trailingOnly = TRUE)
dir <- args[1]
invisible(loadNamespace("quillon"))

con <- file(file.path(dir, "n200_p5.bin"), "rb")
head <- readBin(con, "integer", 2, size = 4)
n <- head[1]
p <- head[2]
times <- readBin(con, "double", n)
status <- readBin(con, "integer", n, size = 4)
invisible(readBin(con, "integer", n, size = 4))  # stratum numbers
strata <- readBin(con, "integer", n, size = 4)
covariates <- matrix(readBin(con, "double", n * p), n, p)
close(con)
offsets <- numeric(n)
weights <- rep(1, n)
init <- numeric(p)
native <- read.delim(file.path(dir, "small.tsv"))
# A simulation that calls the fitter thousands of times looks the entry
# point up once; .Call with a name repeats the symbol search every call.
cf6 <- getNativeSymbolInfo("cf6", "quillon")

cat(sprintf("\nPer-call cost: n_obs = %d, n_var = %d, microseconds per call (best of 5 runs of 5000 calls).\n", n, p))
cat(sprintf("%-7s %4s %10s %10s %10s %10s  %s\n", "ties", "iter", "R call", "engine", "entry",
            "sweep", "entry <= sweep"))
for (ties in 0:1) {
    calls <- 5000
    best <- Inf
    for (run in 1:5) {
        t0 <- proc.time()[["elapsed"]]
        for (k in seq_len(calls))
            fit <- .Call(cf6, 20L, times, status, covariates, offsets, weights, strata, ties,
                         1e-9, 1e-9, init, 0L)
        best <- min(best, (proc.time()[["elapsed"]] - t0) / calls)
    }
    row <- native[native$ties == ties, ]
    call_us <- 1e6 * best
    entry_us <- call_us - row$fit_us
    cat(sprintf("%-7s %4d %10.2f %10.2f %10.2f %10.2f  %s\n", if (ties == 1) "efron" else "breslow",
                fit$iter, call_us, row$fit_us, entry_us, row$sweep_us,
                if (entry_us <= row$sweep_us) "yes" else "NO"))
    if (fit$iter != row$iter) cat("  (the R fit took", fit$iter, "iterations, the native one", row$iter, ")\n")
}
# The entry point alone: one observation, max_iter = 0, so the engine has
# next to nothing to do.
t1 <- times[1]
s1 <- status[1]
x1 <- covariates[1, , drop = FALSE]
o1 <- offsets[1]
w1 <- weights[1]
best <- Inf
for (run in 1:5) {
    t0 <- proc.time()[["elapsed"]]
    for (k in seq_len(20000))
        fit <- .Call(cf6, 0L, t1, s1, x1, o1, w1, 1L, 0L, 1e-9, 1e-9, init, 0L)
    best <- min(best, (proc.time()[["elapsed"]] - t0) / 20000)
}
sweep_min <- min(native$sweep_us)
cat(sprintf("entry alone (n_obs = 1, n_var = %d, max_iter = 0): %.2f us per call; one sweep at n_obs = %d: %.2f us or more: %s\n",
            p, 1e6 * best, n, sweep_min, if (1e6 * best <= sweep_min) "entry <= sweep" else "entry > sweep"))
cat("entry = R call - engine (native): the R loop, .Call and all of cf6 around the engine,\n",
    "including cache effects of R's allocations on the engine itself.\n", sep = "")
