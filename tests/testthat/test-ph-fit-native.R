# ph_fit() against the native fitter it wraps, and against an independent
# implementation.

# cf6 called by hand on rows sorted by stratum, then time, equal times
# keeping their order, with the design centred and scaled (and the offset
# shifted) by the helper that ph_fit() uses.
hand_prepared_cf6 <- function(time, status, x, stratum, weights, offset, ties, init) {
    o <- order(stratum, time)
    n <- length(o)
    ends <- as.integer(c(stratum[o][-1L] != stratum[o][-n], TRUE))
    std <- quillon:::standardize_design(x[o, , drop = FALSE], as.double(offset[o]))
    raw <- .Call("cf6", 20L, as.double(time[o]), as.integer(status[o]), std$x,
                 std$offset, as.double(weights[o]), ends, ties, 1e-9, 1e-9,
                 init * std$scale, 0L, PACKAGE = "quillon")
    list(raw = raw, std = std)
}

test_that("ph_fit on the bundled data equals a hand-prepared call of cf6 exactly", {
    d <- ph_rossi()
    one <- rep(1L, d$n)
    init <- c(-0.3, -0.05, 0.3, -0.1, -0.4, -0.1, 0.1)
    cases <- list(
        list(ties = "efron", strata = NULL, weights = NULL, offset = NULL, init = NULL),
        list(ties = "breslow", strata = NULL, weights = NULL, offset = NULL, init = NULL),
        list(ties = "efron", strata = d$data$educ, weights = NULL, offset = NULL, init = init),
        list(ties = "breslow", strata = d$data$educ, weights = (d$data$age %% 3) + 0.5,
             offset = d$data$educ / 10, init = init)
    )
    for (case in cases) {
        info <- sprintf("ties = %s, strata: %s, weights: %s", case$ties,
                        !is.null(case$strata), !is.null(case$weights))
        fit <- ph_fit(d$time, d$status, d$x, strata = case$strata, weights = case$weights,
                      offset = case$offset, ties = case$ties, init = case$init)
        hand <- hand_prepared_cf6(d$time, d$status, d$x,
                                  if (is.null(case$strata)) one else case$strata,
                                  if (is.null(case$weights)) rep(1, d$n) else case$weights,
                                  if (is.null(case$offset)) rep(0, d$n) else case$offset,
                                  if (case$ties == "efron") 1L else 0L,
                                  if (is.null(case$init)) numeric(7) else case$init)
        raw <- hand$raw
        s <- hand$std$scale
        expect_identical(fit$prepared$coef, raw$coef, info = info)
        expect_identical(fit$prepared$var, matrix(raw$imat, 7L, 7L), info = info)
        # on the caller's scale, by maps that are exact for scales that are
        # powers of two
        expect_true(all(log2(s) == round(log2(s))), info = info)
        expect_identical(unname(coef(fit)), raw$coef / s, info = info)
        expect_identical(unname(vcov(fit)), matrix(raw$imat, 7L, 7L) / s / rep(s, each = 7L),
                         info = info)
        expect_identical(unname(fit$score), raw$u * s, info = info)
        expect_identical(fit$loglik, raw$loglik, info = info)
        expect_identical(fit$tests["score", "statistic"], raw$sctest, info = info)
        expect_identical(fit$iter, raw$iter, info = info)
        expect_identical(fit$flag, raw$flag, info = info)
        expect_true(fit$converged, info = info)
        expect_identical(unname(fit$center), hand$std$center, info = info)
        expect_identical(unname(fit$scale), s, info = info)
    }
})

test_that("a data frame with factors gives the same fit as the matching dummy matrix", {
    d <- ph_rossi()
    columns <- c("fin", "age", "race", "wexp", "mar", "paro", "prio")
    from_frame <- ph_fit(d$time, d$status, d$data[columns])
    from_matrix <- ph_fit(d$time, d$status, d$x)
    expect_identical(names(coef(from_frame)), colnames(d$x))
    expect_identical(ph_numbers(from_frame), ph_numbers(from_matrix))
    # character columns are expanded in the same way as factors
    frame <- d$data[columns]
    frame$fin <- as.character(frame$fin)
    expect_identical(ph_numbers(ph_fit(d$time, d$status, frame)), ph_numbers(from_matrix))
})

# Reference values: statsmodels 0.13.5 PHReg (Debian python3-statsmodels) on
# inst/extdata/rossi.csv with the seven covariates above as 0/1 dummies and
# numbers; the optimum from Newton's method (tol = 1e-14) polished with five
# Newton steps on statsmodels' score and Hessian. LR = 2 (l(b) - l(0)),
# Wald = b' H(b) b with H the negated Hessian, score = g(0)' H(0)^-1 g(0).
# Printed with %.17g by a short script run once from the repository root:
#
#   /usr/bin/python3 - <<'PY'
#   import numpy as np, pandas as pd
#   from statsmodels.duration.hazard_regression import PHReg
#   d = pd.read_csv("inst/extdata/rossi.csv")
#   x = np.column_stack([d.fin == "yes", d.age, d.race == "black", d.wexp == "yes",
#                        d.mar == "married", d.paro == "yes", d.prio]).astype(float)
#   for ties in ("breslow", "efron"):
#       m = PHReg(d.week.values.astype(float), x, status=d.arrest.values, ties=ties)
#       b = m.fit(method="newton", tol=1e-14).params
#       for _ in range(5):
#           b = b - np.linalg.solve(m.hessian(b), m.score(b))
#       z = np.zeros(7); g0 = m.score(z)
#       print(ties, "%.17g %.17g %.17g" % (2 * (m.loglike(b) - m.loglike(z)),
#             b @ (-m.hessian(b)) @ b, g0 @ np.linalg.solve(-m.hessian(z), g0)))
#   PY
statsmodels_rossi_tests <- list(
    breslow = c(33.125567480337622, 31.981016985855572, 33.382820424090653),
    efron = c(33.265945801568932, 32.112610191936852, 33.528688899707731)
)

test_that("the likelihood-ratio, Wald and score tests agree with statsmodels", {
    d <- ph_rossi()
    for (ties in names(statsmodels_rossi_tests)) {
        fit <- ph_fit(d$time, d$status, d$x, ties = ties, conv_tol = 1e-12, max_iter = 50L)
        expect_equal(unname(fit$tests[, "statistic"]), statsmodels_rossi_tests[[ties]],
                     tolerance = 1e-9, info = ties)
        expect_identical(unname(fit$tests[, "df"]), rep(7, 3), info = ties)
        expect_equal(unname(fit$tests[, "p"]),
                     pchisq(statsmodels_rossi_tests[[ties]], 7, lower.tail = FALSE),
                     tolerance = 1e-8, info = ties)
    }
})
