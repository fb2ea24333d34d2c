# The inputs of a fit as the native passes prepare them: the standardized
# design, the rows in fit order, the skipped sort of rows already in order,
# and the caller's data read in place and left as they were.

# Columns that take every path of the standardization: ordinary ones, ones
# far from 0, tiny and huge spreads, values a whole double range apart,
# constants (with signed zeros), lengths around the lanes and the blocks.
standardize_cases <- function() {
    set.seed(20240701)
    list(
        normal = rnorm(37),
        ages = round(runif(1200, 18, 70)),
        shifted = rnorm(600) + 1e6,
        shifted_far = rnorm(200) * 1e-3 + 1e9,
        first_far_out = c(1e7, rnorm(300)),
        indicator = as.double(rbinom(515, 1, 0.3)),
        tiny = rnorm(50) * 1e-160,
        huge = rnorm(50) * 1e200,
        whole_range = c(-1.7e308, 1.6e308, runif(9, -1, 1) * 1e308),
        two_values = c(3, 3, 3, 4),
        one_row = 2.5,
        constant = rep(-7.25, 9),
        signed_zeros = c(0, -0, 0, -0, 0),
        lanes = 1:3 + 0.5,
        blocks = seq(-1, 1, length.out = 1031)
    )
}

test_that("the standardized design equals a literal transcription of its algorithm, to the bit", {
    for (case in names(standardize_cases())) {
        v <- standardize_cases()[[case]]
        got <- quillon:::standardize_design(matrix(v, ncol = 1L))
        want <- standardize_column_oracle(v)
        expect_identical(got$problem, 0L, info = case)
        expect_identical(got$constant, want$kind == "constant", info = case)
        expect_identical(got$center, want$center, info = case)
        expect_identical(got$scale, want$scale, info = case)
        expect_identical(got$max_abs, want$max_abs, info = case)
        expect_identical(drop(got$x), want$x, info = case)
    }
})

test_that("the centre is the mean and the scale the power of two nearest the standard deviation", {
    for (case in setdiff(names(standardize_cases()), c("whole_range", "one_row", "constant",
                                                       "signed_zeros"))) {
        v <- standardize_cases()[[case]]
        std <- quillon:::standardize_design(matrix(v, ncol = 1L))
        # (sd() itself overflows beyond 1e154)
        unit <- max(abs(v))
        s <- sd(v / unit) * unit
        expect_lt(abs(std$center - mean(v)), 1e-12 * s + 4 * .Machine$double.eps * abs(mean(v)))
        expect_true(std$scale >= s / sqrt(2) * (1 - 1e-12) && std$scale <= s * sqrt(2) * (1 + 1e-12),
                    info = case)
        expect_identical(log2(std$scale), round(log2(std$scale)), info = case)
        expect_identical(std$max_abs, max(abs(std$x)), info = case)
    }
    # the same centre and scale in any order of the rows given with it
    v <- standardize_cases()$ages
    o <- sample(length(v))
    by_order <- quillon:::standardize_design(matrix(v[order(o)], ncol = 1L), order = o)
    expect_identical(by_order, quillon:::standardize_design(matrix(v[order(o)][o], ncol = 1L)))
})

test_that("a column that cannot be standardized stops the pass at that column", {
    x <- cbind(a = rnorm(10), b = c(rnorm(9), Inf), c = rnorm(10))
    expect_identical(quillon:::standardize_design(x)$problem, 2L)
    x[10, 2] <- NA
    expect_identical(quillon:::standardize_design(x)$problem, 2L)
    # values so large that a deviation from their mean overflows
    big <- cbind(a = rnorm(4), b = c(-1.797e308, 1.797e308, 1.797e308, 1.797e308))
    expect_identical(quillon:::standardize_design(big)$problem, -2L)
})

# What ph_fit hands cf6 for sorted data, made by hand: the oracle's design,
# the offset less its midrange, weight-0 events censored.
hand_fit <- function(time, status, x, weights, offset, ties) {
    std <- lapply(seq_len(ncol(x)), function(j) standardize_column_oracle(x[, j]))
    design <- vapply(std, function(s) s$x, numeric(nrow(x)))
    shift <- max(offset) / 2 + min(offset) / 2
    status <- as.integer(status)
    status[weights == 0] <- 0L
    raw <- .Call("cf6", 20L, time, status, design, offset - shift, weights,
                 c(integer(length(time) - 1L), 1L), ties, 1e-9, 1e-9, numeric(ncol(x)), 0L,
                 PACKAGE = "quillon")
    list(raw = raw, design = design, center = vapply(std, function(s) s$center, 0),
         scale = vapply(std, function(s) s$scale, 0))
}

