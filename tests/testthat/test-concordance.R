# concordance_index(): against a plain loop over the pairs, its standard
# error against a bootstrap, new rows against the fitted rows, and bad input.

# Harrell's C by its definition, one event at a time against every row of
# its stratum with a longer time (a censored row at the same time counts as
# longer), with each row's partner sums for the standard error.
pairs_by_loop <- function(time, status, eta, w, stratum) {
    n <- length(time)
    s <- a <- numeric(n)
    conc <- disc <- tied <- 0
    for (i in which(status == 1)) {
        j <- which(stratum == stratum[i] &
                   (time > time[i] | (time == time[i] & status != 1)))
        h <- ifelse(eta[i] > eta[j], 1, ifelse(eta[i] == eta[j], 0.5, 0))
        pw <- w[i] * w[j]
        conc <- conc + sum(pw[h == 1])
        disc <- disc + sum(pw[h == 0])
        tied <- tied + sum(pw[h == 0.5])
        s[i] <- s[i] + sum(w[j] * h)
        a[i] <- a[i] + sum(w[j])
        s[j] <- s[j] + w[i] * h
        a[j] <- a[j] + w[i]
    }
    comparable <- conc + disc + tied
    estimate <- (conc + tied / 2) / comparable
    c(estimate = estimate, se = sqrt(sum((w * (s - estimate * a))^2)) / comparable,
      concordant = conc, discordant = disc, tied = tied, comparable = comparable)
}

# The linear predictor of the fitted rows, formed as the native code forms
# it: the offset, then each covariate times its coefficient in turn.
prepared_eta <- function(p) {
    eta <- p$offset
    for (j in seq_along(p$coef)) eta <- eta + p$coef[j] * p$x[, j]
    eta
}

loop_on_fit <- function(fit) {
    p <- fit$prepared
    pairs_by_loop(p$time, p$status, prepared_eta(p), p$weights, p$stratum)
}

as_numbers <- function(ci) unlist(unclass(ci)[c("estimate", "se", "concordant", "discordant",
                                                 "tied", "comparable")])

# Random data with tied times (events with events, events with censored
# rows), covariates of a few levels (tied predictors), optional weights,
# strata and offset.
random_survival <- function(n, seed, weighted = FALSE, strata = FALSE, offset = FALSE) {
    set.seed(seed)
    d <- data.frame(time = sample(1:15, n, replace = TRUE),
                    status = rbinom(n, 1, 0.65),
                    a = sample(0:2, n, replace = TRUE),
                    b = sample(0:1, n, replace = TRUE),
                    c = round(rnorm(n), 1))
    d$weights <- if (weighted) sample(c(0.5, 1, 2.25, 3), n, replace = TRUE) else 1
    d$strata <- if (strata) sample(c("u", "v", "w"), n, replace = TRUE) else "one"
    d$offset <- if (offset) sample(c(0, 0.3), n, replace = TRUE) else 0
    d
}

fit_random <- function(d, strata = FALSE, offset = FALSE) {
    ph_fit(d$time, d$status, d[c("a", "b", "c")],
           strata = if (strata) d$strata, weights = d$weights,
           offset = if (offset) d$offset)
}

test_that("the pair counts equal a loop over all pairs", {
    cases <- expand.grid(weighted = c(FALSE, TRUE), strata = c(FALSE, TRUE),
                         offset = c(FALSE, TRUE))
    for (k in seq_len(nrow(cases))) {
        cs <- cases[k, ]
        d <- random_survival(260, 100 + k, cs$weighted, cs$strata, cs$offset)
        fit <- fit_random(d, cs$strata, cs$offset)
        got <- as_numbers(concordance_index(fit))
        want <- loop_on_fit(fit)
        label <- paste(names(cs), unlist(cs), collapse = ", ")
        # There are ties in eta and in time to count.
        expect_gt(want[["tied"]], 0)
        if (cs$weighted) {
            # The tree sums the weights in another order than the loop.
            expect_equal(got, want, tolerance = 1e-12, label = label)
        } else {
            # Whole numbers: the same in any order of summation. (The loop's
            # sum() of the squares accumulates in long double.)
            expect_identical(got[-2], want[-2], label = label)
            expect_equal(got[["se"]], want[["se"]], tolerance = 1e-13, label = label)
        }
    }
})

