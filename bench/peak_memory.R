# The process's resident memory from /proc/self/status, for the benchmarks
# that report what a call adds to it. Sourced by scale_child.R and
# concordance.R.

# A field of /proc/self/status (VmRSS, VmHWM, ...) in KiB.
status_kb <- function(field) {
    line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
    as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
}
# Writing 5 to clear_refs resets the peak (VmHWM) to the current size.
# Returns whether it did.
reset_peak <- function() {
    ok <- tryCatch({ writeLines("5", "/proc/self/clear_refs"); TRUE },
                   error = function(e) FALSE, warning = function(w) FALSE)
    ok && status_kb("VmHWM") <= status_kb("VmRSS") + 1024
}