test_that("a sorted double matrix gives the bits of cf6 on the design prepared by hand", {
    d <- ph_rossi()
    o <- order(d$time)
    time <- as.double(d$time[o])
    status <- as.integer(d$status[o])
    x <- d$x[o, ]
    weights <- (d$data$age[o] %% 3) + 0.5
    weights[c(5, 9)] <- 0
    offset <- d$data$educ[o] / 10 + 3
    for (ties in c("efron", "breslow")) {
        fit <- ph_fit(time, status, x, weights = weights, offset = offset, ties = ties)
        hand <- hand_fit(time, status, x, weights, offset, if (ties == "efron") 1L else 0L)
        raw <- hand$raw
        expect_identical(fit$prepared$x, hand$design, info = ties)
        expect_identical(unname(fit$center), hand$center, info = ties)
        expect_identical(unname(fit$scale), hand$scale, info = ties)
        expect_identical(fit$prepared$coef, raw$coef, info = ties)
        expect_identical(fit$prepared$var, matrix(raw$imat, 7L, 7L), info = ties)
        expect_identical(fit$loglik, raw$loglik, info = ties)
        expect_identical(unname(coef(fit)), raw$coef / hand$scale, info = ties)
        expect_identical(unname(fit$score), raw$u * hand$scale, info = ties)
        expect_identical(fit$iter, raw$iter, info = ties)
        # and cf6 on fit$prepared repeats the fit itself
        p <- fit$prepared
        again <- .Call("cf6", 20L, p$time, p$status, p$x, p$offset, p$weights, p$stratum_end,
                       p$ties, 1e-9, 1e-9, numeric(7), 0L, PACKAGE = "quillon")
        expect_identical(again$coef, p$coef, info = ties)
    }
    # With start times the same design goes to the interval fitter, and the
    # start times along with the rows.
    entry <- time - (d$data$age[o] %% 5) - 0.5
    for (ties in c("efron", "breslow")) {
        fit <- ph_fit(time, status, x, weights = weights, offset = offset, ties = ties,
                      entry = entry)
        hand <- hand_fit(time, status, x, weights, offset, if (ties == "efron") 1L else 0L)
        censored <- as.integer(status)
        censored[weights == 0] <- 0L
        shift <- max(offset) / 2 + min(offset) / 2
        raw <- .Call("quillon_fit_intervals", entry, time, censored, hand$design, offset - shift,
                     weights, c(integer(length(time) - 1L), 1L), if (ties == "efron") 1L else 0L,
                     numeric(7), 20L, 1e-9, 1e-9, PACKAGE = "quillon")
        expect_identical(fit$prepared$entry, entry, info = ties)
        expect_identical(fit$prepared$x, hand$design, info = ties)
        expect_identical(fit$prepared$coef, raw$coef, info = ties)
        expect_identical(fit$loglik, raw$loglik, info = ties)
        expect_identical(unname(coef(fit)), raw$coef / hand$scale, info = ties)
        expect_identical(fit$y, cbind(start = entry, stop = time, status = as.double(status)))
    }
})

test_that("rows already in fit order skip the sort and give the bits of the sorting path", {
    d <- ph_rossi()
    keys <- d$data$educ
    o <- order(keys, d$time)
    args <- list(as.double(d$time[o]), as.integer(d$status[o]), d$x[o, ], 7L,
                 (d$data$age[o] %% 4) + 0.5, d$data$prio[o] / 7, keys[o], NULL)
    prep <- function(order) do.call(.Call, c(list("quillon_prepare_fit"), args, list(order),
                                             list(PACKAGE = "quillon")))
    skipped <- prep(NULL)
    sorted <- prep(seq_along(o))
    expect_identical(skipped$scan[5], 1)
    expect_identical(skipped, sorted)
    # The whole fit: distinct times sort back to one order from any order,
    # so the shuffled rows take the sorting path to the same bits.
    set.seed(3)
    n <- 300
    time <- sort(rexp(n))
    status <- rbinom(n, 1, 0.7)
    x <- cbind(a = rnorm(n), b = rbinom(n, 1, 0.4), c = runif(n, 40, 60))
    g <- rep(1:3, length.out = n)[order(rep(1:3, length.out = n))]
    shuffle <- sample(n)
    entry <- time - runif(n, 0.1, 2)
    for (case in list(list(), list(strata = g), list(entry = entry),
                      list(strata = g, entry = entry))) {
        in_order <- if (is.null(case$strata)) seq_len(n) else order(case$strata, time)
        rows <- function(o) c(list(time[o], status[o], x[o, ]), lapply(case, function(v) v[o]))
        a <- do.call(ph_fit, rows(in_order))
        b <- do.call(ph_fit, rows(shuffle))
        expect_identical(ph_numbers(a), ph_numbers(b), info = names(case))
        keep <- setdiff(names(a$prepared), "order")
        expect_identical(a$prepared[keep], b$prepared[keep], info = names(case))
        expect_identical(shuffle[b$prepared$order], in_order[a$prepared$order])
    }
})