test_that("the standard error agrees with a seeded bootstrap of the rows", {
    # Rows are drawn with replacement, each carrying its time, status,
    # weight, stratum and linear predictor; the coefficients stay fixed.
    boot_se <- function(fit, draws, seed) {
        p <- fit$prepared
        eta <- prepared_eta(p)
        set.seed(seed)
        est <- vapply(seq_len(draws), function(b) {
            i <- sample.int(length(eta), replace = TRUE)
            s <- quillon:::sort_for_fit(p$time[i], p$status[i], matrix(0, length(i), 0),
                                        p$weights[i], eta[i], list(p$stratum[i]))
            quillon:::concordance_counts(s$time, s$status, s$covariates, numeric(), s$offset,
                                         s$weights, s$stratum_end)[["estimate"]]
        }, numeric(1))
        sd(est)
    }
    rossi <- read_rossi()
    fits <- list(
        rossi = ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")]),
        weighted_strata = {
            d <- random_survival(400, 7, weighted = TRUE, strata = TRUE)
            fit_random(d, strata = TRUE)
        })
    # 2000 draws: the bootstrap's own relative error is about 1.6%; the
    # delta method and the bootstrap differ by O(1/n) besides. 10% allows
    # both with room.
    for (name in names(fits)) {
        se <- concordance_index(fits[[name]])$se
        expect_lt(abs(boot_se(fits[[name]], 2000, 42) / se - 1), 0.10, label = name)
    }
})

test_that("new rows holding the fitted data give the fitted rows' result", {
    for (weighted in c(FALSE, TRUE)) {
        d <- random_survival(200, 5, weighted = weighted, strata = TRUE, offset = TRUE)
        fit <- fit_random(d, strata = TRUE, offset = TRUE)
        # Another row order, extra columns, and a matrix in place of a data
        # frame change nothing.
        nd <- d[sample(nrow(d)), c("c", "offset", "time", "a", "strata", "status", "b",
                                   "weights")]
        nd$unused <- "x"
        got <- as_numbers(concordance_index(fit, nd))
        want <- as_numbers(concordance_index(fit))
        if (weighted) expect_equal(got, want, tolerance = 1e-12)
        else expect_identical(got, want)
    }
    d <- random_survival(120, 6)
    fit <- ph_fit(d$time, d$status, as.matrix(d[c("a", "b", "c")]))
    expect_identical(as_numbers(concordance_index(fit, as.matrix(d[c("time", "status", "a", "b",
                                                                     "c")]))),
                     as_numbers(concordance_index(fit)))
})

test_that("new rows are put on the fit's scale: centre, scale and offset shift", {
    d <- random_survival(150, 9, strata = TRUE, offset = TRUE)
    d$a <- d$a * 1e3 + 250          # a centre and a scale far from 0 and 1
    fit <- fit_random(d, strata = TRUE, offset = TRUE)
    p <- fit$prepared
    expect_true(all(p$center != 0) && any(p$scale != 1) && p$offset_shift != 0)
    fitted_rows <- as_numbers(concordance_index(fit))
    expect_equal(fitted_rows, loop_on_fit(fit), tolerance = 1e-13)
    expect_identical(as_numbers(concordance_index(fit, d)), fitted_rows)
})

test_that("new rows can differ from the fitted ones, and give the loop's counts", {
    d <- random_survival(200, 12, strata = TRUE)
    fit <- fit_random(d, strata = TRUE)
    nd <- random_survival(90, 13, strata = TRUE)
    nd$strata[1:5] <- "new stratum"
    b <- coef(fit)
    eta <- b[1] * nd$a + b[2] * nd$b + b[3] * nd$c
    expect_equal(as_numbers(concordance_index(fit, nd)),
                 pairs_by_loop(nd$time, nd$status, eta, nd$weights, nd$strata),
                 tolerance = 1e-13)

    # A row with a missing value is left out, with a warning.
    nd$a[3] <- NA
    expect_warning(ci <- concordance_index(fit, nd), "dropped 1 row of 'newdata'")
    expect_identical(ci$n, 89L)

    # No comparable pair: NA, and the print method says so.
    nd$status <- 0
    ci <- suppressWarnings(concordance_index(fit, nd))
    expect_true(is.na(ci$estimate) && is.na(ci$se))
    expect_identical(ci$comparable, 0)
    expect_output(print(ci), "no comparable pairs")
})

