# The computations after real fits of counting-process data, made by
# ph_fit(..., entry = ) and cbind(start, stop, status) ~ ...: the fitted
# coefficients are the optimum of the intervals, so these checks also tie
# the fitter and the passes after it together.
#
# - the split identity: every row of the bundled data cut into pieces and
#   fitted as intervals with cluster = the original row gives the unsplit
#   fit's baseline, residuals (added up by row), robust variance, test of
#   proportional hazards, concordance index and predictions;
# - delayed entry against the literal risk sets at the fitted optimum, where
#   the weighted score residuals add up to 0;
# - statsmodels' PHReg with entry (tools/reference/statsmodels_entry.py):
#   its coefficients, covariance and robust standard errors from quillon's
#   own fit.

# Every row of d cut into 1 to 3 pieces at whole weeks (event times: the
# piece that starts there is not at risk then) and between them; the event
# on the last piece, the row's columns on every piece.
cut_rows <- function(d, seed) {
    set.seed(seed)
    pieces <- lapply(seq_len(nrow(d)), function(i) {
        w <- d$week[i]
        candidates <- c(seq_len(w - 1), w * c(0.3, 0.55, 0.8))
        k <- sample(0:2, 1)
        cuts <- sort(unique(candidates[sample.int(length(candidates), k)]))
        data.frame(row = i, start = c(0, cuts), stop = c(cuts, w),
                   event = c(rep(0L, length(cuts)), d$arrest[i]))
    })
    p <- do.call(rbind, pieces)
    cbind(p, d[p$row, setdiff(names(d), c("week", "arrest")), drop = FALSE])
}

by_row <- function(v, row) {
    s <- rowsum(as.matrix(v), row, reorder = TRUE)
    if (is.matrix(v)) unname(s) else unname(drop(s))
}

test_that("fits of rows cut into pieces give the unsplit fit's results after the fit", {
    d <- read_rossi()
    d$id <- seq_len(nrow(d))
    set.seed(3)
    d$w <- sample(1:3, nrow(d), replace = TRUE)
    d$off <- round(rnorm(nrow(d), sd = 0.3), 2)
    s <- cut_rows(d, 5)
    expect_gt(nrow(s), 1.6 * nrow(d))
    expect_true(any(s$start %in% d$week[d$arrest == 1]))
    model <- ~ fin + age + prio + mar
    nd <- d[c(3, 50, 200, 431), ]
    cases <- list(list(strata = ~ race, weighted = FALSE),
                  list(strata = NULL, weighted = TRUE))
    for (ties in c("efron", "breslow")) {
        for (case in cases) {
            label <- paste(ties, if (case$weighted) "weights, offset" else "strata")
            fit_of <- function(response, data, cluster) {
                args <- list(update(model, response), data = data, strata = case$strata,
                             ties = ties, cluster = cluster, conv_tol = 1e-12)
                if (case$weighted) {
                    args$weights <- quote(w)
                    args$offset <- quote(off)
                }
                do.call(ph_fit, args)
            }
            whole <- fit_of(cbind(week, arrest) ~ ., d, ~ id)
            pieces <- fit_of(cbind(start, stop, event) ~ ., s, ~ row)
            expect_true(pieces$robust)
            expect_equal(coef(pieces), coef(whole), tolerance = 1e-12, label = label)
            # Robust by default with a cluster: the rows are the units.
            expect_equal(vcov(pieces), vcov(whole), tolerance = 1e-11, label = label)
            expect_equal(baseline_hazard(pieces), baseline_hazard(whole), tolerance = 1e-11,
                         label = label)
            for (type in c("martingale", "score", "dfbeta"))
                expect_equal(by_row(residuals(pieces, type), s$row),
                             unname(residuals(whole, type)), tolerance = 1e-11,
                             label = paste(label, type))
            for (type in c("schoenfeld", "scaled_schoenfeld"))
                expect_equal(residuals(pieces, type), residuals(whole, type), tolerance = 1e-11,
                             label = paste(label, type))
            expect_equal(by_row(predict(pieces, type = "expected_events"), s$row),
                         unname(predict(whole, type = "expected_events")), tolerance = 1e-11,
                         label = label)
            for (transform in c("km", "rank", "identity", "log"))
                for (exact in c(TRUE, FALSE))
                    expect_equal(ph_test(pieces, transform, exact)$chisq,
                                 ph_test(whole, transform, exact)$chisq, tolerance = 1e-10,
                                 label = paste(label, transform, exact))
            # Each event meets one piece of every other row at risk, and
            # the standard error takes the rows (the clusters) as units.
            expect_equal(unlist(concordance_index(pieces)[1:6]),
                         unlist(concordance_index(whole)[1:6]), tolerance = 1e-12, label = label)
            for (type in c("cumhaz", "survival"))
                expect_equal(predict(pieces, nd, type = type, times = c(3, 20.5, 52),
                                     se.fit = TRUE),
                             predict(whole, nd, type = type, times = c(3, 20.5, 52),
                                     se.fit = TRUE),
                             tolerance = 1e-11, label = paste(label, type))
            columns <- c("time", "surv", "std.err", "lower", "upper")
            expect_equal(survival_curves(pieces, nd)[columns],
                         survival_curves(whole, nd)[columns], tolerance = 1e-11, label = label)

            # The matrix interface with entry = fits and reads the same rows.
            x <- model.matrix(model, s)[, -1L]
            matrix_fit <- ph_fit(s$stop, s$event, x, entry = s$start,
                                 strata = if (!case$weighted) s$race,
                                 weights = if (case$weighted) s$w,
                                 offset = if (case$weighted) s$off, ties = ties,
                                 cluster = s$row, conv_tol = 1e-12)
            expect_identical(unname(vcov(matrix_fit)), unname(vcov(pieces)), label = label)
            for (type in c("martingale", "score", "schoenfeld"))
                expect_identical(unname(residuals(matrix_fit, type)),
                                 unname(residuals(pieces, type)), label = paste(label, type))
        }
    }
})

