# Residuals of a fit: the hand-worked Efron forms, identities that hold for
# any data, the literal oracle of helper-residual-oracle.R, units, weights
# as copies, the caller's row order and NA padding.

# Random data with tied times (some tied across strata, some censored rows
# tied with events), weights, offsets and three strata.
random_data <- function(seed, n = 60) {
    set.seed(seed)
    list(time = sample(1:12, n, replace = TRUE), status = rbinom(n, 1, 0.7),
         x = cbind(a = rnorm(n), b = rbinom(n, 1, 0.4), c = runif(n, -1, 2)),
         weights = sample(c(0.5, 1, 2, 3), n, replace = TRUE), offset = rnorm(n, sd = 0.3),
         strata = sample(c("u", "v", "w"), n, replace = TRUE))
}

fit_random <- function(data, ties, ...) {
    ph_fit(data$time, data$status, data$x, strata = data$strata, weights = data$weights,
           offset = data$offset, ties = ties, ...)
}

test_that("Efron forms: a tied group worked by hand", {
    # beta = log 2, so the risks are 2^x: the group at time 2 holds two
    # events (risks 1 and 2) and a censored row; its two Efron terms have
    # denominators 7 and 7 - 3/2 and means 4/7 and 3/5.5 = 6/11.
    hand <- data.frame(
        time = c(1, 2, 2, 2, 3, 4), status = c(1, 1, 1, 0, 1, 0), x = c(1, 0, 1, 0, 1, 0),
        martingale = c(7 / 9, 454 / 693, 215 / 693, -302 / 693, -373 / 693, -533 / 693),
        schoenfeld = c(1 / 3, -43 / 77, 34 / 77, NA, 1 / 3, NA),
        score = c(1 / 3 - 2 / 27,
                  2 / 27 + 4 / 49 + 6 / 121 - 43 / 77,
                  -2 / 27 - 6 / 49 - 10 / 121 + 34 / 77,
                  2 / 27 + 4 / 49 + 12 / 121,
                  -2 / 27 - 6 / 49 - 20 / 121 + 1 / 9,
                  2 / 27 + 4 / 49 + 12 / 121 + 2 / 9))
    fit <- ph_fit(hand$time, hand$status, cbind(x = hand$x), init = log(2), max_iter = 0)
    expect_equal(residuals(fit), hand$martingale, tolerance = 1e-14)
    expect_equal(residuals(fit, "score")[, 1], hand$score, tolerance = 1e-14)
    expect_equal(residuals(fit, "schoenfeld")[, 1], hand$schoenfeld[hand$status == 1],
                 tolerance = 1e-14)
    # The score at log 2: 3 events with x = 1, less the means 2/3, 4/7 + 6/11
    # and 2/3 of the three groups.
    expect_equal(sum(hand$score), 127 / 231, tolerance = 1e-14)
    expect_equal(score_of(fit), 127 / 231, tolerance = 1e-14)
    # Breslow gives the tied events the full term 1/7 with mean 4/7.
    breslow <- ph_fit(hand$time, hand$status, cbind(x = hand$x), init = log(2), max_iter = 0,
                      ties = "breslow")
    expect_equal(residuals(breslow)[2:4], c(1, 1, 0) - c(1, 2, 1) * (1 / 9 + 2 / 7),
                 tolerance = 1e-14)
})

test_that("the residuals equal the literal oracle, under both tie methods", {
    for (seed in 1:3) for (ties in c("efron", "breslow")) {
        data <- random_data(seed)
        fit <- fit_random(data, ties)
        oracle <- literal_residuals(data$time, data$status, data$x, coef(fit), data$weights,
                                    data$offset, data$strata, ties)
        label <- paste("seed", seed, ties)
        expect_equal(residuals(fit), oracle$martingale, tolerance = 1e-12, label = label)
        expect_equal(unname(residuals(fit, "score")), oracle$score, tolerance = 1e-12,
                     label = label)
        expect_equal(unname(residuals(fit, "schoenfeld")[, ]),
                     oracle$schoenfeld[data$status == 1, ], tolerance = 1e-12, label = label)
        m <- residuals(fit, "martingale")
        # status log(status - m) is 0 for a censored row, also where m = 0.
        inside <- m + ifelse(data$status == 1, log(1 - m), 0)
        deviance <- sign(m) * sqrt(-2 * inside)
        expect_equal(residuals(fit, "deviance"), deviance, tolerance = 1e-12, label = label)
    }
})

