# baseline_hazard(): its layout, its values against the definitions written
# out in R on the caller's scale, centring, and independence from the
# prepared data's centring and scaling.

# The baseline of each stratum at eta = 0 on the caller's scale, from the
# definitions: for each event time t_k, R = sum of w exp(x'b + offset) over
# the rows at risk, and the Breslow or Efron increment.
literal_baseline <- function(time, status, x, strata, weights, offset, beta, ties) {
    risk <- weights * exp(drop(x %*% beta) + offset)
    out <- NULL
    for (s in sort(unique(strata))) {
        in_s <- strata == s
        for (t in sort(unique(time[in_s & status == 1]))) {
            at_risk <- in_s & time >= t
            ev <- in_s & time == t & status == 1
            W <- sum(weights[ev])
            if (W == 0) next
            R <- sum(risk[at_risk])
            E <- sum(risk[ev])
            d <- sum(ev)
            h <- if (ties == "breslow") W / R else sum(W / d / (R - (seq_len(d) - 1) / d * E))
            out <- rbind(out, data.frame(stratum = as.character(s), time = t, hazard = h))
        }
    }
    out$cumhaz <- stats::ave(out$hazard, out$stratum, FUN = cumsum)
    out
}

test_that("the table has one row per event time of each stratum, in order, right-continuous", {
    for (ties in c("efron", "breslow")) {
        s <- small_fit(ties)
        bh <- baseline_hazard(s$fit)
        expect_identical(names(bh), c("stratum", "time", "hazard", "cumhaz"))
        expect_type(bh$stratum, "character")
        ref <- literal_baseline(s$data$time, s$data$status, s$x, s$data$group, s$weights,
                                s$offset, coef(s$fit), ties)
        expect_identical(bh$stratum, ref$stratum)
        expect_identical(bh$time, ref$time)
        expect_lt(rel_error(bh$hazard, ref$hazard), 1e-12)
        expect_lt(rel_error(bh$cumhaz, ref$cumhaz), 1e-12)
    }
})

test_that("stratum labels join the values of several stratum variables with \", \"", {
    d <- ph_small()
    parity <- ifelse(seq_len(nrow(d)) %% 2 == 0, "even", "odd")
    fit <- ph_fit(d$time, d$status, d$a, strata = list(d$group, parity))
    bh <- baseline_hazard(fit)
    expect_setequal(unique(bh$stratum), unique(paste(d$group, parity, sep = ", ")))
    # Ordered by stratum, as the fit orders them, and by time within each.
    expect_identical(unique(bh$stratum), fit$strata_levels[fit$strata_levels %in% bh$stratum])
    expect_true(all(tapply(bh$time, factor(bh$stratum, unique(bh$stratum)),
                           function(t) !is.unsorted(t, strictly = TRUE))))
})

test_that("centered = TRUE is the baseline at the fitted rows' column means", {
    s <- small_fit("breslow")
    plain <- baseline_hazard(s$fit)
    centred <- baseline_hazard(s$fit, centered = TRUE)
    factor <- exp(sum(colMeans(s$x) * coef(s$fit)))
    expect_identical(centred[c("stratum", "time")], plain[c("stratum", "time")])
    expect_lt(rel_error(centred$cumhaz, plain$cumhaz * factor), 1e-13)
    expect_lt(rel_error(centred$hazard, plain$hazard * factor), 1e-13)
})

test_that("groups whose events all weigh 0 add no row", {
    d <- ph_small()
    w <- rep(1, nrow(d))
    w[d$time == 9] <- 0   # the only rows at time 9: events in strata 1 and 3
    fit <- ph_fit(d$time, d$status, d$a, strata = d$group, weights = w)
    bh <- baseline_hazard(fit)
    expect_false(any(bh$time == 9))
    keep <- w > 0
    without <- ph_fit(d$time[keep], d$status[keep], d$a[keep], strata = d$group[keep])
    expect_lt(rel_error(bh$cumhaz, baseline_hazard(without)$cumhaz), 1e-9)
})

test_that("results after the fit do not depend on the prepared data's centring and scaling", {
    s <- small_fit("efron")
    moved <- rescaled_fit(s$fit, center = c(1.5, -20), scale = c(0.01, 300), shift = 2.5)
    nd <- data.frame(a = c(0, 1, -2), b = c(1, 0, 1), strata = c("1", "3", "2"), offset = 0.1)
    checks <- list(
        function(f) baseline_hazard(f)$cumhaz,
        function(f) baseline_hazard(f, centered = TRUE)$cumhaz,
        function(f) predict(f, se.fit = TRUE),
        function(f) predict(f, type = "hazard_ratio", centered = TRUE, se.fit = TRUE),
        function(f) predict(f, type = "expected_events"),
        function(f) predict(f, nd, type = "survival", times = c(2, 7), se.fit = TRUE),
        function(f) predict(f, nd, type = "cumhaz", times = 5, se.fit = TRUE),
        function(f) survival_curves(f, nd)[c("surv", "std.err", "lower", "upper")]
    )
    for (k in seq_along(checks)) {
        a <- unlist(checks[[k]](s$fit))
        b <- unlist(checks[[k]](moved))
        expect_lt(rel_error(a, b), 1e-10, label = paste("check", k))
    }
})

test_that("a fit without covariates has the weighted Nelson-Aalen baseline", {
    d <- ph_small()
    fit <- ph_fit(d$time, d$status, matrix(0, nrow(d), 0), strata = d$group, ties = "breslow")
    bh <- baseline_hazard(fit)
    ref <- literal_baseline(d$time, d$status, matrix(0, nrow(d), 0), d$group, rep(1, nrow(d)),
                            rep(0, nrow(d)), numeric(0), "breslow")
    expect_lt(rel_error(bh$cumhaz, ref$cumhaz), 1e-14)
    # With eta = 0 every row's cumulative hazard is its stratum's baseline.
    at3 <- vapply(as.character(d$group), function(g) {
        upto <- bh$cumhaz[bh$stratum == g & bh$time <= 3]
        if (length(upto)) upto[length(upto)] else 0
    }, numeric(1), USE.NAMES = FALSE)
    expect_identical(unname(predict(fit, type = "cumhaz", times = 3)[, 1]), at3)
})