test_that("new rows of a formula fit with cbind(start, stop, status) bring their start times", {
    d <- read_rossi()
    s <- cut_rows(d, 8)
    fit <- ph_fit(cbind(start, stop, event) ~ fin + age + prio, data = s, strata = ~ race,
                  ties = "breslow")
    # The fitted rows as new data: each row's hazard over its own interval
    # (Breslow's: a new row takes no tied share) and the same pairs.
    expect_equal(predict(fit, s, type = "expected_events"),
                 predict(fit, type = "expected_events"), tolerance = 1e-13, ignore_attr = TRUE)
    expect_equal(unlist(concordance_index(fit, s[nrow(s):1, ])[1:6]),
                 unlist(concordance_index(fit)[1:6]), tolerance = 1e-13)
    late <- s[1:4, ]
    late$start[2] <- late$stop[2]
    expect_error(predict(fit, late, type = "expected_events"), "1 row")
})

# The delayed entry of delayed_entry_data() (helper-entry.R), fitted with
# entry =.
delayed_fit <- function(d, ties, ...) {
    ph_fit(d$time, d$status, d$x, entry = d$entry, strata = d$strata, weights = d$weights,
           offset = d$offset, ties = ties, conv_tol = 1e-12, ...)
}

test_that("a fit with delayed entry: its results after the fit are those of the literal risk sets", {
    d <- delayed_entry_data(160, 23)
    for (ties in c("efron", "breslow")) {
        fit <- delayed_fit(d, ties, cluster = d$cluster)
        expect_true(fit$converged)
        beta <- coef(fit)
        oracle <- literal_residuals(d$time, d$status, d$x, beta, d$weights, d$offset, d$strata,
                                    ties, entry = d$entry)
        # At the optimum of the intervals the weighted score residuals
        # (taken over the rows at risk) add up to 0.
        expect_lt(max(abs(colSums(d$weights * oracle$score))), 1e-9)
        hazard <- oracle$hazard[order(match(oracle$hazard$stratum, fit$strata_levels),
                                      oracle$hazard$time), ]
        expect_equal(baseline_hazard(fit)$hazard, hazard$hazard, tolerance = 1e-12)
        expect_equal(residuals(fit, "martingale"), oracle$martingale, tolerance = 1e-12)
        expect_equal(unname(residuals(fit, "score")), oracle$score, tolerance = 1e-12)
        events <- d$status == 1 & d$weights > 0
        schoenfeld <- residuals(fit, "schoenfeld")
        attributes(schoenfeld) <- list(dim = dim(schoenfeld))
        expect_equal(schoenfeld, oracle$schoenfeld[events, ], tolerance = 1e-12)
        # The robust variance that the fit keeps: V (sum over clusters of
        # L L') V, L the clusters' sums of weighted score residuals.
        L <- rowsum(d$weights * oracle$score, d$cluster)
        V <- vcov(fit, type = "model")
        expect_true(fit$robust)
        expect_equal(vcov(fit), V %*% crossprod(L) %*% V, tolerance = 1e-11, ignore_attr = TRUE)

        # The test of proportional hazards is the augmented model's score
        # test at this optimum.
        stratum <- match(d$strata, fit$strata_levels)
        for (transform in c("identity", "km")) {
            test <- ph_test(fit, transform)
            g <- attr(test, "g")
            want <- brute_force_ph_test(beta, d$time, d$status * (d$weights > 0), d$x,
                                        function(u) g$g[match(u, g$time)], d$weights,
                                        stratum, ties, list(1L, 2L, 1:2), entry = d$entry,
                                        offset = d$offset)
            expect_equal(test$chisq, want, tolerance = 1e-6, label = paste(ties, transform))
        }

        # Concordance: the pairs at risk together, the standard error by
        # the fit's clusters.
        want <- literal_concordance(d, drop(d$x %*% beta) + d$offset, d$cluster)
        ci <- concordance_index(fit)
        expect_equal(unlist(ci[names(want$counts)]), want$counts, tolerance = 1e-13)
        expect_equal(ci$estimate, want$estimate, tolerance = 1e-13)
        expect_equal(ci$se, want$se, tolerance = 1e-12)
    }
})

