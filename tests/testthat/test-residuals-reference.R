# Residuals and robust standard errors against an independent
# implementation: statsmodels' PHReg (Debian python3-statsmodels). The values
# in helper-statsmodels-residuals.R were made once by
#
#     /usr/bin/python3 tools/reference/statsmodels_residuals.py
#
# on the first 120 rows of the bundled data (fin, age, prio), whose
# docstring describes the three cases and how statsmodels' lagged
# martingale residuals were converted. statsmodels computes Breslow's forms
# only (its score residuals are Breslow's even under Efron ties), so the
# Efron fit is compared where the two methods agree: on data without tied
# times.

reference_case <- function(name) {
    r <- read_rossi()[1:120, ]
    x <- cbind(fin = (r$fin == "yes") * 1, age = r$age, prio = r$prio)
    row <- seq_len(120)
    args <- list(time = r$week, status = r$arrest, x = x, conv_tol = 1e-14)
    if (name == "tie_free") {
        args$time <- r$week + row / 1000
        args$strata <- r$race
        args$offset <- 0.25 * (r$mar == "married")
    }
    if (name == "weighted") args$weights <- 1 + row %% 3
    list(args = args, age = r$age, ref = statsmodels_residuals()[[name]])
}

reference_fits <- list(
    list(case = "breslow", ties = "breslow"),
    list(case = "tie_free", ties = "breslow"),
    list(case = "tie_free", ties = "efron"),
    list(case = "weighted", ties = "breslow")
)

test_that("martingale, score and Schoenfeld residuals agree with statsmodels", {
    for (run in reference_fits) {
        cs <- reference_case(run$case)
        fit <- do.call(ph_fit, c(cs$args, list(ties = run$ties)))
        label <- paste(run$case, run$ties)
        expect_equal(unname(coef(fit)), cs$ref$coef, tolerance = 1e-12, label = label)
        expect_equal(residuals(fit, "martingale"), cs$ref$martingale, tolerance = 1e-12,
                     label = label)
        expect_equal(unname(residuals(fit, "score")), cs$ref$score, tolerance = 1e-12,
                     label = label)
        schoenfeld <- residuals(fit, "schoenfeld")
        attributes(schoenfeld) <- list(dim = dim(schoenfeld))
        expect_equal(schoenfeld, cs$ref$schoenfeld, tolerance = 1e-12, label = label)
    }
})

test_that("robust standard errors agree with statsmodels' groups", {
    for (run in reference_fits) {
        cs <- reference_case(run$case)
        label <- paste(run$case, run$ties)
        by_age <- do.call(ph_fit, c(cs$args, list(ties = run$ties, cluster = cs$age)))
        expect_equal(unname(sqrt(diag(vcov(by_age)))), cs$ref$robust_se_age, tolerance = 1e-12,
                     label = label)
        # statsmodels' groups = each row (each original row of the copies)
        # is a robust fit without clusters.
        by_row <- do.call(ph_fit, c(cs$args, list(ties = run$ties, robust = TRUE)))
        expect_equal(unname(sqrt(diag(vcov(by_row)))), cs$ref$robust_se_row, tolerance = 1e-12,
                     label = label)
    }
})
