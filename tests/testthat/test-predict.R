# predict() on a ph_fit: the identities its types keep, newdata against the
# fitted rows, missing values, the delta-method standard errors against a
# seeded simulation, and bad input.

# Each row's baseline cumulative hazard at time t, looked up in
# baseline_hazard() (right-continuous: an event time includes its jump).
baseline_at <- function(bh, stratum, t) {
    mapply(function(s, ti) {
        upto <- bh$cumhaz[bh$stratum == s & bh$time <= ti]
        if (length(upto)) upto[length(upto)] else 0
    }, as.character(stratum), t, USE.NAMES = FALSE)
}

test_that("expected events of the fitted rows add up to the weighted events, stratum by stratum", {
    for (ties in c("efron", "breslow")) {
        s <- small_fit(ties)
        e <- predict(s$fit, type = "expected_events")
        expect_length(e, nrow(s$data))
        observed <- tapply(s$weights * s$data$status, s$data$group, sum)
        expected <- tapply(s$weights * e, s$data$group, sum)
        expect_lt(rel_error(expected, observed), 1e-13, label = ties)
    }
    # The bundled data, many tied events, no weights.
    r <- read_rossi()
    fit <- ph_fit(r$week, r$arrest, r[c("fin", "age", "prio")], strata = r$wexp)
    e <- predict(fit, type = "expected_events")
    expect_lt(rel_error(tapply(e, r$wexp, sum), tapply(r$arrest, r$wexp, sum)), 1e-13)
})

test_that("link, hazard_ratio and their standard errors follow from the coefficients", {
    s <- small_fit("efron")
    b <- coef(s$fit)
    V <- vcov(s$fit)
    link <- drop(s$x %*% b) + s$offset
    p <- predict(s$fit, se.fit = TRUE)
    expect_lt(max(abs(p$fit - link)), 1e-13)
    expect_lt(rel_error(p$se.fit, sqrt(rowSums((s$x %*% V) * s$x))), 1e-12)
    centred <- predict(s$fit, centered = TRUE, se.fit = TRUE)
    xc <- sweep(s$x, 2L, colMeans(s$x))
    expect_lt(max(abs(centred$fit - (link - sum(colMeans(s$x) * b)))), 1e-13)
    expect_lt(rel_error(centred$se.fit, sqrt(rowSums((xc %*% V) * xc))), 1e-12)
    hr <- predict(s$fit, type = "hazard_ratio", se.fit = TRUE)
    expect_lt(rel_error(hr$fit, exp(link)), 1e-13)
    expect_lt(rel_error(hr$se.fit, exp(link) * p$se.fit), 1e-12)
})

test_that("cumhaz and survival are exp(eta) times the baseline, at own times or at 'times'", {
    s <- small_fit("efron")
    bh <- baseline_hazard(s$fit)
    hr <- predict(s$fit, type = "hazard_ratio")
    own <- predict(s$fit, type = "cumhaz")
    expect_lt(rel_error(own, hr * baseline_at(bh, s$data$group, s$data$time)), 1e-13)
    times <- c(0, 1, 2.5, 9, 34, 50)
    H <- predict(s$fit, type = "cumhaz", times = times)
    expect_identical(dim(H), c(nrow(s$data), length(times)))
    expect_identical(colnames(H), as.character(times))
    for (k in seq_along(times))
        expect_lt(rel_error(H[, k], hr * baseline_at(bh, s$data$group, times[k])), 1e-13)
    expect_identical(predict(s$fit, type = "survival", times = times), exp(-H))
    # Centring leaves the absolute predictions alone.
    expect_identical(predict(s$fit, type = "cumhaz", times = times, centered = TRUE), H)
})

test_that("newdata holding the fitted rows gives the fitted rows' predictions", {
    for (ties in c("breslow", "efron")) {
        s <- small_fit(ties)
        nd <- data.frame(s$x, strata = s$data$group, offset = s$offset, time = s$data$time)
        for (type in c("link", "hazard_ratio", "cumhaz", "survival")) {
            a <- predict(s$fit, type = type, se.fit = TRUE)
            b <- predict(s$fit, nd, type = type, se.fit = TRUE)
            expect_lt(rel_error(unname(b$fit), a$fit), 1e-13, label = paste(ties, type))
            expect_lt(rel_error(unname(b$se.fit), a$se.fit), 1e-12, label = paste(ties, type))
        }
        a <- predict(s$fit, type = "survival", times = c(3, 8))
        b <- predict(s$fit, as.matrix(nd), type = "survival", times = c(3, 8))
        expect_lt(rel_error(unname(b), unname(a)), 1e-13)
        # Expected events: the same, except that under Efron a fitted event
        # of a tied group is exposed only to its tied share of the increment.
        a <- predict(s$fit, type = "expected_events")
        b <- unname(predict(s$fit, nd, type = "expected_events"))
        tied <- ave(s$data$status, s$data$group, s$data$time, FUN = sum) > 1 &
            s$data$status == 1
        expect_lt(rel_error(b[!tied], a[!tied]), 1e-13)
        if (ties == "breslow") expect_lt(rel_error(b, a), 1e-13)
        else expect_true(all(b[tied] > a[tied]))
    }
})