test_that("an event of weight 0 keeps its status in its own residuals and moves no other", {
    # Events given weight 0: some tied with events of positive weight
    # (several, for Efron's terms), some alone at their time, one before
    # every other event of its stratum.
    data <- random_data(5, n = 80)
    zero <- c(which(data$status == 1)[c(2, 9, 17, 30)])
    data$weights[zero] <- 0
    first_row <- which(data$strata == "v")[which.min(data$time[data$strata == "v"])]
    data$time[first_row] <- 0.5
    data$status[first_row] <- 1
    data$weights[first_row] <- 0
    zero <- c(zero, first_row)
    for (ties in c("efron", "breslow")) {
        fit <- fit_random(data, ties)
        label <- ties
        # The fit is that without the rows.
        kept <- setdiff(seq_along(data$time), zero)
        without <- fit_random(lapply(data, function(v) if (is.matrix(v)) v[kept, ] else v[kept]),
                              ties)
        expect_equal(coef(fit), coef(without), tolerance = 1e-12, label = label)
        oracle <- literal_residuals(data$time, data$status, data$x, coef(fit), data$weights,
                                    data$offset, data$strata, ties)
        m <- residuals(fit)
        expect_equal(m, oracle$martingale, tolerance = 1e-12, label = label)
        expect_equal(unname(residuals(fit, "score")), oracle$score, tolerance = 1e-12,
                     label = label)
        # 1 - E: the event's own expected count as predict() gives it.
        expect_equal(m, data$status - predict(fit, type = "expected_events"), tolerance = 1e-12,
                     label = label)
        expect_equal(m[first_row], 1)
        deviance <- sign(m) * sqrt(-2 * (m + ifelse(data$status == 1, log(1 - m), 0)))
        expect_equal(residuals(fit, "deviance"), deviance, tolerance = 1e-12, label = label)
        expect_identical(residuals(fit, "deviance")[first_row], Inf)
        # The other rows' residuals are those of the fit without the rows.
        expect_equal(m[kept], residuals(without), tolerance = 1e-10, label = label)
        expect_equal(residuals(fit, "score")[kept, ], residuals(without, "score"),
                     tolerance = 1e-10, label = label)
        expect_identical(unname(residuals(fit, "dfbeta")[zero, ]), matrix(0, length(zero), 3))
        # Weighted, they add nothing; the Schoenfeld residuals are those of
        # the fit's events, the events of positive weight.
        expect_equal(sum(data$weights * m), 0, tolerance = 1e-12, label = label)
        expect_equal(residuals(fit, "schoenfeld")[, ], residuals(without, "schoenfeld")[, ],
                     tolerance = 1e-10, label = label)
    }
    # A weight close to 0 gives close residuals wherever it leaves the
    # fitted groups' sizes alone: always under Breslow, and under Efron for
    # an event alone at its time.
    alone <- zero[vapply(zero, function(i) sum(data$time == data$time[i] &
                                               data$strata == data$strata[i] &
                                               data$status == 1) == 1L, logical(1))]
    expect_true(length(alone) >= 2L)
    for (ties in c("breslow", "efron")) {
        near <- data
        rows <- if (ties == "breslow") zero else alone
        near$weights[rows] <- 1e-9
        exact <- fit_random(data, ties, conv_tol = 1e-13)
        close <- fit_random(near, ties, conv_tol = 1e-13)
        expect_equal(residuals(exact)[rows], residuals(close)[rows], tolerance = 1e-6,
                     label = ties)
        expect_equal(residuals(exact, "score")[rows, ], residuals(close, "score")[rows, ],
                     tolerance = 1e-6, label = ties)
    }
    # At its time nothing of positive weight is at risk: no hazard, and no
    # covariate mean to differ from; so only the 1 of its status differs
    # from the row censored there.
    time <- c(1, 2, 3, 4, 5, 6)
    x <- cbind(x = c(0, 1, 1, 0, 1, 0))
    lonely <- ph_fit(time, c(1, 1, 0, 1, 1, 1), x, weights = c(1, 1, 1, 1, 1, 0))
    censored <- ph_fit(time, c(1, 1, 0, 1, 1, 0), x, weights = c(1, 1, 1, 1, 1, 0))
    expect_identical(residuals(lonely)[-6], residuals(censored)[-6])
    expect_identical(residuals(lonely)[6], residuals(censored)[6] + 1)
    expect_identical(residuals(lonely, "score"), residuals(censored, "score"))
})

