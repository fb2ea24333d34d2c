# A user interrupt (Ctrl-C, SIGINT) stops a fit in progress, arrives in R as
# an ordinary interrupt condition, and leaves the session usable. The fit
# runs in a child R process, which the test sends SIGINT.
#
# The engine also asks inside a single long sweep; the native tests show
# that deterministically (StopPoll.IsAskedInsideALongSweep).

# Runs, in a child R process, fit(1000000000L, -1) (conv_tol = -1 never
# converges and max_iter is a billion: uninterrupted, this runs for hours),
# sends it SIGINT a second after it started, and checks that the child saw
# an interrupt condition while the fit ran and then fitted as usual:
# fit(20L, 1e-9) must equal `again`. fit_code defines fit(max_iter,
# conv_tol) in the child.
expect_interrupted_fit <- function(fit_code, again) {
    dir <- tempfile("interrupt")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE))
    pid_file <- file.path(dir, "pid")
    result_file <- file.path(dir, "result")
    code <- sprintf('
        library(quillon)
        %s
        writeLines(as.character(Sys.getpid()), "%s")
        start <- proc.time()[["elapsed"]]
        outcome <- tryCatch({
            fit(1000000000L, -1)
            "returned"
        }, interrupt = function(e) "interrupt condition")
        seconds <- proc.time()[["elapsed"]] - start
        saveRDS(fit(20L, 1e-9), "%s")
        writeLines(c(outcome, sprintf("%%.3f", seconds)), "%s")
    ', fit_code, pid_file, file.path(dir, "again.rds"), result_file)
    script <- file.path(dir, "child.R")
    writeLines(code, script)
    system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", shQuote(script)),
            stdout = file.path(dir, "log"), stderr = file.path(dir, "log"),
            env = paste0("R_LIBS=", shQuote(paste(.libPaths(), collapse = .Platform$path.sep))),
            wait = FALSE)

    wait_for <- function(path, seconds) {
        deadline <- Sys.time() + seconds
        while (!file.exists(path) && Sys.time() < deadline) Sys.sleep(0.05)
        file.exists(path)
    }
    expect_true(wait_for(pid_file, 60), info = "the child never started")
    pid <- as.integer(readLines(pid_file))
    Sys.sleep(1)  # well inside the fit by now
    tools::pskill(pid, tools::SIGINT)
    finished <- wait_for(result_file, 30)
    if (!finished) tools::pskill(pid, tools::SIGKILL)
    expect_true(finished, info = "the fit did not stop within 30 seconds of SIGINT")
    skip_if_not(finished)
    Sys.sleep(0.2)  # the file may still be being written
    result <- readLines(result_file)
    expect_identical(result[1], "interrupt condition")
    # The signal came while the fit ran, not before it started.
    expect_gt(as.double(result[2]), 0.5)
    # The same session then fits as usual.
    expect_identical(readRDS(file.path(dir, "again.rds")), again)
}

test_that("SIGINT stops a fit that would run for ever, as an interrupt, and R carries on", {
    skip_on_os("windows")  # tools::pskill sends no SIGINT there
    expect_interrupted_fit('
        n <- 8L
        x <- matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), n, 1)
        status <- c(1L, 1L, 0L, 1L, 1L, 0L, 1L, 1L)
        fit <- function(max_iter, conv_tol)
            .Call("cf6", max_iter, as.double(1:n), status, x, numeric(n), rep(1, n),
                  c(integer(n - 1L), 1L), 1L, conv_tol, 1e-9, 0, 0L, PACKAGE = "quillon")',
        cf6_fit(matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), 8L, 1), as.double(1:8),
                c(1L, 1L, 0L, 1L, 1L, 0L, 1L, 1L), init_coef = 0))
})

test_that("SIGINT stops a fit of counting-process data the same way", {
    skip_on_os("windows")
    n <- 8L
    x <- matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), n, 1)
    status <- c(1L, 1L, 0L, 1L, 1L, 0L, 1L, 1L)
    expect_interrupted_fit('
        n <- 8L
        x <- matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), n, 1)
        status <- c(1L, 1L, 0L, 1L, 1L, 0L, 1L, 1L)
        fit <- function(max_iter, conv_tol)
            .Call("quillon_fit_intervals", as.double(1:n) - 1.5, as.double(1:n), status, x,
                  numeric(n), rep(1, n), c(integer(n - 1L), 1L), 1L, 0, max_iter, conv_tol,
                  1e-9, PACKAGE = "quillon")',
        .Call("quillon_fit_intervals", as.double(1:n) - 1.5, as.double(1:n), status, x,
              numeric(n), rep(1, n), c(integer(n - 1L), 1L), 1L, 0, 20L, 1e-9, 1e-9,
              PACKAGE = "quillon"))
})
