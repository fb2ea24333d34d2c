# Input checks of ph_fit(): each bad argument is refused with an error that
# names it, and incomplete rows are dropped with one warning.

test_that("bad arguments are refused with an error naming the argument", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    n <- nrow(s)
    ok <- list(time = s$time, status = s$status, x = x)
    cases <- list(
        list(change = list(time = as.character(s$time)), error = "'time' must be a numeric"),
        list(change = list(time = numeric(0), status = numeric(0), x = x[0, ]),
             error = "'time' must have at least one"),
        list(change = list(time = replace(s$time, 3, Inf)), error = "'time' must be finite"),
        list(change = list(status = s$status[-1]), error = "'status' has length 23"),
        list(change = list(status = replace(s$status, 2, 2)), error = "'status' must be 0/1"),
        list(change = list(status = replace(s$status, 2, 0.5)), error = "'status' must be 0/1"),
        list(change = list(status = as.character(s$status)), error = "'status' must be a numeric"),
        list(change = list(status = rep(FALSE, n)), error = "'status' has no events"),
        list(change = list(x = x[-1, ]), error = "'x' has 23 rows"),
        list(change = list(x = list(1, 2)), error = "'x' must be a numeric matrix"),
        list(change = list(x = replace(x, 1, -Inf)), error = "'x' must be finite"),
        list(change = list(weights = rep(1, n - 2)), error = "'weights' has length 22"),
        list(change = list(weights = replace(rep(1, n), 4, -1)),
             error = "'weights' must be finite and non-negative"),
        list(change = list(weights = replace(rep(1, n), 4, Inf)),
             error = "'weights' must be finite and non-negative"),
        list(change = list(weights = rep("1", n)), error = "'weights' must be a numeric"),
        list(change = list(weights = 1 - s$status), error = "'weights' are 0 for every event"),
        list(change = list(offset = rep(0, n + 1)), error = "'offset' has length 25"),
        list(change = list(offset = replace(rep(0, n), 1, Inf)), error = "'offset' must be finite"),
        list(change = list(strata = rep(1, n - 1)), error = "'strata' has length 23"),
        list(change = list(strata = list(rep(1, n), rep(1, 3))), error = "'strata' has length 3"),
        list(change = list(strata = list(rep(1, n), list(1))), error = "'strata' must be a vector"),
        list(change = list(init = 0), error = "'init' must be a numeric vector of length 2"),
        list(change = list(init = c(0, NaN)), error = "'init' must be finite"),
        list(change = list(ties = "exact"), error = "'ties' must be one of"),
        list(change = list(ties = c("breslow", "efron")), error = "'ties' must be one of"),
        list(change = list(strata = as.raw(rep(1, n))), error = "'strata' must be a vector"),
        list(change = list(x = data.frame(a = s$a, g = factor(rep("u", n)))),
             error = "'x' cannot be expanded into covariates"),
        list(change = list(max_iter = -1), error = "'max_iter' must be a single whole number"),
        list(change = list(max_iter = 2.5), error = "'max_iter' must be a single whole number"),
        list(change = list(max_iter = NA), error = "'max_iter' must be a single whole number"),
        list(change = list(max_iter = 1e10), error = "'max_iter' must be a single whole number"),
        list(change = list(max_iter = Inf), error = "'max_iter' must be a single whole number"),
        # exp() of the linear predictor overflows at the start
        list(change = list(init = c(1000, 0)), error = "at 'init' is not finite"),
        list(change = list(offset = c(rep(0, n - 1), 2000)),
             error = "the 'offset' varies too much"),
        list(change = list(conv_tol = -1e-9), error = "'conv_tol' must be a single finite"),
        list(change = list(pivot_tol = c(1, 2)), error = "'pivot_tol' must be a single finite"),
        list(change = list(status = rep(NA, n)), error = "no row of the data is complete")
    )
    for (case in cases) {
        args <- utils::modifyList(ok, case$change)
        info <- paste(names(case$change), collapse = ", ")
        expect_error(suppressWarnings(do.call(ph_fit, args)), case$error, fixed = TRUE,
                     info = info)
    }
})

