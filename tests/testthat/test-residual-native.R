# The native entry points after a fit called directly: each wrong argument
# is refused with an error that names it, before anything is read, and no
# argument is ever changed.

postfit_args <- function() {
    d <- ph_rossi()
    fit <- ph_fit(d$time, d$status, d$x[, c("age", "prio")], strata = d$data$race)
    p <- fit$prepared
    list(time = p$time, status = p$status, x = p$x, offset = p$offset, weights = p$weights,
         stratum_end = p$stratum_end, ties = p$ties, coef = p$coef, order = p$order,
         var = p$var, entry = NULL)
}

call_residuals <- function(a, type = "score", position = a$order, transform = NULL,
                           mult = NULL, add = NULL, weighted = FALSE) {
    .Call("quillon_residuals", a$time, a$status, a$x, a$offset, a$weights, a$stratum_end,
          a$ties, a$coef, type, position, transform, mult, add, weighted, a$entry,
          PACKAGE = "quillon")
}

call_crossprod <- function(a, cluster = NULL) {
    .Call("quillon_score_crossprod", a$time, a$status, a$x, a$offset, a$weights,
          a$stratum_end, a$ties, a$coef, cluster, a$entry, PACKAGE = "quillon")
}

call_ph_test <- function(a, transform = 0L, term = 1:2, exact = TRUE, pivot_tol = 1e-9) {
    .Call("quillon_ph_test", a$time, a$status, a$x, a$offset, a$weights, a$stratum_end,
          a$ties, a$coef, transform, term, exact, pivot_tol, a$entry, PACKAGE = "quillon")
}

test_that("wrong sorted data are refused by name by every entry point", {
    good <- postfit_args()
    spoil <- list(
        list("status", as.double(good$status), "'status' must be an integer vector"),
        list("time", good$time[-1], "'time' must be a double vector of length 432"),
        list("time", as.integer(good$time), "'time' must be a double vector"),
        list("offset", NULL, "'offset' must be a double vector"),
        list("weights", good$weights[-1], "'weights' must be a double vector"),
        list("stratum_end", as.double(good$stratum_end), "'stratum_end' must be an integer"),
        list("x", as.vector(good$x), "'x' must be a double matrix with 432 rows"),
        list("x", good$x[-1, ], "'x' must be a double matrix with 432 rows"),
        list("coef", 0, "'coef' must be a double vector of length 2"),
        list("ties", 2L, "'ties' must be 0 \\(Breslow\\) or 1 \\(Efron\\)"),
        list("ties", "efron", "'ties' must be 0"))
    for (s in spoil) {
        a <- good
        a[s[[1]]] <- list(s[[2]])
        expect_error(call_residuals(a), paste0("quillon_residuals: ", s[[3]]))
        expect_error(call_crossprod(a), paste0("quillon_score_crossprod: ", s[[3]]))
        expect_error(call_ph_test(a), paste0("quillon_ph_test: ", s[[3]]))
    }
})

test_that("wrong arguments of each entry point are refused by name", {
    a <- postfit_args()
    bad_residuals <- list(
        list(type = "pearson"), list(type = c("score", "score")), list(type = NA_character_),
        list(position = rev(a$order)[-1]), list(position = replace(a$order, 1, 0L)),
        list(position = replace(a$order, 2, a$order[1])), list(position = as.double(a$order)),
        list(transform = diag(3)), list(mult = 1), list(add = c(1, 2, 3)),
        list(weighted = NA), list(weighted = 1))
    messages <- c("'type' must be", "'type' must be", "'type' must be", "'position' must be",
                  "'position' must hold each of 1..432", "'position' must hold each",
                  "'position' must be an integer", "'transform' must be", "'mult' must be",
                  "'add' must be", "'weighted' must be TRUE or FALSE",
                  "'weighted' must be TRUE or FALSE")
    for (k in seq_along(bad_residuals))
        expect_error(do.call(call_residuals, c(list(a), bad_residuals[[k]])),
                     paste0("quillon_residuals: ", messages[k]))
    n <- length(a$time)
    for (cluster in list(integer(n - 1), rep(0L, n), replace(rep(1L, n), 5, NA), as.double(1:n)))
        expect_error(call_crossprod(a, cluster), "quillon_score_crossprod: 'cluster' must")
    bad_tests <- list(list(transform = 4L), list(transform = 0), list(term = 1L),
                      list(term = c(1L, 3L)), list(term = c(NA, 1L)), list(exact = NA),
                      list(pivot_tol = -1), list(pivot_tol = NaN))
    messages <- c("'transform' must be", "'transform' must be", "'term' must be an integer",
                  "'term' must hold codes", "'term' must hold codes", "'exact' must be",
                  "'pivot_tol' must be", "'pivot_tol' must be")
    for (k in seq_along(bad_tests))
        expect_error(do.call(call_ph_test, c(list(a), bad_tests[[k]])),
                     paste0("quillon_ph_test: ", messages[k]))
    nan_time <- a
    nan_time$time[10] <- NaN
    expect_error(call_ph_test(nan_time), "'time' must not be NaN")
    expect_error(call_ph_test(a, transform = 3L, term = 1:2), NA)
    zero <- a
    zero$time[which(zero$status == 1L)[1]] <- 0
    expect_error(call_ph_test(zero, transform = 3L), "needs event times above 0")
})

test_that("start times must be finite and below the times, in every entry point", {
    a <- postfit_args()
    early <- a$time - 0.5
    below <- "'entry' must be finite and below 'time' in every row; "
    cases <- list(
        list(replace(early, c(3, 9), a$time[c(3, 9)]), paste0(below, "2 rows are not")),
        list(replace(early, 5, a$time[5] + 1), paste0(below, "1 row is not")),
        list(replace(early, 5, NA), paste0(below, "1 row is not")),
        list(replace(early, 7, -Inf), paste0(below, "1 row is not")),
        list(as.integer(early), "'entry' must be a double vector of length 432"),
        list(early[-1], "'entry' must be a double vector of length 432"))
    for (case in cases) {
        a$entry <- case[[1]]
        expect_error(call_residuals(a), paste0("quillon_residuals: ", case[[2]]))
        expect_error(call_crossprod(a), paste0("quillon_score_crossprod: ", case[[2]]))
        expect_error(call_ph_test(a), paste0("quillon_ph_test: ", case[[2]]))
    }
    # Starts below every time are right-censored data.
    a$entry <- rep(-1, length(a$time))
    b <- postfit_args()
    expect_equal(call_residuals(a, "martingale"), call_residuals(b, "martingale"),
                 tolerance = 1e-14)
    expect_equal(call_crossprod(a), call_crossprod(b), tolerance = 1e-13)
    expect_equal(call_ph_test(a)$chisq, call_ph_test(b)$chisq, tolerance = 1e-12)
})

test_that("the entry points change none of their arguments", {
    a <- postfit_args()
    copy <- unserialize(serialize(a, NULL))
    call_residuals(a, "martingale")
    call_residuals(a, "schoenfeld", transform = a$var, mult = c(2, 3), add = c(1, 1))
    call_residuals(a, "score", weighted = TRUE)
    call_crossprod(a, rep(1:8, length.out = length(a$time)))
    call_ph_test(a, exact = FALSE)
    expect_identical(a, copy)
    a$entry <- a$time - 0.5
    copy <- unserialize(serialize(a, NULL))
    call_residuals(a, "deviance")
    call_residuals(a, "score", transform = a$var, mult = c(2, 3), weighted = TRUE)
    call_residuals(a, "schoenfeld")
    call_crossprod(a)
    call_ph_test(a)
    expect_identical(a, copy)
})
