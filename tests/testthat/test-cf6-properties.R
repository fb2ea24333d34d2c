# Properties of the fit that hold whatever the data: the score vanishes at
# the optimum, imat inverts the curvature of the log-likelihood, strata add
# up, integer weights replicate rows, offsets shift coefficients, and
# without tied events the two tie methods agree.

tie_methods <- list(breslow = 0L, efron = 1L)

test_that("the score is near 0 at convergence", {
    d <- rossi_data()
    for (ties in tie_methods) {
        fit <- cf6_fit(d$x, d$time, d$status, ties = ties, conv_tol = 1e-12, max_iter = 50L)
        expect_identical(fit$flag, 7L)
        expect_lt(max(abs(fit$u)), 1e-9)
    }
})

test_that("u is the gradient of loglik (central differences)", {
    d <- rossi_data()
    p <- ncol(d$x)
    b <- c(-0.2, -0.03, 0.15, -0.1, -0.2, -0.05, 0.05)
    for (ties in tie_methods) {
        at <- cf6_at(b, d$x, d$time, d$status, ties = ties)
        h <- 1e-2 * sqrt(diag(imat_matrix(at)))
        loglik <- function(bb) cf6_at(bb, d$x, d$time, d$status, ties = ties)$loglik[1]
        gradient <- vapply(seq_len(p), function(i) {
            e <- replace(numeric(p), i, h[i])
            (loglik(b + e) - loglik(b - e)) / (2 * h[i])
        }, numeric(1))
        expect_lt(max_rel_diff(at$u, gradient), 1e-5)
    }
})

test_that("imat is the inverse of the negated finite-difference Hessian of loglik", {
    d <- rossi_data()
    p <- ncol(d$x)
    for (ties in tie_methods) {
        fit <- cf6_fit(d$x, d$time, d$status, ties = ties, conv_tol = 1e-12, max_iter = 50L)
        b <- fit$coef
        v <- imat_matrix(fit)
        # Steps of 1% of a standard error keep both the truncation and the
        # rounding error of the differences near 1e-5.
        h <- 1e-2 * sqrt(diag(v))
        loglik <- function(bb) cf6_at(bb, d$x, d$time, d$status, ties = ties)$loglik[1]
        hessian <- matrix(0, p, p)
        for (i in seq_len(p)) {
            for (j in seq_len(i)) {
                ei <- replace(numeric(p), i, h[i])
                ej <- replace(numeric(p), j, h[j])
                hessian[i, j] <- (loglik(b + ei + ej) - loglik(b + ei - ej) -
                                  loglik(b - ei + ej) + loglik(b - ei - ej)) / (4 * h[i] * h[j])
                hessian[j, i] <- hessian[i, j]
            }
        }
        expect_lt(max(abs(v %*% -hessian - diag(p))), 1e-4)
        expect_identical(v, t(v))
    }
})

test_that("with two strata, loglik, score and information are the sums over the strata", {
    d <- rossi_data()
    group <- as.integer(d$educ > 3)
    ord <- order(group, d$time)
    x <- d$x[ord, ]
    time <- d$time[ord]
    status <- d$status[ord]
    group <- group[ord]
    b <- c(-0.3, -0.05, 0.3, -0.15, -0.4, -0.1, 0.09)
    for (ties in tie_methods) {
        both <- cf6_at(b, x, time, status, ties = ties, strata = stratum_ends(group))
        parts <- lapply(0:1, function(g) {
            keep <- group == g
            cf6_at(b, x[keep, ], time[keep], status[keep], ties = ties)
        })
        expect_lt(max_rel_diff(both$loglik[1], parts[[1]]$loglik[1] + parts[[2]]$loglik[1]),
                  1e-13)
        expect_lt(max(abs(both$u - (parts[[1]]$u + parts[[2]]$u))), 1e-10)
        information <- solve(imat_matrix(both))
        expected <- solve(imat_matrix(parts[[1]])) + solve(imat_matrix(parts[[2]]))
        expect_lt(max_rel_diff(information, expected), 1e-10)
        # Pooled into one stratum, the fit is a different one.
        pooled <- cf6_at(b, x, time, status, ties = ties)
        expect_gt(abs(pooled$loglik[1] - both$loglik[1]), 1)
    }
})

