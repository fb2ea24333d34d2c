# The fitter keeps no state between calls: a fit gives the same bits whether
# it runs alone in a fresh R process or interleaved with other fits on other
# data (which leave their own values in the memory that R hands out next).

# Three fits that differ in every size: the bundled data with Efron ties,
# a small stratified set with Breslow ties and weights, and a fit with no
# covariates. Each is an argument list for cf6 in its native order.
state_fits <- function() {
    r <- rossi_data()
    s <- small_data()
    s_strata <- c(0L, 0L, 1L, 0L, 0L, 0L, 0L, 1L)
    list(
        rossi = list(20L, r$time, r$status, r$x, rep(0, r$n), rep(1, r$n),
                     last_ends_stratum(r$n), 1L, 1e-9, 1e-9, rep(0, ncol(r$x)), 0L),
        small = list(20L, s$time, s$status, s$x, seq(-0.2, 0.2, length.out = s$n),
                     c(1, 2, 1, 3, 1, 1, 2, 1), s_strata, 0L, 1e-9, 1e-9, c(0.1, -0.1), 0L),
        empty = list(5L, s$time, s$status, matrix(0, s$n, 0L), rep(0, s$n), rep(1, s$n),
                     s_strata, 1L, 1e-9, 1e-9, double(0), 0L)
    )
}

run_fit <- function(args) do.call(.Call, c(list("cf6"), args, list(PACKAGE = "quillon")))

# Runs each argument list alone, each in its own fresh R process.
fits_alone <- function(fits) {
    lapply(fits, function(args) {
        input <- tempfile(fileext = ".rds")
        output <- tempfile(fileext = ".rds")
        on.exit(unlink(c(input, output)))
        saveRDS(args, input)
        code <- sprintf(
            "library(quillon); a <- readRDS('%s'); saveRDS(do.call(.Call, c(list('cf6'), a, list(PACKAGE = 'quillon'))), '%s')",
            input, output)
        status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)),
                          env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
                          stdout = FALSE, stderr = FALSE)
        expect_equal(status, 0L)
        readRDS(output)
    })
}

test_that("interleaved fits on different data equal each fit run alone", {
    fits <- state_fits()
    alone <- fits_alone(fits)
    order <- c("rossi", "small", "empty", "small", "rossi", "empty", "rossi", "small")
    for (name in order) expect_identical(run_fit(fits[[name]]), alone[[name]], label = name)
})

test_that("a fit is unaffected by a larger fit run just before it", {
    fits <- state_fits()
    first <- run_fit(fits$small)
    # A wider design leaves larger work blocks behind in R's transient memory.
    r <- rossi_data()
    wide <- cbind(r$x, r$x[, 2L]^2 / 100, r$x[, 7L] * r$x[, 2L] / 100)
    for (k in 1:3) {
        run_fit(list(20L, r$time, r$status, wide, rep(0, r$n), rep(1, r$n),
                     last_ends_stratum(r$n), 0L, 1e-9, 1e-9, rep(0, ncol(wide)), 0L))
        expect_identical(run_fit(fits$small), first)
    }
})

test_that("interleaved ph_fit calls equal each call alone", {
    r <- rossi_data()
    s <- small_data()
    fit_r <- function() ph_fit(r$time, r$status, r$x, ties = "efron")
    fit_s <- function() ph_fit(s$time, s$status, s$x, ties = "breslow", strata = rep(1:2, 4))
    alone_r <- fit_r()
    alone_s <- fit_s()
    for (k in 1:2) {
        expect_identical(fit_s(), alone_s)
        expect_identical(fit_r(), alone_r)
    }
})