test_that("the caller's objects are left as they were, the covariates read in place", {
    d <- ph_rossi()
    o <- order(d$data$educ, d$time)
    args <- list(time = as.double(d$time[o]), status = as.integer(d$status[o]), x = d$x[o, ],
                 strata = d$data$educ[o], weights = rep(2, d$n), offset = rep(0.5, d$n),
                 init = rep(0.01, 7))
    unsorted <- list(time = as.double(d$time), status = d$status, x = d$x,
                     strata = factor(d$data$educ), weights = (d$data$age %% 3) + 1,
                     offset = d$data$prio / 10)
    with_entry <- c(args, list(entry = args$time - 0.5))
    for (a in list(args, unsorted, with_entry, c(unsorted, list(entry = d$time / 2)))) {
        before <- serialize(a, NULL)
        fit <- do.call(ph_fit, a)
        expect_identical(serialize(a, NULL), before)
        # what the fit keeps of them changes them no more
        fit$prepared$time[1] <- -1
        fit$prepared$status[1] <- 9L
        fit$prepared$x[1, 1] <- 1e9
        if (!is.null(fit$prepared$entry)) fit$prepared$entry[1] <- -5
        expect_identical(serialize(a, NULL), before)
    }
    # cf6 called directly on a matrix that is shared, and on fit$prepared
    x <- args$x
    copy <- serialize(x, NULL)
    y <- x
    p <- ph_fit(args$time, args$status, y)$prepared
    raw <- .Call("cf6", 20L, p$time, p$status, p$x, p$offset, p$weights, p$stratum_end, 1L,
                 1e-9, 1e-9, numeric(7), 0L, PACKAGE = "quillon")
    direct <- .Call("cf6", 20L, args$time, args$status, x, numeric(d$n), rep(1, d$n),
                    c(integer(d$n - 1L), 1L), 1L, 1e-9, 1e-9, numeric(7), 0L,
                    PACKAGE = "quillon")
    expect_identical(serialize(x, NULL), copy)
    expect_identical(serialize(y, NULL), copy)
    expect_identical(raw$coef, p$coef)
    expect_true(all(is.finite(direct$coef)))
})

test_that("a fault in a row that a missing covariate drops is no fault", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    cases <- list(
        list(column = "time", value = Inf),
        list(column = "status", value = 2),
        list(column = "weights", value = -1),
        list(column = "offset", value = Inf),
        list(column = "entry", value = Inf),
        list(column = "entry", value = 50)
    )
    full <- list(time = s$time, status = s$status, x = x, weights = rep(1, nrow(s)),
                 offset = rep(0, nrow(s)))
    for (case in cases) {
        args <- full
        if (case$column == "entry") args$entry <- full$entry <- s$time - 0.5
        args[[case$column]][4] <- case$value
        expect_error(do.call(ph_fit, args), paste0("'", case$column, "'"), info = case$column)
        args$x[4, 2] <- NA
        out <- collect_warnings(do.call(ph_fit, args))
        expect_identical(out$warnings, "ph_fit: dropped 1 row with missing values")
        complete <- lapply(full, function(v) if (is.matrix(v)) v[-4, ] else v[-4])
        expect_identical(ph_numbers(out$value), ph_numbers(do.call(ph_fit, complete)),
                         info = case$column)
        full$entry <- NULL
    }
    # an infinite covariate is refused, and so is a column too large to
    # centre, unless another column is not finite
    bad <- x
    bad[3, 1] <- -Inf
    expect_error(ph_fit(s$time, s$status, bad), "'x' must be finite")
    wide <- cbind(x, c = c(-1.797e308, rep(1.797e308, nrow(s) - 1L)))
    expect_error(ph_fit(s$time, s$status, wide), "'x' column 3 has values too large to centre")
    wide <- cbind(c = wide[, 3], x)
    wide[2, 3] <- Inf
    expect_error(ph_fit(s$time, s$status, wide), "'x' must be finite")
})