test_that("equal times on the two sides of a stratum boundary do not tie", {
    # Stratum 1 ends with time 5 and stratum 2 starts with time 5.
    time <- c(3, 5, 5, 5, 5, 8)
    status <- c(1L, 1L, 1L, 1L, 0L, 1L)
    group <- c(0L, 0L, 0L, 1L, 1L, 1L)
    x <- matrix(c(0.2, 1, -0.5, 0.7, 1.5, -1), 6, 1)
    for (ties in tie_methods) {
        both <- cf6_at(0.4, x, time, status, ties = ties, strata = stratum_ends(group))
        parts <- lapply(0:1, function(g) {
            keep <- group == g
            cf6_at(0.4, x[keep, , drop = FALSE], time[keep], status[keep], ties = ties)
        })
        expect_equal(both$loglik[1], parts[[1]]$loglik[1] + parts[[2]]$loglik[1],
                     tolerance = 1e-14)
        expect_equal(both$u, parts[[1]]$u + parts[[2]]$u, tolerance = 1e-14)
        expect_equal(1 / both$imat, 1 / parts[[1]]$imat + 1 / parts[[2]]$imat,
                     tolerance = 1e-14)
    }
})

test_that("under Breslow, integer weights equal replicated rows", {
    d <- rossi_data()
    w <- as.double(seq_len(d$n) %% 3L + 1L)
    rows <- rep(seq_len(d$n), times = w)
    rows <- rows[order(d$time[rows])]
    b <- c(-0.3, -0.05, 0.3, -0.15, -0.4, -0.1, 0.09)

    weighted <- cf6_at(b, d$x, d$time, d$status, ties = 0L, weights = w)
    copies <- cf6_at(b, d$x[rows, ], d$time[rows], d$status[rows], ties = 0L)
    expect_lt(max_rel_diff(weighted$loglik, copies$loglik), 1e-13)
    expect_lt(max_rel_diff(weighted$u, copies$u), 1e-10)
    expect_lt(max_rel_diff(weighted$imat, copies$imat), 1e-10)
    expect_equal(weighted$sctest, copies$sctest, tolerance = 1e-10)

    weighted <- cf6_fit(d$x, d$time, d$status, ties = 0L, weights = w, conv_tol = 1e-12,
                        max_iter = 50L)
    copies <- cf6_fit(d$x[rows, ], d$time[rows], d$status[rows], ties = 0L,
                      conv_tol = 1e-12, max_iter = 50L)
    expect_lt(max_rel_diff(weighted$coef, copies$coef), 1e-10)
    expect_lt(max_rel_diff(weighted$loglik, copies$loglik), 1e-13)
    expect_lt(max_rel_diff(weighted$imat, copies$imat), 1e-10)
})

test_that("an offset c * x lowers the coefficient of x by c and leaves the rest", {
    d <- rossi_data()
    for (ties in tie_methods) {
        base <- cf6_fit(d$x, d$time, d$status, ties = ties, conv_tol = 1e-12, max_iter = 50L)
        for (case in list(list(j = 7L, c = 0.05), list(j = 1L, c = -0.4))) {
            shifted <- cf6_fit(d$x, d$time, d$status, ties = ties,
                               offsets = case$c * d$x[, case$j], conv_tol = 1e-12,
                               max_iter = 50L)
            expected <- replace(base$coef, case$j, base$coef[case$j] - case$c)
            expect_lt(max(abs(shifted$coef - expected) / sqrt(diag(imat_matrix(base)))),
                      1e-10)
            expect_lt(max_rel_diff(shifted$loglik[2], base$loglik[2]), 1e-13)
            expect_lt(max_rel_diff(shifted$imat, base$imat), 1e-10)
        }
    }
})

test_that("without tied events Breslow and Efron agree", {
    d <- rossi_data()
    # Distinct times for all observations: no group holds two events.
    time <- d$time + seq_len(d$n) * 1e-4
    b <- c(-0.3, -0.05, 0.3, -0.15, -0.4, -0.1, 0.09)
    breslow <- cf6_at(b, d$x, time, d$status, ties = 0L)
    efron <- cf6_at(b, d$x, time, d$status, ties = 1L)
    # With one event the Efron fraction is 0 and its terms are the Breslow
    # terms operation by operation, except for the grouping of the
    # information's factors.
    expect_identical(efron$loglik, breslow$loglik)
    expect_identical(efron$u, breslow$u)
    expect_lt(max_rel_diff(efron$imat, breslow$imat), 1e-12)

    breslow <- cf6_fit(d$x, time, d$status, ties = 0L, conv_tol = 1e-12, max_iter = 50L)
    efron <- cf6_fit(d$x, time, d$status, ties = 1L, conv_tol = 1e-12, max_iter = 50L)
    expect_lt(max_rel_diff(efron$coef, breslow$coef), 1e-10)
    expect_lt(max_rel_diff(efron$imat, breslow$imat), 1e-10)
})
