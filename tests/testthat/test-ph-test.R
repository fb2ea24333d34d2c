# The score test of proportional hazards: the exact statistic against the
# augmented model by brute force, the approximation against its formula,
# power and size on simulated data, invariances, printing and plotting.

ph_data <- function(seed, n = 80) {
    set.seed(seed)
    list(time = sample(1:15, n, replace = TRUE), status = rbinom(n, 1, 0.75),
         x = data.frame(a = rnorm(n), f = factor(sample(c("p", "q", "r"), n, replace = TRUE))),
         weights = sample(c(0.5, 1, 2), n, replace = TRUE),
         strata = sample(1:2, n, replace = TRUE))
}

# 1 - KM(t-) of all rows, counted by weight, for the brute force.
km_transform <- function(time, status, weights) {
    event_times <- sort(unique(time[status == 1]))
    factor_at <- vapply(event_times, function(u)
        1 - sum(weights[time == u & status == 1]) / sum(weights[time >= u]), numeric(1))
    function(t) 1 - prod(factor_at[event_times < t])
}

# The average rank of t among the events, counted by weight.
rank_transform <- function(time, status, weights) {
    function(t) {
        w <- weights[status == 1]
        te <- time[status == 1]
        sum(w[te < t]) + (sum(w[te == t]) + 1) / 2
    }
}

test_that("the exact statistic is the augmented model's score test, term by term", {
    for (ties in c("efron", "breslow")) for (transform in c("identity", "km", "rank", "log")) {
        data <- ph_data(if (ties == "efron") 1 else 2)
        fit <- ph_fit(data$time, data$status, data$x, weights = data$weights,
                      strata = data$strata, ties = ties, conv_tol = 1e-13)
        g_of_time <- switch(transform, identity = identity, log = log,
                            km = km_transform(data$time, data$status, data$weights),
                            rank = rank_transform(data$time, data$status, data$weights))
        x <- model.matrix(~ a + f, data$x)[, -1]
        brute <- brute_force_ph_test(unname(coef(fit)), data$time, data$status, x, g_of_time,
                                     data$weights, data$strata, ties,
                                     sets = list(1, 2:3, 1:3))
        test <- ph_test(fit, transform = transform)
        label <- paste(ties, transform)
        expect_identical(row.names(test), c("a", "f", "GLOBAL"), label = label)
        expect_identical(test$df, c(1L, 2L, 3L), label = label)
        expect_equal(test$chisq, brute, tolerance = 1e-6, label = label)
        expect_equal(test$p, pchisq(test$chisq, test$df, lower.tail = FALSE), label = label)
    }
})

test_that("the approximation is D (VU)' V^- (VU) / sum(w g^2) with centred g", {
    data <- ph_data(3)
    fit <- ph_fit(data$time, data$status, data$x, weights = data$weights,
                  strata = data$strata)
    events <- data$status == 1
    r <- residuals(fit, "schoenfeld")
    w <- data$weights[events]
    g <- attr(r, "time")
    g <- g - sum(w * g) / sum(w)
    U <- colSums(w * g * r)
    V <- vcov(fit)
    VU <- drop(V %*% U)
    D <- sum(w)
    scale <- D / sum(w * g^2)
    expected <- c(a = scale * VU[1]^2 / V[1, 1],
                  f = scale * drop(VU[2:3] %*% solve(V[2:3, 2:3], VU[2:3])),
                  GLOBAL = scale * drop(U %*% V %*% U))
    test <- ph_test(fit, transform = "identity", exact = FALSE)
    expect_equal(test$chisq, unname(expected), tolerance = 1e-10)
    expect_identical(test$df, c(1L, 2L, 3L))
})

test_that("a time-varying effect is flagged and proportional hazards are not", {
    simulate <- function(seed, varying) {
        set.seed(seed)
        n <- 400
        x <- rbinom(n, 1, 0.5)
        z <- rnorm(n)
        rate <- 0.3 * exp(0.5 * z)
        e <- rexp(n)
        # With varying effect, x = 1 multiplies the hazard by 4 before t = 1
        # and divides it by 4 after; otherwise it doubles it throughout.
        t <- if (varying) {
            ifelse(x == 1, ifelse(e < 4 * rate, e / (4 * rate), 1 + 4 * (e - 4 * rate) / rate),
                   e / rate)
        } else {
            e / (rate * ifelse(x == 1, 2, 1))
        }
        censor <- runif(n, 0, 5)
        ph_fit(pmin(t, censor), t <= censor, cbind(x = x, z = z))
    }
    for (transform in ph_transforms) for (exact in c(TRUE, FALSE)) {
        flagged <- ph_test(simulate(20240613, TRUE), transform = transform, exact = exact)
        expect_lt(flagged["x", "p"], 1e-4)
        expect_lt(flagged["GLOBAL", "p"], 1e-3)
        held <- ph_test(simulate(20240611, FALSE), transform = transform, exact = exact)
        expect_gt(held["GLOBAL", "p"], 0.05)
    }
})

