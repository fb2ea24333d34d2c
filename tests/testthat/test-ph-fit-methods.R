# The methods keep the promises of R's generics.

rossi_fit <- function(...) {
    d <- ph_rossi()
    ph_fit(d$time, d$status, d$x, ...)
}

test_that("coef, vcov, nobs and logLik return what the generics promise", {
    fit <- rossi_fit()
    names <- colnames(ph_rossi()$x)
    expect_identical(names(coef(fit)), names)
    v <- vcov(fit)
    expect_identical(dimnames(v), list(names, names))
    expect_true(isSymmetric(v))
    expect_identical(v, t(v))
    expect_true(all(eigen(v, symmetric = TRUE, only.values = TRUE)$values > 0))
    expect_identical(nobs(fit), 432L)
    ll <- logLik(fit)
    expect_s3_class(ll, "logLik")
    expect_identical(as.numeric(ll), fit$loglik[2])
    expect_identical(attr(ll, "df"), 7L)
    expect_identical(attr(ll, "nobs"), 432L)
    expect_equal(AIC(fit), -2 * fit$loglik[2] + 2 * 7)
    expect_equal(BIC(fit), -2 * fit$loglik[2] + log(432) * 7)
})

test_that("df.residual is Inf, so that t-or-z tools take the normal tests summary gives", {
    formula_fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
    for (fit in list(rossi_fit(), formula_fit)) {
        expect_identical(df.residual(fit), Inf)
        # A t test on df.residual() degrees of freedom, as such tools form
        # it, is the normal test of the coefficient table.
        table <- summary(fit)$coefficients
        expect_equal(2 * stats::pt(-abs(table[, "z"]), df.residual(fit)), table[, "Pr(>|z|)"],
                     tolerance = 1e-15)
        limits <- coef(fit) + stats::qt(0.975, df.residual(fit)) * sqrt(diag(vcov(fit)))
        expect_equal(limits, confint(fit)[, 2], tolerance = 1e-15)
    }
})

test_that("vcov and logLik count only the estimable coefficients of an aliased fit", {
    d <- ph_rossi()
    fit <- suppressWarnings(ph_fit(d$time, d$status, cbind(d$x, age2 = 2 * d$x[, "age"])))
    expect_identical(dim(vcov(fit)), c(8L, 8L))
    expect_true(isSymmetric(vcov(fit)))
    expect_identical(rownames(vcov(fit, complete = FALSE)), colnames(d$x))
    expect_identical(attr(logLik(fit), "df"), 7L)
})

test_that("confint gives Wald intervals with the conventional column names", {
    fit <- rossi_fit()
    ci <- confint(fit)
    expect_identical(colnames(ci), c("2.5 %", "97.5 %"))
    expect_identical(rownames(ci), names(coef(fit)))
    se <- sqrt(diag(vcov(fit)))
    expect_equal(ci[, 1], coef(fit) - qnorm(0.975) * se)
    expect_equal(ci[, 2], coef(fit) + qnorm(0.975) * se)
    # the same as R's default method for any model with coef and vcov
    expect_identical(confint(fit, level = 0.9), stats::confint.default(fit, level = 0.9))
    expect_identical(colnames(confint(fit, level = 0.9)), c("5 %", "95 %"))
    expect_identical(dimnames(confint(fit, c("age", "prio"))),
                     list(c("age", "prio"), c("2.5 %", "97.5 %")))
    expect_identical(confint(fit, 2), confint(fit, "age"))
    expect_error(confint(fit, level = 2), "'level' must be")
})

test_that("summary tabulates coef, exp(coef), se, z, p, the interval and the three tests", {
    fit <- rossi_fit()
    s <- summary(fit)
    expect_s3_class(s, "summary.ph_fit")
    expect_identical(colnames(s$coefficients),
                     c("coef", "exp(coef)", "se(coef)", "z", "Pr(>|z|)"))
    b <- coef(fit)
    se <- sqrt(diag(vcov(fit)))
    expect_identical(s$coefficients[, "coef"], b)
    expect_identical(s$coefficients[, "exp(coef)"], exp(b))
    expect_identical(s$coefficients[, "z"], b / se)
    expect_equal(s$coefficients[, "Pr(>|z|)"], 2 * pnorm(-abs(b / se)))
    expect_identical(colnames(s$conf.int),
                     c("exp(coef)", "exp(-coef)", "lower 0.95", "upper 0.95"))
    expect_equal(s$conf.int[, "lower 0.95"], exp(b - qnorm(0.975) * se))
    expect_identical(rownames(s$tests), c("likelihood ratio", "Wald", "score"))
    expect_identical(colnames(summary(fit, conf.level = 0.9)$conf.int)[3:4],
                     c("lower 0.9", "upper 0.9"))
    printed <- capture.output(print(s))
    expect_true(any(grepl("^finyes", printed)))
    expect_true(any(grepl("Likelihood ratio test += 33.27 on 7 df", printed)))
    expect_true(any(grepl("Wald test += 32.11 on 7 df", printed)))
    expect_true(any(grepl("Score test += 33.53 on 7 df", printed)))
    expect_true(any(grepl("n = 432, number of events = 114", printed)))
})

