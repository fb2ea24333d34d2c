# The native entry points after the fit (quillon_baseline_hazard,
# quillon_linear_predictor, quillon_survival_curves) called directly: wrong
# arguments are refused with an error that names them, never a crash, and
# empty inputs give empty results.

native_inputs <- function() {
    s <- small_fit("efron")
    P <- s$fit$prepared
    tab <- .Call("quillon_baseline_hazard", P$time, P$status, P$x, P$offset, P$weights,
                 P$stratum_end, P$ties, P$coef, NULL, PACKAGE = "quillon")
    list(P = P, tab = tab, x = P$x[1:5, , drop = FALSE], eta = rep(0.1, 5),
         stratum = c(1L, 2L, 3L, NA, 2L), times = c(1, 5, 9), var = P$var)
}

# The defaults with some arguments replaced (NULL included, and lists as
# they are).
replace_args <- function(a, over) {
    for (name in names(over)) a[name] <- list(over[[name]])
    a
}

baseline_call <- function(P, ...) {
    a <- replace_args(list(time = P$time, status = P$status, x = P$x, offset = P$offset,
                           weights = P$weights, ends = P$stratum_end, ties = P$ties,
                           coef = P$coef, entry = NULL), list(...))
    .Call("quillon_baseline_hazard", a$time, a$status, a$x, a$offset, a$weights, a$ends,
          a$ties, a$coef, a$entry, PACKAGE = "quillon")
}

curves_call <- function(v, ...) {
    a <- replace_args(list(tab = v$tab, n_strata = 3L, var = v$var, x = v$x, eta = v$eta,
                           stratum = v$stratum, times = v$times, per_row = FALSE,
                           event = NULL, type = 1L, se = TRUE, z = 1.96), list(...))
    .Call("quillon_survival_curves", a$tab, a$n_strata, a$var, a$x, a$eta, a$stratum,
          a$times, a$per_row, a$event, a$type, a$se, a$z, PACKAGE = "quillon")
}

test_that("wrong arguments of the native entry points are refused, naming the argument", {
    v <- native_inputs()
    P <- v$P
    unsorted <- v$tab
    unsorted$time <- rev(unsorted$time)
    unnamed <- unname(v$tab)
    short <- v$tab
    short$cumhaz <- short$cumhaz[-1]
    cases <- list(
        list(quote(baseline_call(P, status = as.double(P$status))), "'status'"),
        list(quote(baseline_call(P, time = P$time[-1])), "'times'"),
        list(quote(baseline_call(P, weights = NULL)), "'weights'"),
        list(quote(baseline_call(P, ends = as.double(P$stratum_end))), "'strata'"),
        list(quote(baseline_call(P, x = P$x[-1, ])), "'covariates'"),
        list(quote(baseline_call(P, coef = 1)), "'coef'"),
        list(quote(baseline_call(P, ties = 2L)), "'ties'"),
        list(quote(baseline_call(P, entry = P$time)), "'entry' must be finite and below"),
        list(quote(baseline_call(P, entry = as.integer(P$time) - 1L)), "'entry' must be a double"),
        list(quote(.Call("quillon_linear_predictor", 1, 0, numeric(0), NULL,
                         PACKAGE = "quillon")), "'x'"),
        list(quote(.Call("quillon_linear_predictor", P$x, 0, P$coef, NULL,
                         PACKAGE = "quillon")), "'offset'"),
        list(quote(.Call("quillon_linear_predictor", P$x, P$offset, P$coef, diag(3),
                         PACKAGE = "quillon")), "'var'"),
        list(quote(curves_call(v, tab = 1)), "'baseline'"),
        list(quote(curves_call(v, tab = unnamed)), "named list"),
        list(quote(curves_call(v, tab = short)), "'baseline\\$cumhaz'"),
        list(quote(curves_call(v, tab = unsorted)), "sorted"),
        list(quote(curves_call(v, n_strata = 2L)), "'baseline\\$stratum' must lie in 1..2"),
        list(quote(curves_call(v, n_strata = NA_integer_)), "'n_strata'"),
        list(quote(curves_call(v, var = diag(3))), "'var'"),
        list(quote(curves_call(v, x = v$x[, 1, drop = FALSE])), "'x'"),
        list(quote(curves_call(v, eta = 1)), "'eta'"),
        list(quote(curves_call(v, stratum = 1:5 + 0)), "'stratum'"),
        list(quote(curves_call(v, per_row = NA)), "'per_row'"),
        list(quote(curves_call(v, per_row = TRUE)), "one time per row"),
        list(quote(curves_call(v, type = 2L)), "'type'"),
        list(quote(curves_call(v, se = 1)), "'se'"),
        list(quote(curves_call(v, z = -1)), "'band_z'"),
        list(quote(curves_call(v, event = 1:5)), "'event'"),
        list(quote(curves_call(v, event = rep(1L, 5), per_row = TRUE, times = rep(2, 5))),
             "'event' needs")
    )
    for (case in cases)
        expect_error(eval(case[[1]]), case[[2]], info = deparse(case[[1]]))
})

test_that("empty inputs give empty results", {
    v <- native_inputs()
    none <- curves_call(v, x = v$x[0, , drop = FALSE], eta = numeric(0), stratum = integer(0))
    expect_identical(dim(none$fit), c(0L, 3L))
    no_times <- curves_call(v, times = numeric(0))
    expect_identical(dim(no_times$upper), c(5L, 0L))
    P <- v$P
    no_events <- baseline_call(P, status = integer(length(P$status)))
    expect_identical(length(no_events$time), 0L)
    expect_identical(dim(no_events$mean), c(0L, ncol(P$x)))
    flat <- curves_call(v, tab = no_events)
    expect_true(all(flat$fit == 1 | is.na(flat$fit)))
    expect_identical(is.na(flat$fit[, 1]), c(FALSE, FALSE, FALSE, TRUE, FALSE))
})
