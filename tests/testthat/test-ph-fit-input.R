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