test_that("bad newdata is refused with a message that names the problem", {
    d <- random_survival(60, 3, strata = TRUE, offset = TRUE)
    fit <- fit_random(d, strata = TRUE, offset = TRUE)
    drop <- function(cols) d[setdiff(names(d), cols)]
    cases <- list(
        list(drop("time"), "'newdata' needs a 'time' column (the response)"),
        list(drop(c("time", "status")), "needs 'time' and 'status' columns"),
        list(drop("b"), "lacks the design column 'b'"),
        list(drop(c("a", "c")), "lacks the design columns 'a', 'c'"),
        list(drop("strata"), "needs a 'strata' column with the stratum of each row: the fit has 3 strata"),
        list(drop("offset"), "needs an 'offset' column"),
        list(list(time = 1, status = 1), "must be a data frame or a numeric matrix with column names"),
        list(matrix(1, 2, 2), "must be a data frame or a numeric matrix with column names"),
        list(transform(d, a = as.character(a)), "column 'a' of 'newdata' must be numeric"),
        list(transform(d, status = status + 1), "'status' must be 0/1 or logical"),
        list(transform(d, time = Inf), "'time' must be finite"),
        list(transform(d, weights = -1), "'weights' must be finite and non-negative"),
        list(transform(d, a = Inf), "design columns must be finite"),
        list(transform(d, time = NA_real_), "no complete row"))
    for (case in cases)
        expect_error(suppressWarnings(concordance_index(fit, case[[1]])), case[[2]],
                     fixed = TRUE)
})

test_that("the native entry point checks its arguments and reports NaN predictors", {
    n <- 4L
    ok <- list(time = c(1, 2, 3, 4), status = c(1L, 0L, 1L, 0L), x = matrix(c(1, 2, 3, 4), n, 1),
               coef = 0.5, offset = numeric(n), weights = rep(1, n),
               stratum_end = c(0L, 0L, 0L, 1L), entry = NULL, cluster = NULL)
    call <- function(a) do.call(.Call, c(list("quillon_concordance"), unname(a),
                                         list(PACKAGE = "quillon")))
    expect_identical(unname(call(ok)[c("concordant", "discordant")]), c(0, 4))
    spoil <- list(
        time = list(1:4, "'times' must be a double vector of length 4"),
        status = list(c(1, 0, 1, 0), "'status' must be an integer vector"),
        x = list(c(1, 2, 3, 4), "'covariates' must be a double matrix with 4 rows"),
        coef = list(c(1, 2), "'coef' must be a double vector of length 1"),
        offset = list(numeric(3), "'offsets' must be a double vector of length 4"),
        weights = list(NULL, "'weights' must be a double vector of length 4"),
        stratum_end = list(c(0, 0, 0, 1), "'strata' must be an integer vector of length 4"))
    for (name in names(spoil)) {
        a <- ok
        a[name] <- list(spoil[[name]][[1]])
        expect_error(call(a), spoil[[name]][[2]], fixed = TRUE)
    }
    a <- ok
    a$offset[2:3] <- NaN
    expect_error(call(a), "the linear predictor is NaN in 2 rows", fixed = TRUE)
    bad <- list(
        list(entry = ok$time, "'entry' must be finite and below 'time' in every row; 4 rows"),
        list(entry = c(0, 1, NaN, 0), "in every row; 1 row is not"),
        list(entry = 1:4, "'entry' must be a double vector of length 4"),
        list(cluster = c(1, 2, 1, 2), "'cluster' must be NULL or an integer vector of length 4"),
        list(cluster = c(1L, 2L, NA, 2L), "'cluster' must hold codes between 1 and"),
        list(cluster = c(1L, 5L, 1L, 2L), "'cluster' must hold codes between 1 and"))
    for (case in bad) {
        a <- ok
        a[names(case)[1]] <- list(case[[1]])
        expect_error(call(a), case[[2]], fixed = TRUE)
    }
    # One cluster of all the rows: the terms of the standard error cancel.
    a <- ok
    a$cluster <- rep(1L, 4)
    expect_equal(call(a)[["se"]], 0)
})

test_that("the result prints its estimate, standard error and pair counts", {
    rossi <- read_rossi()
    fit <- ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")])
    ci <- concordance_index(fit)
    expect_s3_class(ci, "concordance_index")
    expect_identical(ci$comparable, ci$concordant + ci$discordant + ci$tied)
    expect_output(print(ci), paste0("on the fitted rows: ", format(ci$estimate, digits = 4),
                                    " \\(se ", format(ci$se, digits = 4), "\\)"))
    expect_output(print(ci), "Comparable pairs: [0-9,]+; concordant [0-9,]+, discordant")
    capture.output(shown <- withVisible(print(ci)))
    expect_false(shown$visible)
    expect_identical(shown$value, ci)
})
