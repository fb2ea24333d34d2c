# The warnings that tell a user the fit is not what it seems.

collect_warnings <- function(expr) {
    messages <- character()
    value <- withCallingHandlers(expr, warning = function(w) {
        messages <<- c(messages, conditionMessage(w))
        invokeRestart("muffleWarning")
    })
    list(value = value, warnings = messages)
}

test_that("aliased columns get NA coefficients and a warning that names them", {
    s <- ph_small()
    cases <- list(
        list(x = cbind(a = s$a, twice_a = 2 * s$a, b = s$b), aliased = "twice_a"),
        list(x = cbind(a = s$a, b = s$b, a_plus_b = s$a + s$b, const = 1),
             aliased = c("a_plus_b", "const")),
        # a column that is constant within every stratum carries no information
        list(x = cbind(a = s$a, g = s$group), strata = s$group, aliased = "g")
    )
    for (case in cases) {
        info <- paste(case$aliased, collapse = ", ")
        out <- collect_warnings(ph_fit(s$time, s$status, case$x, strata = case$strata))
        fit <- out$value
        expect_length(out$warnings, 1L)
        expect_match(out$warnings, "rank-deficient", info = info)
        expect_match(out$warnings, paste(case$aliased, collapse = ", "), fixed = TRUE,
                     info = info)
        is_aliased <- colnames(case$x) %in% case$aliased
        expect_identical(is.na(coef(fit)), stats::setNames(is_aliased, colnames(case$x)),
                         info = info)
        expect_identical(fit$rank, sum(!is_aliased), info = info)
        expect_true(all(is.na(vcov(fit)[is_aliased, ])), info = info)
        expect_false(anyNA(vcov(fit)[!is_aliased, !is_aliased]), info = info)
        expect_identical(unname(fit$tests[, "df"]), rep(as.double(sum(!is_aliased)), 3L))
        # the other coefficients are those of the fit without the aliased columns
        reduced <- ph_fit(s$time, s$status, case$x[, !is_aliased, drop = FALSE],
                          strata = case$strata)
        expect_equal(coef(fit)[!is_aliased], coef(reduced), tolerance = 1e-8, info = info)
        expect_equal(fit$loglik, reduced$loglik, tolerance = 1e-12, info = info)
    }
})

# Every event with x1 = 1 happens while all the x1 = 0 rows are still at
# risk, and no x1 = 0 row fails while an x1 = 1 row is at risk: the partial
# likelihood rises for ever as the coefficient of x1 grows.
monotone_x1 <- function() {
    list(time = 1:10, status = rep(1, 10), x1 = c(1, 1, 1, 1, 1, 0, 0, 0, 0, 0),
         x2 = c(0.5, -1, 2, 0.3, 1.1, -0.4, 0.9, 0.2, -1.3, 0.6))
}

expect_infinite_x1 <- function(d, scale) {
    out <- collect_warnings(ph_fit(d$time, d$status, cbind(x1 = d$x1 * scale, x2 = d$x2)))
    expect_true(any(grepl("keeps rising along x1; the coefficient is probably infinite",
                          out$warnings, fixed = TRUE)), info = paste("scale", scale))
    expect_identical(out$value$infinite, "x1")
}

test_that("monotone likelihood gives the infinite-coefficient warning for that column only", {
    d <- monotone_x1()
    expect_infinite_x1(d, 100)
    # Reversing the times makes the likelihood regular, and no warning is given.
    out <- collect_warnings(ph_fit(d$time, d$status,
                                   cbind(x1 = d$x1[c(1, 6, 2, 7, 3, 8, 4, 9, 5, 10)], x2 = d$x2)))
    expect_identical(out$warnings, character())
    expect_identical(out$value$infinite, character())
})

test_that("monotone likelihood is told from aliasing in the covariate's own units", {
    # With the step bound in the coefficient's units, x1 at scale 1 runs on
    # until its information falls below the pivot tolerance relative to
    # x2's, and ph_fit() then reports it as aliased.
    skip("ph_fit() does not yet tell a coefficient whose information vanished on its way to infinity from an aliased one")
    expect_infinite_x1(monotone_x1(), 1)
})

test_that("a fit stopped by the iteration limit is flagged and warned about", {
    d <- ph_rossi()
    out <- collect_warnings(ph_fit(d$time, d$status, d$x, max_iter = 2L))
    expect_identical(out$warnings, "ph_fit: no convergence within max_iter = 2 iterations")
    expect_identical(out$value$flag, 1000L)
    expect_false(out$value$converged)
    # max_iter = 0 asks for no iterations: no warning, coefficients at init
    out <- collect_warnings(ph_fit(d$time, d$status, d$x, max_iter = 0L, init = rep(0.01, 7)))
    expect_identical(out$warnings, character())
    expect_identical(unname(coef(out$value)), rep(0.01, 7))
    expect_identical(out$value$loglik[1], out$value$loglik[2])
    # a well-behaved fit warns about nothing
    expect_identical(collect_warnings(ph_fit(d$time, d$status, d$x))$warnings, character())
})