test_that("rows with a missing value anywhere are dropped with one warning", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    n <- nrow(s)
    w <- seq(0.25, 6, by = 0.25)
    full <- list(time = s$time, status = s$status, x = x, weights = w,
                 offset = rep(0.1, n), strata = s$group)
    cases <- list(
        list(column = "time", rows = 2L),
        list(column = "status", rows = c(1L, 24L)),
        list(column = "x", rows = c(3L, 4L, 5L)),
        list(column = "weights", rows = 6L),
        list(column = "offset", rows = 7L),
        list(column = "strata", rows = 8L)
    )
    for (case in cases) {
        args <- full
        if (case$column == "x") {
            args$x[case$rows[1], 1] <- NA
            args$x[case$rows[-1], 2] <- NaN
        } else {
            args[[case$column]][case$rows] <- NA
        }
        k <- length(case$rows)
        expected <- sprintf("ph_fit: dropped %d row%s with missing values", k,
                            if (k == 1L) "" else "s")
        warnings <- character()
        fit <- withCallingHandlers(do.call(ph_fit, args), warning = function(w) {
            warnings <<- c(warnings, conditionMessage(w))
            invokeRestart("muffleWarning")
        })
        expect_identical(warnings, expected, info = case$column)
        expect_identical(fit$dropped, case$rows, info = case$column)
        # the fit is that of the complete rows
        complete <- lapply(full, function(v) if (is.matrix(v)) v[-case$rows, ] else v[-case$rows])
        expect_identical(ph_numbers(fit), ph_numbers(do.call(ph_fit, complete)),
                         info = case$column)
    }
})

test_that("missing values in a data frame of covariates are found before expansion", {
    s <- ph_small()
    frame <- data.frame(a = s$a, kind = c("u", "v", "w")[s$group])
    frame$kind[5] <- NA
    expect_warning(fit <- ph_fit(s$time, s$status, frame), "dropped 1 row with missing")
    expect_identical(fit$n, 23L)
    expect_identical(names(coef(fit)), c("a", "kindv", "kindw"))
})

test_that("logical status, a plain covariate vector and no covariates are accepted", {
    s <- ph_small()
    as_numbers <- ph_fit(s$time, s$status, s$a)
    expect_identical(ph_numbers(ph_fit(s$time, s$status == 1, s$a)), ph_numbers(as_numbers))
    expect_identical(names(coef(as_numbers)), "s$a")
    null_model <- ph_fit(s$time, s$status, matrix(0, nrow(s), 0))
    expect_length(coef(null_model), 0L)
    expect_identical(null_model$loglik[1], null_model$loglik[2])
    # the null model's log partial likelihood is that of any model at zero
    expect_identical(null_model$loglik[1], as_numbers$loglik[1])
})

test_that("duplicated or empty column names are made unique, with one warning", {
    s <- ph_small()
    a <- s$a
    b <- s$b
    named <- function(x, names) {
        if (is.data.frame(x)) names(x) <- names else colnames(x) <- names
        x
    }
    cases <- list(
        list(x = named(cbind(a, b, a^2), c("a", "a", "a")), names = c("a", "a.1", "a.2")),
        list(x = named(cbind(a, b), c("", "b")), names = c("x1", "b")),
        list(x = named(cbind(a, b), c(NA, "x1")), names = c("x1", "x1.1")),
        list(x = named(data.frame(a, b), c("a", "a")), names = c("a", "a.1")),
        # the model.matrix() path, whose formula names the columns
        list(x = named(data.frame(a, b, g = c("u", "v", "w")[s$group]), c("a", "a", "")),
             names = c("a", "a.1", "x3v", "x3w")),
        # a factor level that repeats the name of another column
        list(x = data.frame(gv = a, g = c("u", "v", "w")[s$group]),
             names = c("gv", "gv.1", "gw"))
    )
    for (case in cases) {
        info <- paste(case$names, collapse = ", ")
        out <- collect_warnings(ph_fit(s$time, s$status, case$x))
        fit <- out$value
        warnings <- out$warnings
        expect_length(warnings, 1L)
        expect_match(warnings, "duplicated or empty column names", info = info)
        expect_identical(names(coef(fit)), case$names, info = info)
        expect_identical(dimnames(vcov(fit)), list(case$names, case$names), info = info)
        # the same numbers as the design with those names given
        design <- if (is.data.frame(case$x)) {
            stats::model.matrix(~ ., stats::setNames(case$x, paste0("v", seq_along(case$x))))[, -1]
        } else case$x
        unique_fit <- ph_fit(s$time, s$status, named(as.matrix(design), case$names))
        expect_identical(ph_numbers(fit), ph_numbers(unique_fit), info = info)
    }
})