test_that("rows with missing values follow na.action; names follow newdata's rows", {
    s <- small_fit("breslow", offset = FALSE)
    nd <- data.frame(a = c(0.5, NA, -1, 2), b = c(1, 0, NA, 0), strata = c(1, 2, 3, NA),
                     row.names = c("w", "x", "y", "z"))
    passed <- predict(s$fit, nd)
    expect_identical(names(passed), c("w", "x", "y", "z"))
    expect_identical(is.na(passed), c(w = FALSE, x = TRUE, y = TRUE, z = FALSE))
    S <- predict(s$fit, nd, type = "survival", times = c(2, 5))
    expect_identical(unname(is.na(S[, 1])), c(FALSE, TRUE, TRUE, TRUE))
    omitted <- predict(s$fit, nd, type = "survival", times = c(2, 5), na.action = stats::na.omit)
    expect_identical(rownames(omitted), "w")
    expect_identical(omitted["w", ], S["w", ])
    # A linear predictor needs no stratum.
    expect_identical(predict(s$fit, nd[c("a", "b")]), passed)
    excluded <- predict(s$fit, nd, type = "survival", times = c(2, 5), se.fit = TRUE,
                        na.action = "na.exclude")
    expect_identical(dim(excluded$fit), c(4L, 2L))
    expect_identical(excluded$fit, S)
    expect_identical(unname(is.na(excluded$se.fit[, 2])), c(FALSE, TRUE, TRUE, TRUE))
})

# The delta-method standard error of the predicted cumulative hazard against
# the spread of the estimates over data simulated from a known model
# (seeded): exponential event times, uniform censoring, times rounded to a
# quarter so that events tie. For each of two profiles (near the covariate
# means, where the variance of the baseline dominates, and far out, where the
# coefficients' part dominates) and two times, the mean standard error must
# lie within 10% of the standard deviation of the 600 estimates. Leaving out
# the covariance of the baseline with the coefficients makes the standard
# error 12-27% too large here, and leaving out the baseline's own variance
# term makes it 20-60% too small.
test_that("delta-method standard errors match the spread of estimates in simulated data", {
    set.seed(20240613)
    n <- 300
    x <- cbind(a = stats::rnorm(n), b = stats::rbinom(n, 1, 0.4))
    beta <- c(0.6, -0.8)
    nd <- data.frame(a = c(0, 1.8), b = c(0.4, 0))
    times <- c(2, 6)
    for (ties in c("breslow", "efron")) {
        draws <- replicate(600, {
            t_event <- stats::rexp(n, 0.1 * exp(drop(x %*% beta)))
            t_censor <- stats::runif(n, 0, 15)
            time <- ceiling(4 * pmin(t_event, t_censor)) / 4
            status <- as.integer(t_event <= t_censor)
            fit <- ph_fit(time, status, x, ties = ties)
            p <- predict(fit, nd, type = "cumhaz", times = times, se.fit = TRUE)
            c(p$fit, p$se.fit)
        })
        spread <- apply(draws[1:4, ], 1L, stats::sd)
        se <- rowMeans(draws[5:8, ])
        expect_true(all(abs(se / spread - 1) < 0.1),
                    label = sprintf("%s: se / sd = %s", ties,
                                    paste(format(se / spread, digits = 3), collapse = ", ")))
    }
})

