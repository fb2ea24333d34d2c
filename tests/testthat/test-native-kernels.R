# quillon's second job: its matrix kernels serve other packages' native
# code. These tests do what such a package does: compile a small library
# against the installed header (tests/testthat/outside/outside.c), load it
# beside quillon, find the kernels by name and call them.

loadNamespace("quillon")

r_binary <- function() file.path(R.home("bin"), "R")

# R CMD SHLIB needs R itself and the C compiler that R was configured with.
shlib_available <- function() {
    if (!file.exists(r_binary())) return(FALSE)
    cc <- tryCatch(system2(r_binary(), c("CMD", "config", "CC"), stdout = TRUE, stderr = FALSE),
                   error = function(e) character())
    length(cc) > 0 && nzchar(Sys.which(strsplit(trimws(cc[1]), "[[:space:]]+")[[1]][1]))
}

# Builds the outside library in a fresh temporary folder, loads it, runs
# body() and unloads it again.
with_outside_library <- function(body) {
    include <- system.file("include", package = "quillon")
    expect_true(file.exists(file.path(include, "quillon.h")))
    dir <- tempfile("quillon-outside-")
    dir.create(dir)
    on.exit(unlink(dir, recursive = TRUE), add = TRUE)
    file.copy(test_path("outside", "outside.c"), dir)
    so <- file.path(dir, paste0("quillon_outside", .Platform$dynlib.ext))
    owd <- setwd(dir)
    on.exit(setwd(owd), add = TRUE)
    log <- suppressWarnings(system2(
        r_binary(), c("CMD", "SHLIB", "-o", shQuote(basename(so)), "outside.c"),
        env = paste0("PKG_CPPFLAGS=", shQuote(paste0("-I", include))),
        stdout = TRUE, stderr = TRUE))
    setwd(owd)
    if (!file.exists(so)) stop(paste(c("R CMD SHLIB failed:", log), collapse = "\n"))
    dyn.load(so)
    on.exit(dyn.unload(so), add = TRUE, after = FALSE)
    body()
}

outside <- function(a, b, toler = 1e-9) {
    .Call("outside_kernels", a, b, toler, PACKAGE = "quillon_outside")
}

test_that("an outside library finds the kernels by name and gets their results", {
    skip_if_not(shlib_available(), "R CMD SHLIB is not available")
    with_outside_library(function() {
        a <- matrix(c(4, 2, 0.6,
                      2, 3, 0.5,
                      0.6, 0.5, 2), 3, 3)
        a_before <- a
        r <- outside(a, c(1, 2, 3))
        expect_identical(a, a_before)

        expect_identical(r$rank, 3L)
        expect_identical(r$row_stride, 3L)
        # L D L' reproduces A, and the upper triangle keeps A's elements.
        dec <- r$decomposition
        l <- dec
        l[upper.tri(l)] <- 0
        diag(l) <- 1
        expect_equal(l %*% diag(diag(dec)) %*% t(l), a, tolerance = 1e-14)
        expect_identical(dec[upper.tri(dec)], a[upper.tri(a)])

        expect_equal(r$solution, c(-15 / 56, 17 / 28, 10 / 7), tolerance = 1e-14)

        inv <- r$inverse
        inv[lower.tri(inv)] <- t(inv)[lower.tri(inv)]
        expect_equal(inv %*% a, diag(3), tolerance = 1e-14)
    })
})

test_that("an outside library sees rejected pivots and the signed rank", {
    skip_if_not(shlib_available(), "R CMD SHLIB is not available")
    with_outside_library(function() {
        cases <- list(
            # A zero pivot in the middle: row and column 1 drop out.
            list(a = matrix(c(2, 0, 1, 0, 0, 0, 1, 0, 3), 3), b = c(1, 1, 1),
                 rank = 2L, solution = c(0.4, 0, 0.2),
                 inverse = rbind(c(0.6, 0, -0.2), c(0, 0, 0), c(-0.2, 0, 0.4))),
            # Indefinite: the rank is negated.
            list(a = matrix(c(1, 2, 2, 1), 2), b = c(1, 1),
                 rank = -1L, solution = c(1, 0), inverse = rbind(c(1, 0), c(0, 0))),
            # The leftover under the rejected pivot enters the solve only.
            list(a = matrix(c(1, 2, 0, 2, 1, 1, 0, 1, 5), 3), b = c(1, 1, 1),
                 rank = -2L, solution = c(1, 0, 0.4),
                 inverse = rbind(c(1, 0, 0), c(0, 0, 0), c(0, 0, 0.2))))
        for (case in cases) {
            r <- outside(case$a, case$b)
            expect_identical(r$rank, case$rank)
            expect_equal(r$solution, case$solution, tolerance = 1e-15)
            inv <- r$inverse
            inv[lower.tri(inv)] <- t(inv)[lower.tri(inv)]
            expect_equal(inv, case$inverse, tolerance = 1e-15)
        }

        # Order 0 reads and writes nothing.
        r <- outside(matrix(numeric(), 0, 0), numeric())
        expect_identical(r$rank, 0L)
        expect_identical(r$solution, numeric())
    })
})

test_that("the shared library exports the fitter, the four kernels and quillon_ entry points only", {
    nm <- Sys.which("nm")
    skip_if(!nzchar(nm), "nm is not available")
    path <- getLoadedDLLs()[["quillon"]][["path"]]
    out <- system2(nm, c("-D", "--defined-only", shQuote(path)), stdout = TRUE)
    symbols <- sort(vapply(strsplit(trimws(out), "[[:space:]]+"),
                           function(f) f[length(f)], ""))
    plain <- c("cf6", "dmatrix", "cholesky2", "chsolve2", "chinv2")
    expect_true(all(plain %in% symbols))
    expect_true("quillon_concordance" %in% symbols)
    others <- setdiff(symbols, plain)
    expect_identical(others[!startsWith(others, "quillon_")], character())
    expect_true(all(c("quillon_residuals", "quillon_score_crossprod", "quillon_ph_test") %in%
                    symbols))
})