test_that("unused factor levels are dropped, also those emptied by incomplete rows", {
    s <- ph_small()
    kind <- c("u", "v", "w")[s$group]
    expected <- ph_fit(s$time, s$status, data.frame(a = s$a, kind = factor(kind)))
    unused <- factor(kind, levels = c("u", "never", "v", "w"))
    expect_identical(ph_numbers(ph_fit(s$time, s$status, data.frame(a = s$a, kind = unused))),
                     ph_numbers(expected))
    # "v" is seen only in rows that are dropped for a missing time
    time <- replace(s$time, kind == "v", NA)
    out <- suppressWarnings(ph_fit(time, s$status, data.frame(a = s$a, kind = factor(kind))))
    keep <- kind != "v"
    by_hand <- ph_fit(s$time[keep], s$status[keep],
                      data.frame(a = s$a[keep], kind = factor(kind[keep])))
    expect_identical(names(coef(out)), c("a", "kindw"))
    expect_identical(ph_numbers(out), ph_numbers(by_hand))
    expect_false(any(out$aliased))
})

test_that("a covariate vector is named by a short expression, never by its data", {
    s <- ph_small()
    t <- s$time
    z <- s$a
    cases <- list(
        list(fit = ph_fit(t, s$status, z), name = "z"),
        list(fit = ph_fit(t, s$status, s$a), name = "s$a"),
        list(fit = ph_fit(t, s$status, z * 2), name = "z * 2"),
        list(fit = do.call(ph_fit, list(t, s$status, z)), name = "x"),
        # a column taken from a matrix: the index has an empty argument
        list(fit = ph_fit(t, s$status, cbind(z)[, 1]), name = "cbind(z)[, 1]"),
        list(fit = do.call(ph_fit, list(t, s$status, quote(z))), name = "z"),
        list(fit = ph_fit(t, s$status, c(2.3, -1.2, -0.7, -0.4, -1, -0.9, 0.7, -0.1, 0.2, 2.2,
                                          0.4, 2.7, 2.3, 0.3, 1.9, 0.5, -0.9, -0.3, 0, 1,
                                          0.8, 0.7, 1.3, -1.4)), name = "x"),
        list(fit = ph_fit(t, s$status, z + z + z + z + z + z + z + z + z + z + z + z + z + z +
                                       z + z + z + z + z + z + z + z + z + z + z + z + z + z),
             name = "x"),
        # a factor vector is expanded under its name
        list(fit = ph_fit(t, s$status, factor(s$group)), name = c("factor(s$group)2",
                                                                 "factor(s$group)3"))
    )
    for (case in cases) expect_identical(names(coef(case$fit)), case$name)
})

test_that("zero case weights give the fit without those rows", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    n <- nrow(s)
    o <- order(s$time)
    # A mix of rows of weight 0: censored rows, one event of the tied group
    # at time 2 (whose other events keep weight 1), the whole tied group at
    # time 15 and, alone at risk at the last time, the row at time 34 (an
    # event whose group and risk set have no weight at all).
    zero <- list(
        censored = which(s$status == 0)[1:2],
        tied_event = which(s$time == 2 & s$status == 1)[1],
        whole_group = which(s$time == 15),
        last = which(s$time == 34)
    )
    for (ties in c("efron", "breslow")) {
        for (name in names(zero)) {
            rows <- unlist(zero[seq_len(match(name, names(zero)))])
            info <- sprintf("%s, %s", ties, name)
            w <- replace(rep(1, n), rows, 0)
            fit <- ph_fit(s$time, s$status, x, weights = w, strata = s$group, ties = ties)
            without <- ph_fit(s$time[-rows], s$status[-rows], x[-rows, ], strata = s$group[-rows],
                              ties = ties)
            expect_true(all(is.finite(coef(fit))), info = info)
            expect_equal(coef(fit), coef(without), tolerance = 1e-12, info = info)
            expect_equal(vcov(fit), vcov(without), tolerance = 1e-12, info = info)
            expect_equal(fit$loglik, without$loglik, tolerance = 1e-13, info = info)
            expect_equal(fit$tests, without$tests, tolerance = 1e-11, info = info)
        }
    }
})

test_that("every spelling of the settings and the tie method gives the fit of its checked value", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    fit_with <- function(...) unclass(ph_fit(s$time, s$status, x, strata = s$group, ...))
    drop_call <- function(fit) fit[names(fit) != "call"]
    # the defaults spelled as other types and forms, and the defaults
    # themselves, must all reach the same fit
    cases <- list(
        list(args = list(), same = list(ties = "efron")),
        list(args = list(ties = c("efron", "breslow")), same = list(ties = "efron")),
        list(args = list(ties = NULL), same = list(ties = "efron")),
        list(args = list(ties = "e"), same = list(ties = "efron")),
        list(args = list(ties = "bres"), same = list(ties = "breslow")),
        list(args = list(ties = c(method = "breslow")), same = list(ties = "breslow")),
        list(args = list(max_iter = 20), same = list(max_iter = 20L)),
        list(args = list(max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9), same = list()),
        list(args = list(max_iter = 30L), same = list(max_iter = 30)),
        list(args = list(conv_tol = 1L, pivot_tol = 0L), same = list(conv_tol = 1, pivot_tol = 0)))
    for (case in cases) {
        got <- do.call(fit_with, case$args)
        want <- do.call(fit_with, case$same)
        expect_identical(drop_call(got), drop_call(want), info = deparse1(case$args))
    }
    # the settings kept in the fit are the checked values, whatever the form given
    fit <- fit_with(max_iter = 20, conv_tol = 1L)
    expect_identical(fit$max_iter, 20L)
    expect_identical(fit$conv_tol, 1)
    expect_identical(fit_with()$ties, "efron")
})