test_that("bad requests are refused with errors that name the problem", {
    s <- small_fit("efron")
    nd <- data.frame(a = 1, b = 0, strata = 2, offset = 0, time = 4)
    old <- options(quillon.max_cells = 50)
    on.exit(options(old))
    cases <- list(
        list(quote(predict(fit, type = "risk")), "'type' must be one of"),
        list(quote(predict(fit, type = "survival", times = c(1, -2))), "non-negative"),
        list(quote(predict(fit, type = "cumhaz", times = c(1, NA))), "missing values"),
        list(quote(predict(fit, type = "cumhaz", times = Inf)), "finite"),
        list(quote(predict(fit, type = "cumhaz", times = "5")), "numeric vector"),
        list(quote(predict(fit, times = 5)), "applies to type"),
        list(quote(predict(fit, type = "expected_events", se.fit = TRUE)), "not available"),
        list(quote(predict(fit, se.fit = NA)), "'se.fit' must be TRUE or FALSE"),
        list(quote(predict(fit, centered = "yes")), "'centered' must be TRUE or FALSE"),
        list(quote(predict(fit, type = "survival", times = 1:3)), "fewer 'times'"),
        list(quote(predict(fit, nd["a"])), "lacks the design column 'b'"),
        list(quote(predict(fit, nd[c("a", "b", "offset")], type = "cumhaz", times = 2)),
             "needs a 'strata' column"),
        list(quote(predict(fit, transform(nd, strata = 7))), "has not seen: '7'"),
        list(quote(predict(fit, transform(nd, b = "0"))), "column 'b' of 'newdata' must be numeric"),
        list(quote(predict(fit, nd[c("a", "b", "strata")])), "needs an 'offset' column"),
        list(quote(predict(fit, nd[-5], type = "expected_events")), "needs a 'time' column"),
        list(quote(predict(fit, transform(nd, time = -1), type = "cumhaz")), "non-negative"),
        list(quote(predict(fit, list(a = 1))), "data frame or a numeric matrix"),
        list(quote(baseline_hazard(list())), "fitted by ph_fit"),
        list(quote(baseline_hazard(fit, centered = NA)), "'centered' must be TRUE or FALSE"),
        list(quote(survival_curves(fit, nd, conf.level = 1)), "'conf.level'"),
        list(quote(survival_curves(fit, nd, times = c(2, NA))), "missing values"),
        list(quote(survival_curves(fit, nd[rep(1, 30), ])), "ask for fewer 'times'")
    )
    for (case in cases) {
        expect_error(eval(case[[1]], list(fit = s$fit, nd = nd)), case[[2]],
                     info = deparse(case[[1]]))
    }
})

test_that("new data of a formula fit: a new level, a missing column, bad times, too much", {
    fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi, strata = ~ race)
    nd <- rossi[c(1, 4, 9), ]
    old <- options(quillon.max_cells = 50)
    on.exit(options(old))
    level <- transform(nd, fin = factor(c("no", "maybe", "yes")))
    no_age <- nd[setdiff(names(nd), "age")]
    no_race <- nd[setdiff(names(nd), "race")]
    cases <- list(
        list(quote(predict(fit, level)), "factor fin has new levels maybe"),
        list(quote(predict(fit, level, type = "survival", times = 10)),
             "factor fin has new levels maybe"),
        list(quote(survival_curves(fit, level)), "factor fin has new levels maybe"),
        list(quote(concordance_index(fit, level)), "factor fin has new levels maybe"),
        list(quote(predict(fit, no_age)), "'newdata' lacks the variable 'age'"),
        list(quote(survival_curves(fit, no_age)), "'newdata' lacks the variable 'age'"),
        list(quote(concordance_index(fit, no_age)), "'newdata' lacks the variable 'age'"),
        list(quote(predict(fit, no_race, type = "cumhaz", times = 10)),
             "'newdata' lacks the stratum variable 'race'"),
        list(quote(predict(fit, transform(nd, race = "martian"))),
             "a stratum that the fit has not seen: 'martian'"),
        list(quote(predict(fit, nd[setdiff(names(nd), "week")], type = "expected_events")),
             "it lacks the variable 'week'"),
        list(quote(predict(fit, nd, type = "survival", times = c(10, -1))), "non-negative"),
        list(quote(predict(fit, nd, type = "cumhaz", times = c(NA, 10))), "missing values"),
        list(quote(survival_curves(fit, nd, times = c(5, -5))), "non-negative"),
        list(quote(survival_curves(fit, nd, times = NA_real_)), "missing values"),
        list(quote(predict(fit, transform(nd, week = -week), type = "cumhaz")),
             "non-negative"),
        list(quote(predict(fit, nd, type = "survival", times = 1:20)),
             "3 rows x 20 times = 60 cells is more than the limit of 50"),
        list(quote(survival_curves(fit, nd)), "ask for fewer 'times'")
    )
    for (case in cases)
        expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse(case[[1]]))
    # The limit is the one request: 3 rows at 16 times fit within 50 cells.
    expect_identical(dim(predict(fit, nd, type = "survival", times = 1:16)), c(3L, 16L))
})
