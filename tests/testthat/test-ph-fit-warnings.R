# The warnings that tell a user the fit is not what it seems.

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
    d <- monotone_x1()
    expect_infinite_x1(d, 1)
    # Run on until the information about x1 vanishes and its pivot is
    # rejected: x1 is not taken for aliased, it keeps the value reached,
    # with an infinite variance, and x2 is the fit given x1.
    out <- collect_warnings(ph_fit(d$time, d$status, cbind(x1 = d$x1, x2 = d$x2), conv_tol = 0,
                                   max_iter = 200L))
    fit <- out$value
    expect_identical(fit$prepared$kept, 1:2)
    expect_false(any(fit$aliased))
    expect_gt(coef(fit)[["x1"]], 20)
    expect_identical(vcov(fit)[1, ], c(x1 = Inf, x2 = 0))
    expect_true(is.finite(vcov(fit)[2, 2]) && vcov(fit)[2, 2] > 0)
    expect_true(any(grepl("keeps rising along x1", out$warnings)))
    expect_false(any(grepl("rank-deficient|vanished", out$warnings)))
})

test_that("the infinite-coefficient rule fires on separated data, at any tolerance", {
    d <- ph_rossi()
    educ <- d$data$educ
    # an indicator that holds every event of one stratum (education level
    # 5): along it the likelihood rises for ever, from any point
    holds <- as.numeric(educ == 5 & d$status == 1)
    # the same in reverse: no event of stratum 5 has it, every other row does
    lacks <- as.numeric(!(educ == 5 & d$status == 1))
    cases <- list(
        list(x = cbind(holds, age = d$x[, "age"]), infinite = "holds"),
        list(x = cbind(age = d$x[, "age"], lacks), infinite = "lacks"),
        list(x = cbind(holds = holds * 1e-3 + 7, d$x[, c("finyes", "prio")]), infinite = "holds")
    )
    for (case in cases) {
        for (conv_tol in c(1e-9, 0.02)) {
            info <- sprintf("%s, conv_tol %g", case$infinite, conv_tol)
            out <- collect_warnings(ph_fit(d$time, d$status, case$x, strata = educ,
                                           conv_tol = conv_tol))
            expect_identical(out$value$infinite, case$infinite, info = info)
            expect_identical(sum(grepl("keeps rising along", out$warnings)), 1L, info = info)
        }
        # without the strata the indicator is an ordinary covariate
        out <- collect_warnings(ph_fit(d$time, d$status, case$x))
        expect_identical(out$value$infinite, character(), info = case$infinite)
    }
    # ordinary fits with a loose tolerance, or cut short, never warn of it
    for (conv_tol in c(0.02, 0.1)) {
        for (max_iter in c(1L, 2L, 20L)) {
            out <- collect_warnings(ph_fit(d$time, d$status, d$x, strata = educ,
                                           conv_tol = conv_tol, max_iter = max_iter))
            expect_false(any(grepl("keeps rising|vanished", out$warnings)),
                         info = sprintf("conv_tol %g, max_iter %d", conv_tol, max_iter))
        }
    }
})

test_that("the per-column rule equals its definition on random data", {
    set.seed(20240617)
    found <- integer()
    for (case in 1:150) {
        n <- sample(4:25, 1)
        time <- sample(1:6, n, replace = TRUE)
        status <- rbinom(n, 1, 0.7)
        status[1] <- 1
        strata <- sample(1:sample(1:3, 1), n, replace = TRUE)
        weights <- sample(c(0, 0.5, 1, 2), n, replace = TRUE, prob = c(0.15, 0.25, 0.4, 0.2))
        weights[1] <- 1
        # a column that falls with time (the rule holds, unless the noise
        # breaks it), a random one, and a coarse one with ties
        x <- cbind(a = -time + rbinom(n, 1, 0.1) * sample(-3:3, n, replace = TRUE),
                   b = round(rnorm(n), 1), c = sample(0:2, n, replace = TRUE))
        fit <- suppressWarnings(ph_fit(time, status, x, strata = strata, weights = weights,
                                       max_iter = 1L))
        prep <- fit$prepared
        got <- quillon:::rising_directions(prep, prep$x, seq_along(prep$kept))
        want <- vapply(seq_along(prep$kept), function(j) rising_by_definition(prep, prep$x[, j]),
                       integer(1))
        expect_identical(got, want, info = paste("case", case))
        found <- c(found, got)
    }
    # both outcomes and both signs were met
    expect_true(all(c(-1L, 0L, 1L) %in% found))
})

test_that("a likelihood rising along a combination of columns is found from the Newton step", {
    # Events come in the order of z1 - z2, but in the order of neither
    # alone; z3 is an ordinary covariate.
    set.seed(3)
    n <- 40
    z1 <- rnorm(n)
    z2 <- rnorm(n)
    z3 <- rnorm(n)
    time <- rank(-(z1 - z2))
    out <- collect_warnings(ph_fit(time, rep(1, n), cbind(z1, z2, z3)))
    expect_identical(out$value$infinite, c("z1", "z2"))
    expect_true(any(grepl("keeps rising along z1, z2; the coefficients are probably infinite",
                          out$warnings, fixed = TRUE)))
    expect_identical(quillon:::rising_directions(out$value$prepared, out$value$prepared$x, 1:3),
                     integer(3))

    # Run on until the information along the combination vanishes: the
    # column whose pivot goes is no estimate, and is NA, with a warning
    # that says why.
    x1 <- c(1, 1, 1, 1, 0, 1, 0, 0, 0, 0)
    x2 <- c(0, 0, 0, 1, 0, 1, 0, 1, 1, 1)
    out <- collect_warnings(ph_fit(1:10, rep(1, 10), cbind(x1, x2), conv_tol = 0,
                                   max_iter = 200L))
    expect_identical(out$value$vanished, "x2")
    expect_true(is.na(coef(out$value)[["x2"]]))
    expect_true(all(is.na(vcov(out$value)[2, ])))
    expect_true(any(grepl("information about x2 vanished", out$warnings, fixed = TRUE)))
    expect_false(any(is.nan(coef(out$value))))
})

test_that("a starting value on an aliased column does not move the others", {
    s <- ph_small()
    x <- cbind(a = s$a, b = s$b, a_plus_b = s$a + s$b, const = 3)
    reduced <- ph_fit(s$time, s$status, x[, 1:2], strata = s$group, init = c(0.2, -0.1))
    for (init in list(c(0.2, -0.1, 5, 0), c(0.2, -0.1, -40, 1e3))) {
        fit <- suppressWarnings(ph_fit(s$time, s$status, x, strata = s$group, init = init))
        info <- paste(init, collapse = ", ")
        expect_identical(unname(fit$aliased), c(FALSE, FALSE, TRUE, TRUE), info = info)
        expect_identical(coef(fit)[1:2], coef(reduced), info = info)
        expect_identical(vcov(fit)[1:2, 1:2], vcov(reduced), info = info)
        expect_identical(fit$loglik, reduced$loglik, info = info)
        expect_identical(fit$tests, reduced$tests, info = info)
    }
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