test_that("the weighted residuals add up to 0 and to the score", {
    for (ties in c("efron", "breslow")) {
        data <- random_data(7, n = 200)
        fit <- fit_random(data, ties)
        w <- data$weights
        expect_equal(sum(w * residuals(fit)), 0, tolerance = 1e-12)
        u <- score_of(fit)
        expect_equal(unname(colSums(w * residuals(fit, "score"))), u, tolerance = 1e-9)
        events <- data$status == 1
        expect_equal(unname(colSums(w[events] * residuals(fit, "schoenfeld"))), u,
                     tolerance = 1e-9)
        # At coefficients away from the optimum too: the score of the start.
        start <- fit_random(data, ties, max_iter = 0, init = c(0.3, -0.2, 0.1))
        expect_equal(unname(colSums(w * residuals(start, "score"))), score_of(start),
                     tolerance = 1e-12)
        expect_equal(sum(w * residuals(start)), 0, tolerance = 1e-12)
    }
})

test_that("a tied group larger than the pass keeps in its buffer gives the oracle's values", {
    set.seed(11)
    n <- 300
    time <- c(rep(5, 150), sample(1:10, n - 150, replace = TRUE))
    status <- rbinom(n, 1, 0.6)
    x <- cbind(a = rnorm(n), b = rnorm(n))
    for (ties in c("efron", "breslow")) {
        fit <- ph_fit(time, status, x, ties = ties)
        oracle <- literal_residuals(time, status, x, coef(fit), ties = ties)
        expect_equal(residuals(fit), oracle$martingale, tolerance = 1e-12)
        expect_equal(unname(residuals(fit, "score")), oracle$score, tolerance = 1e-12)
    }
})

test_that("an integer weight gives what that many copies of the row give, under Breslow", {
    data <- random_data(3)
    data$weights <- sample(1:3, length(data$time), replace = TRUE)
    copies <- rep(seq_along(data$time), data$weights)
    weighted <- fit_random(data, "breslow", conv_tol = 1e-13)
    copied <- ph_fit(data$time[copies], data$status[copies], data$x[copies, ],
                     strata = data$strata[copies], offset = data$offset[copies],
                     ties = "breslow", conv_tol = 1e-13)
    expect_equal(coef(weighted), coef(copied), tolerance = 1e-10)
    for (type in c("martingale", "deviance", "score")) {
        expect_equal(as.matrix(residuals(weighted, type)),
                     as.matrix(residuals(copied, type))[!duplicated(copies), , drop = FALSE],
                     tolerance = 1e-9, label = type)
    }
    # dfbeta is the change when the whole row (all its copies) is left out.
    first <- !duplicated(copies)
    expect_equal(residuals(weighted, "dfbeta"),
                 rowsum(residuals(copied, "dfbeta"), copies)[, ], tolerance = 1e-9,
                 ignore_attr = TRUE)
    events <- data$status[copies] == 1
    expect_equal(unname(residuals(weighted, "schoenfeld")[, ]),
                 unname(residuals(copied, "schoenfeld")[first[events], ]), tolerance = 1e-9)
})

test_that("centring and scaling the prepared design changes no residual", {
    # The design the fit reads is (x - center) / scale; results are
    # converted back to the caller's scale.
    data <- random_data(5)
    fit <- fit_random(data, "efron")
    moved <- restandardized_fit(fit, center = c(3, -1, 100), scale = c(2, 0.5, 1e3))
    for (type in c("martingale", "deviance", "score", "schoenfeld", "scaled_schoenfeld",
                   "dfbeta")) {
        expect_equal(residuals(moved, type), residuals(fit, type), tolerance = 1e-9,
                     label = type)
    }
})

test_that("dfbeta approximates the change in the coefficients when a row is left out", {
    d <- ph_rossi()
    fit <- ph_fit(d$time, d$status, d$x)
    db <- residuals(fit, "dfbeta")
    expect_identical(dim(db), c(432L, 7L))
    expect_identical(colnames(db), names(coef(fit)))
    # The most influential rows: the refit without them moves the
    # coefficients by about dfbeta (a one-step approximation, some 10% short
    # here).
    se <- sqrt(diag(vcov(fit)))
    for (i in order(-abs(db[, "prio"]))[1:3]) {
        left_out <- ph_fit(d$time[-i], d$status[-i], d$x[-i, ])
        change <- (coef(fit) - coef(left_out)) / se
        expect_lt(max(abs(change - db[i, ] / se)), 0.15 * max(abs(change)))
    }
    # dfbeta = score residuals x V, row by row.
    expect_equal(db, residuals(fit, "score") %*% vcov(fit), ignore_attr = TRUE,
                 tolerance = 1e-12)
})