test_that("print shows the call, the coefficient table and returns the fit invisibly", {
    fit <- rossi_fit()
    printed <- capture.output(value <- withVisible(print(fit)))
    expect_false(value$visible)
    expect_identical(value$value, fit)
    expect_true(any(grepl("ph_fit(", printed, fixed = TRUE)))
    expect_true(any(grepl("^prio", printed)))
    d <- ph_rossi()
    aliased <- suppressWarnings(ph_fit(d$time, d$status, cbind(d$x, one = 1)))
    expect_true(any(grepl("^one +NA +NA +NA +NA +NA", capture.output(print(aliased)))))
})

test_that("plot draws a forest plot on a file device", {
    fit <- rossi_fit()
    for (device in c("png", "pdf")) {
        path <- tempfile(fileext = paste0(".", device))
        if (device == "png") grDevices::png(path, width = 600, height = 400)
        else grDevices::pdf(path)
        shown <- plot(fit)
        grDevices::dev.off()
        expect_gt(file.size(path), 1000)
        unlink(path)
        expect_identical(rownames(shown), names(coef(fit)))
        expect_equal(unname(shown[, 1]), unname(exp(coef(fit))))
        expect_equal(unname(shown[, 2:3]), unname(exp(confint(fit))))
    }
    # aliased and probably infinite coefficients do not stop the plot (x1
    # in units where its vanishing information stays above the pivot
    # tolerance, so that it is not taken for aliased)
    time <- 1:10
    x <- cbind(x1 = 100 * c(1, 1, 1, 1, 1, 0, 0, 0, 0, 0),
               x2 = c(0.5, -1, 2, 0.3, 1.1, -0.4, 0.9, 0.2, -1.3, 0.6))
    odd <- suppressWarnings(ph_fit(time, rep(1, 10), cbind(x, x3 = 2 * x[, 2])))
    path <- tempfile(fileext = ".png")
    grDevices::png(path)
    shown <- plot(odd)
    grDevices::dev.off()
    unlink(path)
    expect_identical(rownames(shown), c("x1", "x2"))
})

test_that("confint, summary and plot find coefficients by position, whatever the names", {
    fit <- rossi_fit()
    ci <- confint(fit)
    # names that would find the wrong row if looked up: all the same, or empty
    for (names in list(rep("same", 7), rep("", 7))) {
        odd <- fit
        names(odd$coefficients) <- names
        dimnames(odd$var) <- list(names, names)
        expect_identical(unname(confint(odd)), unname(ci))
        expect_identical(unname(confint(odd, 2:3)), unname(ci[2:3, ]))
        expect_identical(unname(confint(odd, -1)), unname(ci[-1, ]))
        expect_identical(unname(summary(odd)$conf.int), unname(summary(fit)$conf.int))
        path <- tempfile(fileext = ".png")
        grDevices::png(path)
        shown <- plot(odd)
        grDevices::dev.off()
        unlink(path)
        expect_identical(unname(shown[, 2:3]), unname(exp(ci)))
    }
    expect_identical(confint(fit, c("prio", "age")), ci[c(7, 2), ])
    expect_error(confint(fit, "nothing"), "'parm' names no coefficient: nothing")
    expect_error(confint(fit, 9), "'parm' is out of range")
})

test_that("plot works with long coefficient names on a default device", {
    d <- ph_rossi()
    long <- paste0(strrep("a very long covariate name ", 3), "(age)")
    expect_gt(nchar(long), 60)
    x <- d$x[, c("finyes", "age")]
    colnames(x)[2] <- long
    fit <- ph_fit(d$time, d$status, x)
    for (size in list(c(480, 480), c(240, 240))) {
        path <- tempfile(fileext = ".png")
        grDevices::png(path, width = size[1], height = size[2])
        shown <- plot(fit)
        grDevices::dev.off()
        expect_gt(file.size(path), 500)
        unlink(path)
        expect_identical(rownames(shown), c("finyes", long))
    }
})
