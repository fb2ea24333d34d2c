# Runs R code in a fresh R process that loads this package from the same
# library, so that a crash, a hang or a runaway allocation ends that process
# and not the test run. The code's output and the process's exit status come
# back; a child still running after timeout seconds is killed (status 124).
#
# memory_mb, on Unix, caps the child's address space (ulimit -v): an
# allocation that should never happen then fails at once instead of filling
# the machine's memory.
run_in_child <- function(code, timeout = 120, memory_mb = NULL) {
    script <- tempfile(fileext = ".R")
    output <- tempfile(fileext = ".txt")
    on.exit(unlink(c(script, output)))
    writeLines(code, script)
    rscript <- file.path(R.home("bin"), "Rscript")
    libs <- paste(.libPaths(), collapse = .Platform$path.sep)
    if (!is.null(memory_mb) && .Platform$OS.type == "unix") {
        command <- "sh"
        args <- c("-c", shQuote(sprintf("ulimit -v %d && exec %s --vanilla %s",
                                        as.integer(memory_mb * 1024), shQuote(rscript),
                                        shQuote(script))))
    } else {
        command <- rscript
        args <- c("--vanilla", shQuote(script))
    }
    status <- suppressWarnings(system2(command, args, stdout = output, stderr = output,
                                       env = paste0("R_LIBS=", shQuote(libs)),
                                       timeout = timeout))
    list(status = status, output = paste(readLines(output, warn = FALSE), collapse = "\n"))
}
