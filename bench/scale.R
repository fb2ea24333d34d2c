# Scale and memory of a fit through the R entry point cf6: n_obs = 1e6 and
# 1e7 with 10 covariates, each size in its own child process (see
# scale_child.R). The time per fit should grow linearly in n_obs, and a
# fit's peak resident memory beyond what the process already held should be
# the copy of the covariate matrix that cf6 makes plus O(n_var^2).
here <- local({
    file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
    if (length(file_arg)) dirname(normalizePath(sub("^--file=", "", file_arg[1]))) else "bench"
})
p <- 10L
cat("\nScale: fits through cf6 (best of 2-3 for the time), memory in MiB.\n")
cat("extra = peak resident memory during the fit minus the resident memory before it;\n",
    "over copy = extra minus the covariate copy (what is left for O(n_var^2) and R's own\n",
    "allocations). Each size runs in a fresh R process.\n\n", sep = "")
cat(sprintf("%9s %5s %-7s %4s %9s %9s %9s %9s %9s\n", "n_obs", "n_var", "ties", "iter",
            "fit s", "input", "cov copy", "extra", "over copy"))
rscript <- file.path(R.home("bin"), "Rscript")
lines <- character()
for (n in c(1e6, 1e7)) {
    out <- system2(rscript, c("--vanilla", file.path(here, "scale_child.R"), format(n, scientific = FALSE), p),
                   stdout = TRUE)
    cat(out, sep = "\n")
    lines <- c(lines, out)
}
fields <- strsplit(trimws(lines), "[[:space:]]+")
secs <- vapply(fields, function(f) as.numeric(f[5]), 0)
n_of <- vapply(fields, function(f) as.numeric(f[1]), 0)
ties_of <- vapply(fields, function(f) f[3], "")
for (t in unique(ties_of)) {
    s <- secs[ties_of == t]
    cat(sprintf("%s: time(1e7) / time(1e6) = %.1f (linear cost: 10)\n", t, s[2] / s[1]))
}