test_that("the fitter and the passes after it share one optimum", {
    # Newton's method on the score and information of the passes (with the
    # start times), from the right-censored fit of the stop times, lands on
    # the fitter's coefficients and covariance.
    d <- delayed_entry_data(120, 29)
    for (ties in c("efron", "breslow")) {
        fit <- delayed_fit(d, ties)
        stops <- ph_fit(d$time, d$status, d$x, strata = d$strata, weights = d$weights,
                        offset = d$offset, ties = ties)
        optimum <- entry_optimum(entry_fit(stops, d$entry))
        expect_equal(coef(optimum), coef(fit), tolerance = 1e-10, label = ties)
        expect_equal(optimum$var, fit$var, tolerance = 1e-9, label = ties)
        for (type in c("martingale", "score"))
            expect_equal(residuals(optimum, type), residuals(fit, type), tolerance = 1e-9,
                         label = paste(ties, type))
        expect_equal(ph_test(optimum)$chisq, ph_test(fit)$chisq, tolerance = 1e-8, label = ties)
    }
})

test_that("fits with delayed entry agree with statsmodels, robust standard errors included", {
    r <- read_rossi()
    row <- seq_len(nrow(r))
    x <- cbind(fin = (r$fin == "yes") * 1, age = r$age, prio = r$prio)
    entry <- ifelse(row %% 3 == 0, 0, pmin((7 * row) %% 13 + 0.5, r$week - 0.5))
    for (case in c("tied", "tie_free")) {
        time <- if (case == "tied") r$week else r$week + row / 1000
        for (ties in c("breslow", "efron")) {
            ref <- statsmodels_entry()[[paste(case, ties, sep = "_")]]
            label <- paste(case, ties)
            fit <- ph_fit(time, r$arrest, x, entry = entry, strata = r$race, ties = ties,
                          cluster = r$age, conv_tol = 1e-12)
            expect_equal(unname(coef(fit)), ref$coef, tolerance = 1e-9, label = label)
            expect_equal(unname(vcov(fit, type = "model")), ref$cov, tolerance = 1e-8,
                         label = label)
            expect_equal(fit$loglik[2], ref$loglik, tolerance = 1e-12, label = label)
            # statsmodels' residuals are Breslow's, so its robust standard
            # errors are compared where the tie methods agree.
            if (ties == "breslow" || case == "tie_free") {
                robust <- statsmodels_entry()[[paste(case, "breslow", sep = "_")]]
                expect_equal(unname(sqrt(diag(vcov(fit)))), robust$robust_se_age,
                             tolerance = 1e-8, label = label)
                own <- ph_fit(time, r$arrest, x, entry = entry, strata = r$race, ties = ties,
                              robust = TRUE, conv_tol = 1e-12)
                expect_equal(unname(sqrt(diag(vcov(own)))), robust$robust_se_row, tolerance = 1e-8,
                             label = label)
            }
        }
    }
})
