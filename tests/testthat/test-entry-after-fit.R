# The computations after a fit on counting-process data, where a row covers
# (entry, time] and is at risk at t when entry < t <= time: the baseline
# hazard, the predictions, the residuals, the robust variance, the test of
# proportional hazards and the concordance index.
#
# Three kinds of check. Splitting every row of right-censored data into
# pieces changes no risk set (helper-entry.R), so each quantity of the split
# fit equals the unsplit one after adding up each subject's pieces where the
# quantity adds up. Delayed entry (one row per subject, starts above 0, some
# equal to event times) against the literal risk sets of
# helper-residual-oracle.R. And statsmodels' PHReg with entry, made once by
# tools/reference/statsmodels_entry.py (helper-statsmodels-entry.R).

rossi_fit <- function(ties, strata = TRUE, weighted = FALSE) {
    r <- read_rossi()
    args <- list(time = r$week, status = r$arrest, x = r[c("fin", "age", "prio", "mar")],
                 ties = ties)
    if (strata) args$strata <- r$race
    if (weighted) {
        args$weights <- 1 + seq_len(nrow(r)) %% 3
        args$offset <- 0.3 * (r$wexp == "yes")
    }
    do.call(ph_fit, args)
}

split_cases <- list(
    list(ties = "efron", strata = TRUE, weighted = FALSE),
    list(ties = "breslow", strata = TRUE, weighted = FALSE),
    list(ties = "efron", strata = FALSE, weighted = TRUE),
    list(ties = "breslow", strata = FALSE, weighted = TRUE))

test_that("split rows give the unsplit baseline, residuals, tests and predictions", {
    for (case in split_cases) {
        fit <- do.call(rossi_fit, case)
        label <- paste(case, collapse = " ")
        sp <- split_fit(fit, seed = 3L)
        sf <- sp$fit
        subject <- sp$subject
        expect_gt(sf$n, 1.8 * fit$n)
        expect_equal(baseline_hazard(sf), baseline_hazard(fit), tolerance = 1e-12, label = label)

        for (type in c("martingale", "score", "dfbeta"))
            expect_equal(by_subject(residuals(sf, type), subject), unname(residuals(fit, type)),
                         tolerance = 1e-11, label = paste(label, type))
        # The events are the same events, in the same order, with the same
        # times and strata.
        for (type in c("schoenfeld", "scaled_schoenfeld"))
            expect_equal(residuals(sf, type), residuals(fit, type), tolerance = 1e-11,
                         label = paste(label, type))

        expect_equal(by_subject(predict(sf, type = "expected_events"), subject),
                     unname(predict(fit, type = "expected_events")), tolerance = 1e-12,
                     label = label)
        # The pieces of a subject share its linear predictor.
        expect_equal(unname(predict(sf, type = "link")),
                     unname(predict(fit, type = "link"))[subject], tolerance = 1e-13)

        for (transform in c("km", "rank", "identity", "log"))
            for (exact in c(TRUE, FALSE))
                expect_equal(ph_test(sf, transform, exact)$chisq,
                             ph_test(fit, transform, exact)$chisq, tolerance = 1e-10,
                             label = paste(label, transform, exact))
    }
})

test_that("the robust variance with cluster = the original row is the unsplit robust variance", {
    for (case in split_cases) {
        fit <- do.call(rossi_fit, case)
        sp <- split_fit(fit, seed = 5L)
        # Every unsplit row its own cluster.
        expect_equal(robust_variance(sp$fit, cluster = sp$sorted_subject), robust_variance(fit),
                     tolerance = 1e-11)
        # Clusters of several subjects.
        group <- function(u) 1L + u %% 17L
        expect_equal(robust_variance(sp$fit, cluster = group(sp$sorted_subject)),
                     robust_variance(fit, cluster = group(fit$prepared$order)),
                     tolerance = 1e-11)
        # Without clusters each piece is a unit: that is another variance.
        expect_false(isTRUE(all.equal(robust_variance(sp$fit), robust_variance(fit))))
    }
})

test_that("the concordance of split rows counts each subject's pairs once", {
    for (case in split_cases) {
        fit <- do.call(rossi_fit, case)
        sp <- split_fit(fit, seed = 7L)
        unsplit <- unlist(concordance_index(fit)[1:6])
        split <- sp$fit
        # An event is compared with the one piece of each other subject that
        # is at risk at its time, so the pairs are the same; the standard
        # error takes the subjects as units when they are the fit's clusters.
        split$prepared$cluster <- sp$sorted_subject
        expect_equal(unlist(concordance_index(split)[1:6]), unsplit, tolerance = 1e-12)
        split$prepared$cluster <- NULL
        by_piece <- unlist(concordance_index(split)[1:6])
        expect_equal(by_piece[-2L], unsplit[-2L], tolerance = 1e-12)
    }
})