test_that("the stratum values are the values of the stratum variables in each stratum", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    n <- nrow(s)
    code <- s$group
    kinds <- list(
        integer = list(code),
        double = list(code + 0.5),
        character = list(c("c", "a", "b")[code]),
        factor = list(factor(c("lo", "mid", "hi")[code], levels = c("hi", "lo", "mid"))),
        logical = list(code == 2),
        date = list(as.Date("2020-01-01") + code),
        named = list(site = code),
        two = list(code, rep(c("u", "v"), length.out = n)),
        named_two = list(site = code, arm = rep(c("u", "v"), each = n / 2)))
    for (name in names(kinds)) {
        strata <- kinds[[name]]
        fit <- ph_fit(s$time, s$status, x, strata = strata)
        values <- fit$strata_values
        # the oracle: for each stratum in fit order, a row of that stratum
        # (any row: its variables are constant there) taken through
        # as.data.frame() of the variables themselves
        first <- match(seq_len(fit$n_strata), fit$prepared$stratum)
        rows <- fit$prepared$order[first]
        labels <- names(strata)
        if (is.null(labels)) labels <- character(length(strata))
        blank <- !nzchar(labels)
        labels[blank] <- if (length(strata) == 1L) "strata" else paste0("strata", which(blank))
        parts <- lapply(strata, function(v) v[rows])
        names(parts) <- labels
        want <- as.data.frame(parts, optional = TRUE, stringsAsFactors = FALSE)
        expect_identical(values, want, info = name)
        expect_identical(nrow(values), fit$n_strata, info = name)
    }
})

test_that("a matrix's columns and one stratum variable are named alike in every form", {
    s <- ph_small()
    n <- nrow(s)
    x <- cbind(s$a, s$b)
    wide <- sapply(1:21, function(j) s$a * j + s$b * (j %% 3))
    # each form of the design and the names its coefficients must have
    designs <- list(
        plain = list(x = x, names = c("x1", "x2")),
        row_names = list(x = `rownames<-`(x, paste0("r", seq_len(n))), names = c("x1", "x2")),
        integer = list(x = `storage.mode<-`(round(x * 10), "integer"), names = c("x1", "x2")),
        one_column = list(x = x[, 1L, drop = FALSE], names = "x1"),
        wide = list(x = wide, names = paste0("x", 1:21)),
        given = list(x = `colnames<-`(x, c("a", "b")), names = c("a", "b")))
    for (name in names(designs)) {
        case <- designs[[name]]
        # (the wide design is aliased: its warning names the columns)
        out <- collect_warnings(ph_fit(s$time, s$status, case$x))
        expect_identical(names(coef(out$value)), case$names, info = name)
        plain <- unname(case$x)
        storage.mode(plain) <- "double"
        bare <- collect_warnings(ph_fit(s$time, s$status, plain))
        expect_identical(unname(coef(out$value)), unname(coef(bare$value)), info = name)
        if (name != "given") expect_identical(out$warnings, bare$warnings, info = name)
    }
    code <- s$group
    # one stratum variable in each form: the labels are its values as text in
    # stratum order, and the fit is the fit of its factor
    kinds <- list(integer = code, named = stats::setNames(code, paste0("r", seq_len(n))),
                  double = code + 0.5, logical = code == 2, character = c("c", "a", "b")[code],
                  factor = factor(c("lo", "mid", "hi")[code], levels = c("hi", "lo", "mid")))
    for (name in names(kinds)) {
        v <- kinds[[name]]
        fit <- ph_fit(s$time, s$status, x, strata = v)
        rows <- fit$prepared$order[match(seq_len(fit$n_strata), fit$prepared$stratum)]
        expect_identical(fit$strata_levels, as.character(v[rows]), info = name)
        expect_identical(ph_numbers(fit), ph_numbers(ph_fit(s$time, s$status, x,
                                                             strata = factor(v))), info = name)
    }
})