test_that("the native entry points of the preparation refuse wrong arguments by name", {
    d <- ph_rossi()
    n <- d$n
    good <- list(time = as.double(d$time), status = d$status, x = d$x, n_var = 7L,
                 weights = NULL, offset = NULL, strata = NULL, entry = NULL, order = NULL)
    prepare <- function(a) .Call("quillon_prepare_fit", a$time, a$status, a$x, a$n_var,
                                 a$weights, a$offset, a$strata, a$entry, a$order,
                                 PACKAGE = "quillon")
    spoil <- list(
        list("time", as.integer(d$time), "'time' must be a double vector"),
        list("status", as.character(d$status), "'status' must be an integer, logical or double"),
        list("status", d$status[-1], "'status' must be an integer, logical or double"),
        list("x", d$x[-1, ], "'x' must be a double vector of 432 x 7"),
        list("x", d$x > 0, "'x' must be a double vector"),
        list("n_var", 7, "'n_var' must be a count"),
        list("n_var", NA_integer_, "'n_var' must be a count"),
        list("weights", rep(1L, n), "'weights' must be NULL or a double vector"),
        list("offset", numeric(3), "'offset' must be NULL or a double vector"),
        list("strata", letters[1:3], "'strata' must be NULL or an integer"),
        list("entry", integer(n), "'entry' must be NULL or a double vector"),
        list("order", rev(seq_len(n))[-1], "'order' must be an integer vector of length 432"),
        list("order", replace(seq_len(n), 1, 2L), "'order' must hold each of 1..432"),
        list("order", as.double(seq_len(n)), "'order' must be an integer vector"))
    for (s in spoil) {
        a <- good
        a[s[[1]]] <- list(s[[2]])
        expect_error(prepare(a), paste0("quillon_prepare_fit: ", s[[3]]), info = s[[1]])
    }
    expect_error(.Call("quillon_standardize_design", d$x, 431L, 7L, NULL, PACKAGE = "quillon"),
                 "quillon_standardize_design: 'x' must be a double vector")
    expect_error(.Call("quillon_standardize_design", d$x, -1L, 7L, NULL, PACKAGE = "quillon"),
                 "quillon_standardize_design: 'n_obs' must be a count")
    fit <- ph_fit(d$time, d$status, d$x)
    p <- fit$prepared
    expect_error(.Call("quillon_event_neighbours", p$x, 8L, p$time, p$status, p$weights,
                       p$stratum_end, NULL, PACKAGE = "quillon"),
                 "quillon_event_neighbours: 'columns' must hold columns of 'x'")
    expect_error(.Call("quillon_event_neighbours", p$x, 1L, p$time, as.double(p$status),
                       p$weights, p$stratum_end, NULL, PACKAGE = "quillon"),
                 "quillon_event_neighbours: 'status' must be an integer vector")
    summary <- function(...) {
        a <- utils::modifyList(list(coef = p$coef, imat = as.vector(p$var), u = numeric(7),
                                    scale = p$scale, init = numeric(7), max_abs = rep(1, 7),
                                    x = p$x, kept = 1:7, time = p$time, status = p$status,
                                    weights = p$weights, stratum_end = p$stratum_end,
                                    entry = NULL), list(...), keep.null = TRUE)
        .Call("quillon_fit_summary", a$coef, a$imat, a$u, a$scale, a$init, a$max_abs, a$x,
              a$kept, a$time, a$status, a$weights, a$stratum_end, a$entry, PACKAGE = "quillon")
    }
    expect_identical(summary()$coefficients, unname(coef(fit)))
    expect_error(summary(imat = numeric(7)), "quillon_fit_summary: 'imat' must be a double")
    expect_error(summary(kept = c(1:6, 9L)), "quillon_fit_summary: 'kept' must hold columns")
    expect_error(summary(weights = p$weights[-1]), "quillon_fit_summary: 'weights' must be")
    expect_error(summary(entry = p$time[-1]), "quillon_fit_summary: 'entry' must be a double")
})

test_that("missing values that na.pass lets through are refused by name", {
    s <- ph_small()
    s$g <- s$group
    cases <- list(
        list(column = "time", message = "the time of the response must be finite"),
        list(column = "status", message = "the status of the response must be 0/1"),
        list(column = "a", message = "the design must be finite"),
        list(column = "g", message = "'strata' must not have missing values"))
    for (case in cases) {
        d <- s
        d[[case$column]][5] <- NA
        expect_error(ph_fit(cbind(time, status) ~ a + b, data = d, strata = ~g,
                            na.action = stats::na.pass),
                     case$message, fixed = TRUE, info = case$column)
    }
})