test_that("scaled Schoenfeld residuals are beta + D V r, D the events' weight", {
    data <- random_data(9)
    fit <- fit_random(data, "efron")
    r <- residuals(fit, "schoenfeld")
    scaled <- residuals(fit, "scaled_schoenfeld")
    D <- sum(data$weights[data$status == 1])
    expected <- sweep(D * r %*% vcov(fit), 2L, coef(fit), "+")
    expect_equal(unclass(scaled)[, ], expected[, ], tolerance = 1e-12, ignore_attr = TRUE)
    expect_identical(attributes(scaled)[c("time", "stratum")], attributes(r)[c("time", "stratum")])
})

test_that("rows come in the caller's order: per-row types one per row, events one per event", {
    data <- random_data(4)
    fit <- fit_random(data, "efron")
    shuffle <- sample(seq_along(data$time))
    shuffled <- lapply(data, function(v) if (is.matrix(v)) v[shuffle, ] else v[shuffle])
    refit <- fit_random(shuffled, "efron")
    expect_equal(residuals(refit), residuals(fit)[shuffle], tolerance = 1e-12)
    expect_equal(residuals(refit, "score"), residuals(fit, "score")[shuffle, ],
                 tolerance = 1e-12)
    events <- data$status == 1
    r <- residuals(fit, "schoenfeld")
    expect_identical(dim(r), c(sum(events), 3L))
    expect_identical(attr(r, "time"), as.double(data$time[events]))
    expect_identical(as.character(attr(r, "stratum")), data$strata[events])
    expect_identical(levels(attr(r, "stratum")), c("u", "v", "w"))
    # The shuffled fit lists its events in its own row order.
    shuffled_events <- shuffled$status == 1
    rank_in_original <- match(shuffle[shuffled_events], which(events))
    expect_equal(residuals(refit, "schoenfeld")[, ], r[rank_in_original, ], tolerance = 1e-12,
                 ignore_attr = TRUE)
})

test_that("residuals are padded with NA for rows that na.exclude left out", {
    data <- random_data(2, n = 30)
    fit <- fit_random(data, "efron")
    # The formula interface keeps this na.action; made by hand here.
    fit$na.action <- structure(c(4L, 9L), class = "exclude")
    for (type in c("martingale", "deviance")) {
        r <- residuals(fit, type)
        expect_length(r, 32)
        expect_true(all(is.na(r[c(4, 9)])))
        expect_equal(r[-c(4, 9)], residuals(fit_random(data, "efron"), type))
    }
    for (type in c("score", "dfbeta")) {
        r <- residuals(fit, type)
        expect_identical(dim(r), c(32L, 3L))
        expect_true(all(is.na(r[c(4, 9), ])))
    }
    # Schoenfeld residuals have one row per event, never padded.
    expect_identical(nrow(residuals(fit, "schoenfeld")), sum(data$status == 1))
})

test_that("fits with aliased columns, no covariates or rows before every event", {
    d <- ph_rossi()
    aliased <- suppressWarnings(ph_fit(d$time, d$status, cbind(d$x, age2 = 2 * d$x[, "age"])))
    expect_identical(colnames(residuals(aliased, "score")), colnames(d$x))
    expect_equal(residuals(aliased, "dfbeta"), residuals(ph_fit(d$time, d$status, d$x), "dfbeta"))
    # With no covariates the martingale residuals are those of the
    # Nelson-Aalen estimate; the covariate residuals have no columns.
    none <- ph_fit(d$time, d$status, matrix(0, 432, 0))
    expect_equal(sum(residuals(none)), 0, tolerance = 1e-12)
    expect_identical(dim(residuals(none, "score")), c(432L, 0L))
    expect_identical(dim(residuals(none, "schoenfeld")), c(114L, 0L))
    # A row censored before the stratum's first event was exposed to no
    # hazard: exactly 0.
    early <- ph_fit(c(0.5, 1, 2, 3, 3), c(0, 1, 1, 0, 1), cbind(x = c(1, 0, 1, 1, 0)))
    expect_identical(residuals(early)[1], 0)
    expect_identical(residuals(early, "deviance")[1], 0)
    expect_identical(unname(residuals(early, "score")[1, ]), 0)
})

test_that("a type that does not exist is refused by name", {
    fit <- ph_fit(1:5, c(1, 1, 0, 1, 1), cbind(x = c(1, 0, 1, 1, 0)))
    for (type in list("pearson", "", NA_character_, 3, c("score", "nonsense"), character()))
        expect_error(residuals(fit, type = type), "'type' must be one of \"martingale\"")
    expect_identical(residuals(fit, "mart"), residuals(fit))
    old <- fit
    old$prepared <- NULL
    expect_error(residuals(old), "holds no prepared data")
})