test_that("predictions for new rows and survival curves of a split fit are the unsplit ones", {
    fit <- rossi_fit("efron")
    sp <- split_fit(fit, seed = 9L)
    nd <- data.frame(finyes = c(0, 1), age = c(20, 35), prio = c(5, 0), marmarried = c(0, 1),
                     strata = c("black", "other"))
    for (type in c("cumhaz", "survival"))
        expect_equal(predict(sp$fit, nd, type = type, times = c(3, 20.5, 52), se.fit = TRUE),
                     predict(fit, nd, type = type, times = c(3, 20.5, 52), se.fit = TRUE),
                     tolerance = 1e-11)
    a <- survival_curves(sp$fit, nd)
    b <- survival_curves(fit, nd)
    expect_equal(a[c("time", "surv", "std.err", "lower", "upper")],
                 b[c("time", "surv", "std.err", "lower", "upper")], tolerance = 1e-11)
    # Expected events over a new row's own interval: H0(time) - H0(entry).
    nd$time <- c(30, 45)
    nd$entry <- c(10.5, 20)
    plain <- nd[names(nd) != "entry"]
    whole <- predict(fit, plain, type = "cumhaz")
    start <- predict(fit, transform(plain, time = nd$entry), type = "cumhaz")
    expect_equal(predict(sp$fit, nd, type = "expected_events"), whole - start,
                 tolerance = 1e-13)
    nd$entry[2L] <- 45
    expect_error(predict(sp$fit, nd, type = "expected_events"),
                 "start times of 'newdata' must be below its times; 1 row is not")
})

# A fit of the stop times, with the start times laid in, at coefficients
# that are not the optimum of the delayed-entry data (every identity below
# holds at any coefficients).
delayed_entry_fit <- function(d, ties) {
    fit <- ph_fit(d$time, d$status, d$x, strata = d$strata, weights = d$weights,
                  offset = d$offset, ties = ties)
    entry_fit(fit, d$entry)
}

test_that("delayed entry: every pass agrees with the literal risk sets", {
    d <- delayed_entry_data(160, 11)
    for (ties in c("efron", "breslow")) {
        fit <- delayed_entry_fit(d, ties)
        beta <- coef(fit)
        oracle <- literal_residuals(d$time, d$status, d$x, beta, d$weights, d$offset, d$strata,
                                    ties, entry = d$entry)
        base <- baseline_hazard(fit)
        hazard <- oracle$hazard[order(match(oracle$hazard$stratum, fit$strata_levels),
                                      oracle$hazard$time), ]
        expect_equal(base$time, hazard$time)
        expect_equal(base$hazard, hazard$hazard, tolerance = 1e-12)
        expect_equal(residuals(fit, "martingale"), oracle$martingale, tolerance = 1e-12)
        M <- oracle$martingale
        expect_equal(residuals(fit, "deviance"),
                     sign(M) * sqrt(-2 * (M + ifelse(d$status == 1, log(d$status - M), 0))),
                     tolerance = 1e-12)
        expect_equal(unname(residuals(fit, "score")), oracle$score, tolerance = 1e-12)
        # Schoenfeld residuals are those of the events of positive weight.
        events <- d$status == 1 & d$weights > 0
        schoenfeld <- residuals(fit, "schoenfeld")
        attributes(schoenfeld) <- list(dim = dim(schoenfeld))
        expect_equal(schoenfeld, oracle$schoenfeld[events, ], tolerance = 1e-12)
        expect_equal(predict(fit, type = "expected_events"), d$status - M, tolerance = 1e-12)
        for (s in unique(d$strata)) {
            rows <- d$strata == s
            expect_equal(sum(d$weights[rows] * M[rows]), 0, tolerance = 1e-12)
        }

        cluster <- rep(1:40, 4)
        L <- rowsum(d$weights * oracle$score, cluster)
        V <- fit$var
        expect_equal(robust_variance(fit, cluster = cluster[fit$prepared$order]),
                     V %*% crossprod(L) %*% V, tolerance = 1e-11, ignore_attr = TRUE)
    }
})