test_that("the test does not depend on the units of time or a constant added to g", {
    data <- ph_data(4)
    fit <- ph_fit(data$time, data$status, data$x, weights = data$weights)
    later <- ph_fit(data$time * 7 + 100, data$status, data$x, weights = data$weights)
    for (transform in c("km", "rank", "identity")) {
        expect_equal(ph_test(later, transform)$chisq, ph_test(fit, transform)$chisq,
                     tolerance = 1e-8, label = transform)
    }
    # log(c t) = log(t) + log(c)
    expect_equal(ph_test(ph_fit(data$time * 60, data$status, data$x, weights = data$weights),
                         "log")$chisq, ph_test(fit, "log")$chisq, tolerance = 1e-8)
    # and a centred, scaled design gives the same test
    moved <- restandardized_fit(fit, center = c(2, 0.5, -3), scale = c(10, 0.1, 3))
    for (exact in c(TRUE, FALSE))
        expect_equal(ph_test(moved, exact = exact)$chisq, ph_test(fit, exact = exact)$chisq,
                     tolerance = 1e-8)
})

test_that("degenerate fits: no covariates, aliased columns, all events at one time", {
    data <- ph_data(5)
    none <- ph_fit(data$time, data$status, matrix(0, 80, 0))
    test <- ph_test(none)
    expect_identical(row.names(test), "GLOBAL")
    expect_identical(test$df, 0L)
    expect_true(is.na(test$p))
    x <- model.matrix(~ a + f, data$x)[, -1]
    aliased <- suppressWarnings(ph_fit(data$time, data$status, cbind(x, a2 = 2 * x[, "a"])))
    expect_identical(row.names(ph_test(aliased)), c(colnames(x), "GLOBAL"))
    expect_equal(ph_test(aliased)$chisq, ph_test(ph_fit(data$time, data$status, x))$chisq)
    # With every event at one time g is constant: nothing to test.
    same <- ph_fit(c(rep(1, 6), 2:5), c(rep(1, 6), rep(0, 4)), cbind(z = c(1:6, 1:4)))
    for (exact in c(TRUE, FALSE)) {
        test <- ph_test(same, "identity", exact = exact)
        expect_identical(test$chisq, c(0, 0))
        expect_identical(test$df, c(0L, 0L))
    }
})

test_that("print shows the table; plot draws the scaled residuals with a smooth and a band", {
    d <- ph_rossi()
    fit <- ph_fit(d$time, d$status, d$data[c("fin", "age", "prio")])
    test <- ph_test(fit)
    printed <- capture.output(value <- withVisible(print(test)))
    expect_false(value$visible)
    expect_match(printed[1], "Score test of proportional hazards, g(t) = 1 - KM(t-)",
                 fixed = TRUE)
    expect_true(any(grepl("^GLOBAL", printed)))
    expect_match(capture.output(print(ph_test(fit, "rank", exact = FALSE)))[1],
                 "Approximate score test")
    path <- tempfile(fileext = ".pdf")
    grDevices::pdf(path)
    smooths <- plot(test)
    one <- plot(test, which = "age", band = FALSE)
    grDevices::dev.off()
    expect_gt(file.size(path), 1000)
    unlink(path)
    expect_identical(names(smooths), c("finyes", "age", "prio"))
    expect_identical(names(one), "age")
    s <- smooths$age
    expect_true(all(s$lower < s$fit & s$fit < s$upper))
    expect_true(all(diff(s$g) > 0))
    grDevices::pdf(NULL)
    expect_error(plot(test, which = "nope"), "'which' must name or number columns")
    expect_error(plot(test, level = 2), "'level' must be")
    grDevices::dev.off()
})

test_that("wrong arguments are refused by name", {
    d <- ph_rossi()
    fit <- ph_fit(d$time, d$status, d$x)
    expect_error(ph_test(fit, "loglog"), "'transform' must be one of \"km\", \"rank\"")
    expect_error(ph_test(fit, c("km", "rank")), "'transform' must be one of")
    expect_error(ph_test(fit, exact = NA), "'exact' must be TRUE or FALSE")
    expect_error(ph_test(unclass(fit)), "'fit' must be a \"ph_fit\" object")
    zero <- ph_fit(c(0, 1, 2, 3), c(1, 1, 0, 1), cbind(z = c(1, 0, 1, 0)))
    expect_error(ph_test(zero, "log"), "needs event times above 0")
})
