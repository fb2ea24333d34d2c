# survival_curves() and the methods of its "ph_curves" objects.

curves_fit <- function() {
    r <- read_rossi()
    ph_fit(r$week, r$arrest, r[c("fin", "age", "prio")], strata = r$race)
}

profiles <- function() {
    data.frame(finyes = c(0, 1, 1), age = c(20, 40, 30), prio = c(8, 0, 2),
               strata = c("black", "other", "black"), row.names = c("young", "older", "mid"))
}

test_that("curves are predict()'s survival with bands from the log cumulative hazard", {
    fit <- curves_fit()
    nd <- profiles()
    cv <- survival_curves(fit, nd, conf.level = 0.9)
    expect_s3_class(cv, "ph_curves")
    bh <- baseline_hazard(fit)
    expect_identical(cv$time, sort(unique(bh$time)))
    expect_identical(cv$curve, c("young", "older", "mid"))
    expect_identical(cv$stratum, c("black", "other", "black"))
    p <- predict(fit, nd, type = "survival", times = cv$time, se.fit = TRUE)
    expect_identical(unname(cv$surv), unname(p$fit))
    expect_identical(unname(cv$std.err), unname(p$se.fit))
    H <- predict(fit, nd, type = "cumhaz", times = cv$time, se.fit = TRUE)
    w <- stats::qnorm(0.95) * H$se.fit / H$fit
    w[H$fit == 0] <- 0   # before a stratum's first event: S = 1, and so are its limits
    expect_lt(rel_error(unname(cv$lower), unname(exp(-H$fit * exp(w)))), 1e-12)
    expect_lt(rel_error(unname(cv$upper), unname(exp(-H$fit * exp(-w)))), 1e-12)
    expect_true(all(cv$lower >= 0 & cv$lower <= cv$surv & cv$surv <= cv$upper & cv$upper <= 1))
    # A higher level widens the band.
    wide <- survival_curves(fit, nd, conf.level = 0.99)
    expect_true(all(wide$lower <= cv$lower & wide$upper >= cv$upper))
    # Given times are sorted and made distinct.
    expect_identical(survival_curves(fit, nd, times = c(30, 10, 30))$time, c(10, 30))
})

test_that("without newdata there is one curve per stratum at the column means", {
    fit <- curves_fit()
    cv <- survival_curves(fit)
    expect_identical(cv$stratum, fit$strata_levels)
    centred <- baseline_hazard(fit, centered = TRUE)
    for (k in seq_along(cv$stratum)) {
        b <- centred[centred$stratum == cv$stratum[k], ]
        at <- match(b$time, cv$time)
        expect_lt(rel_error(cv$surv[k, at], exp(-b$cumhaz)), 1e-12)
    }
})

test_that("as.data.frame gives one row per curve and time, curve by curve", {
    cv <- survival_curves(curves_fit(), profiles(), times = c(5, 20, 52))
    long <- as.data.frame(cv)
    expect_identical(names(long), c("curve", "stratum", "time", "survival", "std.err",
                                    "lower", "upper"))
    expect_identical(nrow(long), 9L)
    expect_identical(long$curve, rep(c("young", "older", "mid"), each = 3))
    expect_identical(long$time, rep(c(5, 20, 52), 3))
    expect_identical(long$survival, as.vector(t(cv$surv)))
    expect_identical(long$upper[long$curve == "mid"], unname(cv$upper[3, ]))
})

test_that("quantiles are the first times at which the curve and its bands reach 1 - p", {
    fit <- curves_fit()
    cv <- survival_curves(fit, profiles())
    q <- quantile(cv, probs = c(0.1, 0.3))
    expect_identical(names(q), c("curve", "stratum", "probability", "quantile", "lower", "upper"))
    first <- function(s, p) {
        hit <- which(s <= 1 - p)
        if (length(hit)) cv$time[hit[1]] else NA_real_
    }
    for (k in seq_len(nrow(q))) {
        i <- match(q$curve[k], cv$curve)
        p <- q$probability[k]
        expect_identical(q$quantile[k], first(cv$surv[i, ], p))
        expect_identical(q$lower[k], first(cv$lower[i, ], p))
        expect_identical(q$upper[k], first(cv$upper[i, ], p))
    }
    # The lower band falls first.
    ok <- !is.na(q$lower) & !is.na(q$quantile)
    expect_true(any(ok))
    expect_true(all(q$lower[ok] <= q$quantile[ok]))
    # Curves that never fall to one half have no median.
    m <- median(cv)
    expect_identical(names(m), c("curve", "stratum", "median", "lower", "upper"))
    expect_identical(m$median, quantile(cv, 0.5)$quantile)
    expect_error(quantile(cv, 1.5), "'probs'")
    expect_output(print(cv), "3 curves at 49 times, 95% bands")
})

test_that("curves plot on png and pdf devices", {
    fit <- curves_fit()
    cv <- survival_curves(fit, profiles())
    for (device in c("png", "pdf")) {
        if (device == "png" && !capabilities("png")) next
        path <- tempfile(fileext = paste0(".", device))
        if (device == "png") grDevices::png(path) else grDevices::pdf(path)
        expect_invisible(plot(cv, main = "Profiles"))
        plot(survival_curves(fit), conf.int = FALSE, legend = FALSE)
        grDevices::dev.off()
        expect_gt(file.size(path), 1000)
        unlink(path)
    }
    nd <- profiles()
    nd$age <- NA
    expect_error(plot(survival_curves(fit, nd)), "no curve to plot")
})

test_that("curves of a formula fit, from rows of the data, plot on png and pdf devices", {
    fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi, strata = ~ race)
    nd <- rossi[c(1, 3), ]
    nd$fin <- factor(c("no", "yes"), levels = levels(rossi$fin))
    nd$age <- c(19, 35)
    nd$prio <- c(10, 0)
    rownames(nd) <- c("young", "older")
    cv <- survival_curves(fit, nd)
    expect_identical(cv$curve, c("young", "older"))
    expect_identical(cv$stratum, as.character(nd$race))
    # the same curves as the matrix fit's on the same design
    design <- data.frame(finyes = c(0, 1), age = c(19, 35), prio = c(10, 0),
                         strata = as.character(nd$race))
    by_matrix <- survival_curves(curves_fit(), design)
    expect_equal(cv$surv, by_matrix$surv, tolerance = 1e-12, ignore_attr = TRUE)
    expect_equal(cv$lower, by_matrix$lower, tolerance = 1e-12, ignore_attr = TRUE)
    for (device in c("png", "pdf")) {
        if (device == "png" && !capabilities("png")) next
        path <- tempfile(fileext = paste0(".", device))
        if (device == "png") grDevices::png(path, width = 700, height = 500) else grDevices::pdf(path)
        expect_invisible(plot(cv, main = "Two profiles"))
        grDevices::dev.off()
        expect_gt(file.size(path), 1000)
        unlink(path)
    }
})