test_that("delayed entry: the proportional-hazards test is the augmented model's score test", {
    d <- delayed_entry_data(120, 13)
    for (ties in c("efron", "breslow")) {
        # The test is a score test at the optimum.
        fit <- entry_optimum(delayed_entry_fit(d, ties))
        stratum <- match(d$strata, fit$strata_levels)
        for (transform in c("identity", "log", "km")) {
            test <- ph_test(fit, transform)
            g <- attr(test, "g")
            g_of_time <- function(u) g$g[match(u, g$time)]
            # An event of weight 0 is no member of its tied group.
            status <- d$status * (d$weights > 0)
            want <- brute_force_ph_test(coef(fit), d$time, status, d$x, g_of_time, d$weights,
                                        stratum, ties, list(1L, 2L, 1:2), entry = d$entry,
                                        offset = d$offset)
            expect_equal(test$chisq, want, tolerance = 1e-6, label = paste(ties, transform))
        }
        # The pooled Kaplan-Meier estimate, left-continuous, with the rows at
        # risk at t those with entry < t <= time.
        g <- attr(ph_test(fit, "km"), "g")
        survival <- 1
        for (k in seq_along(g$time)) {
            u <- g$time[k]
            expect_equal(g$g[k], 1 - survival, tolerance = 1e-14)
            at_risk <- sum(d$weights[d$entry < u & d$time >= u])
            dead <- sum(d$weights[d$time == u & d$status == 1])
            survival <- survival * (1 - dead / at_risk)
        }
    }
})

test_that("delayed entry: the concordance index counts the pairs at risk together", {
    d <- delayed_entry_data(150, 17)
    d$x[, "a"] <- round(d$x[, "a"])  # pairs tied in eta
    fit <- delayed_entry_fit(d, "efron")
    eta <- drop(d$x %*% coef(fit)) + d$offset
    n <- length(eta)
    want <- literal_concordance(d, eta)
    ci <- concordance_index(fit)
    expect_equal(unlist(ci[c("concordant", "discordant", "tied")]), want$counts,
                 tolerance = 1e-13)
    expect_equal(ci$estimate, want$estimate, tolerance = 1e-13)
    expect_equal(ci$se, want$se, tolerance = 1e-12)
    # The same rows given as newdata, in another order, with their starts.
    nd <- data.frame(time = d$time, status = d$status, d$x, weights = d$weights,
                     offset = d$offset, strata = d$strata, entry = d$entry)[n:1, ]
    expect_equal(unlist(concordance_index(fit, nd)[1:6]), unlist(ci[1:6]), tolerance = 1e-13)
})

# statsmodels with delayed entry: coefficients and covariance from its fit,
# the rest computed by quillon at those coefficients.
statsmodels_entry_fit <- function(case, ties) {
    ref <- statsmodels_entry()[[paste(case, "breslow", sep = "_")]]
    r <- read_rossi()
    row <- seq_len(nrow(r))
    x <- cbind(fin = (r$fin == "yes") * 1, age = r$age, prio = r$prio)
    time <- if (case == "tied") r$week else r$week + row / 1000
    entry <- ifelse(row %% 3 == 0, 0, pmin((7 * row) %% 13 + 0.5, r$week - 0.5))
    fit <- ph_fit(time, r$arrest, x, strata = r$race, ties = ties)
    list(fit = entry_fit(fit, entry, ref$coef, ref$cov), ref = ref, age = r$age)
}

test_that("with delayed entry the baseline, residuals and robust SEs agree with statsmodels", {
    # statsmodels' residuals are Breslow's: the Efron fit is compared on data
    # without tied times, where the two methods agree.
    cases <- list(list("tied", "breslow"), list("tie_free", "breslow"),
                  list("tie_free", "efron"))
    for (case in cases) {
        s <- do.call(statsmodels_entry_fit, case)
        fit <- s$fit
        ref <- s$ref
        label <- paste(case, collapse = " ")
        base <- baseline_hazard(fit)
        expect_equal(base$time, ref$base_time, label = label)
        expect_equal(base$stratum, c("other", "black")[ref$base_stratum + 1], label = label)
        expect_equal(base$cumhaz, ref$base_cumhaz, tolerance = 1e-11, label = label)
        expect_equal(unname(residuals(fit, "score")), ref$score, tolerance = 1e-11, label = label)
        schoenfeld <- residuals(fit, "schoenfeld")
        attributes(schoenfeld) <- list(dim = dim(schoenfeld))
        expect_equal(schoenfeld, ref$schoenfeld, tolerance = 1e-11, label = label)
        age <- match(s$age, sort(unique(s$age)))
        expect_equal(sqrt(diag(robust_variance(fit, cluster = age[fit$prepared$order]))),
                     ref$robust_se_age, tolerance = 1e-10, ignore_attr = TRUE, label = label)
        expect_equal(sqrt(diag(robust_variance(fit))), ref$robust_se_row, tolerance = 1e-10,
                     ignore_attr = TRUE, label = label)
        # The information with entry, from the test's pass, inverts to
        # statsmodels' covariance.
        sums <- native_ph_test(fit$prepared, 0L, 1:3, TRUE, 1e-9)
        information <- sums$i_beta * tcrossprod(fit$prepared$scale)
        expect_equal(solve(information), ref$cov, tolerance = 1e-10, label = label)
    }
})
