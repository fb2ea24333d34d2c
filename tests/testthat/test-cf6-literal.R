# cf6 against the fit written out in R one operation at a time
# (helper-literal-fit.R): every result must agree to the bit, over data that
# steer the fit through each of its paths.

literal_cases <- function() {
    r <- rossi_data()
    n <- length(r$time)
    # Small stratified data with heavy ties, a status of 2, fractional and
    # zero weights, and offsets.
    set.seed(7)
    m <- 40L
    g <- rep(1:3, c(15L, 13L, 12L))
    small_time <- unlist(lapply(split(sample(1:6, m, TRUE), g), sort), use.names = FALSE)
    small_status <- sample(c(0L, 1L, 1L, 2L), m, TRUE)
    small_x <- cbind(rnorm(m), rbinom(m, 1, 0.4), round(runif(m, -2, 2), 1))
    small_w <- round(runif(m, 0, 3), 2)
    small_w[c(3, 17)] <- 0
    small <- list(time = as.double(small_time), status = small_status, x = small_x,
                  offsets = rnorm(m, sd = 0.3), weights = small_w, strata = stratum_ends(g))
    # Eight rows whose first Newton step overshoots, so the next halves.
    overshoot <- list(time = as.double(1:8), status = c(1L, 0L, 1L, 1L, 0L, 1L, 0L, 1L),
                      x = matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), 8, 1))
    # A covariate that separates events from censored rows: held at its bound.
    separated <- list(time = as.double(1:6), status = c(1L, 1L, 1L, 0L, 0L, 0L),
                      x = cbind(c(1, 1, 1, 0, 0, 0), c(0.3, -1, 2, 0.5, 1, -0.2)))
    # A censored row far below the rest keeps the step bound small: a later
    # Newton step is held at it.
    bounded <- list(time = as.double(1:7), status = c(1L, 1L, 1L, 0L, 0L, 0L, 2L),
                    x = matrix(c(1, 1, 1, 0, 0, 0, -1000), 7, 1))
    # The last tied group holds two events of weight 0 and nothing else at
    # risk: its log term would be 0 * log(0).
    zero_group <- list(time = c(1, 2, 2, 3, 4, 5, 5), status = c(1L, 1L, 0L, 1L, 1L, 1L, 1L),
                       x = cbind(c(0.5, -1, 2, 1.5, 0, 3, 1), c(1, 0, 0, 1, 1, 0, 1)),
                       weights = c(1, 2, 1, 0.5, 1, 0, 0))
    with_defaults <- function(d, ...) {
        k <- length(d$status)
        base <- list(offsets = rep(0, k), weights = rep(1, k), strata = last_ends_stratum(k),
                     ties = 1L, max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9,
                     init_coef = rep(0, ncol(d$x)))
        utils::modifyList(utils::modifyList(base, d), list(...))
    }
    list(
        rossi_efron = with_defaults(r[c("time", "status", "x")]),
        rossi_breslow = with_defaults(r[c("time", "status", "x")], ties = 0L),
        rossi_start_elsewhere = with_defaults(r[c("time", "status", "x")],
                                              init_coef = c(0.5, -0.1, 0, 0.2, -0.3, 0.1, 0.05)),
        rossi_zero_iterations = with_defaults(r[c("time", "status", "x")], max_iter = 0L),
        rossi_negative_limit = with_defaults(r[c("time", "status", "x")], max_iter = -3L),
        rossi_one_iteration = with_defaults(r[c("time", "status", "x")], max_iter = 1L),
        rossi_duplicated_column = with_defaults(list(time = r$time, status = r$status,
                                                     x = cbind(r$x, r$x[, 2]))),
        small_efron = with_defaults(small),
        small_breslow = with_defaults(small, ties = 0L),
        small_no_covariates = with_defaults(utils::modifyList(small, list(x = small$x[, 0]))),
        overshoot_halving = with_defaults(overshoot, init_coef = -2),
        separated_efron = with_defaults(separated, max_iter = 30L),
        separated_breslow_to_limit = with_defaults(separated, ties = 0L, conv_tol = -1),
        bound_binds = with_defaults(bounded, ties = 0L),
        zero_weight_group_efron = with_defaults(zero_group),
        zero_weight_group_breslow = with_defaults(zero_group, ties = 0L)
    )
}

test_that("cf6 gives the bits of the fit written out in R", {
    for (name in names(cases <- literal_cases())) {
        a <- cases[[name]]
        got <- .Call("cf6", a$max_iter, a$time, a$status, a$x, a$offsets, a$weights,
                     a$strata, a$ties, a$conv_tol, a$pivot_tol, a$init_coef, 0L,
                     PACKAGE = "quillon")
        want <- literal_fit(a$time, a$status, a$x, a$offsets, a$weights, a$strata, a$ties,
                            a$max_iter, a$conv_tol, a$pivot_tol, a$init_coef)
        for (element in names(want))
            expect_identical(got[[element]], want[[element]], info = paste(name, element))
    }
})
