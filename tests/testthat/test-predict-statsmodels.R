# The baseline hazard and the predictions on the bundled data against an
# independent implementation: statsmodels' PHReg (Debian python3-statsmodels),
# Breslow ties, stratified by race. The values were written by
#
#     /usr/bin/python3 tools/reference/statsmodels_baseline.py
#
# into reference_statsmodels_baseline.R, with the script's account of how
# statsmodels' lagged cumulative hazard was turned into the right-continuous
# one. statsmodels does not centre: its baseline and "lhr" are at x = 0,
# which is what baseline_hazard() and predict() give with centered = FALSE.
source(test_path("reference_statsmodels_baseline.R"), local = TRUE)
ref <- statsmodels_baseline

statsmodels_fit <- function() {
    r <- read_rossi()
    fit <- ph_fit(r$week, r$arrest, r[c("fin", "age", "wexp", "mar", "paro", "prio")],
                  strata = r$race, ties = "breslow", conv_tol = 1e-13, max_iter = 50L)
    expect_identical(names(coef(fit)), ref$names)
    expect_identical(fit$strata_levels, c("other", "black"))
    fit
}

test_that("the coefficients are statsmodels' optimum, so the comparisons below are fair", {
    fit <- statsmodels_fit()
    expect_lt(rel_error(unname(coef(fit)), ref$coef), 1e-11)
    expect_lt(rel_error(unname(vcov(fit)), ref$cov), 1e-10)
})

test_that("the baseline cumulative hazard agrees with statsmodels, stratum by stratum", {
    fit <- statsmodels_fit()
    bh <- baseline_hazard(fit)
    expect_identical(bh$stratum, c("other", "black")[ref$baseline$stratum + 1])
    expect_identical(bh$time, ref$baseline$time)
    expect_lt(rel_error(bh$cumhaz, ref$baseline$cumhaz), 1e-10)
})

test_that("predictions on the fitted rows agree with statsmodels, in the caller's row order", {
    fit <- statsmodels_fit()
    lp <- predict(fit, se.fit = TRUE)
    expect_lt(max(abs(lp$fit - ref$lhr)), 1e-11)
    expect_lt(rel_error(lp$se.fit, ref$lhr_se), 1e-10)
    expect_lt(rel_error(predict(fit, type = "hazard_ratio"), ref$hr), 1e-11)
    # At each row's own time.
    expect_lt(rel_error(predict(fit, type = "cumhaz"), ref$cumhaz), 1e-10)
    expect_lt(max(abs(predict(fit, type = "survival") - ref$surv)), 1e-11)
})

test_that("predictions for new rows at given times agree with statsmodels", {
    fit <- statsmodels_fit()
    nd <- as.data.frame(ref$new_x)
    names(nd) <- ref$names
    nd$strata <- c("other", "black")[ref$new_strata + 1]
    lp <- predict(fit, nd, se.fit = TRUE)
    expect_lt(max(abs(lp$fit - ref$new_lhr)), 1e-11)
    expect_lt(rel_error(lp$se.fit, ref$new_lhr_se), 1e-10)
    H <- predict(fit, nd, type = "cumhaz", times = ref$new_times)
    expect_identical(dim(H), dim(ref$new_cumhaz))
    # The first time lies before every event: exactly 0.
    expect_identical(unname(H[, 1]), c(0, 0, 0))
    expect_lt(rel_error(unname(H[, -1]), ref$new_cumhaz[, -1]), 1e-10)
    S <- predict(fit, nd, type = "survival", times = ref$new_times)
    expect_lt(max(abs(unname(S) - ref$new_surv)), 1e-11)
})
