# The fitter of counting-process data called directly
# (.Call("quillon_fit_intervals", ...)): wrong arguments are refused by
# name before anything is read, no argument is ever changed, and rows that
# never leave the risk set give cf6's list to the bit.

# The bundled data sorted by week, entering follow-up late (entry below
# each row's week), with three covariates.
interval_args <- function() {
    d <- ph_rossi()
    o <- order(d$time)
    time <- as.double(d$time[o])
    n <- length(time)
    list(entry = pmax(0, floor(time * ((seq_len(n) * 37) %% 100) / 100) - 0.5), time = time,
         status = as.integer(d$status[o]), x = d$x[o, c("finyes", "age", "prio")],
         offset = numeric(n), weights = rep(1, n), stratum_end = c(integer(n - 1L), 1L),
         ties = 1L, coef = numeric(3), max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9)
}

call_intervals <- function(a) {
    .Call("quillon_fit_intervals", a$entry, a$time, a$status, a$x, a$offset, a$weights,
          a$stratum_end, a$ties, a$coef, a$max_iter, a$conv_tol, a$pivot_tol,
          PACKAGE = "quillon")
}

call_cf6 <- function(a) {
    .Call("cf6", a$max_iter, a$time, a$status, a$x, a$offset, a$weights, a$stratum_end, a$ties,
          a$conv_tol, a$pivot_tol, a$coef, 0L, PACKAGE = "quillon")
}

test_that("wrong arguments are refused by name, before anything is read", {
    good <- interval_args()
    # A matrix whose dim promises more elements than it holds.
    bytes <- serialize(matrix(0.5, 3L, 2L), NULL, xdr = TRUE)
    dim_at <- grepRaw(as.raw(c(0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2)), bytes, fixed = TRUE)
    bytes[dim_at + 4:7] <- as.raw(c(0, 0, 1L, 176L))  # 432 rows
    malformed <- unserialize(bytes)
    spoil <- list(
        list("entry", as.integer(good$entry), "'entry' must be a double vector of length 432"),
        list("entry", good$entry[-1], "'entry' must be a double vector of length 432"),
        list("entry", NULL, "'entry' must be a double vector"),
        list("status", as.double(good$status), "'status' must be an integer vector"),
        list("time", good$time[-1], "'time' must be a double vector of length 432"),
        list("offset", NULL, "'offset' must be a double vector"),
        list("weights", as.integer(good$weights), "'weights' must be a double vector"),
        list("stratum_end", as.double(good$stratum_end), "'stratum_end' must be an integer"),
        list("x", as.vector(good$x), "'x' must be a double matrix with 432 rows"),
        list("x", malformed, "'x' holds 6 elements, not the 432 x 2 that its dim says"),
        list("coef", 0, "'coef' must be a double vector of length 3"),
        list("ties", 2L, "'ties' must be 0 \\(Breslow\\) or 1 \\(Efron\\)"),
        list("entry", replace(good$entry, 5, good$time[5]),
             "'entry' must be less than 'time' in every row; 1 row is not"),
        list("entry", replace(good$entry, c(1, 9, 20), c(NaN, 60, Inf)),
             "'entry' must be less than 'time' in every row; 3 rows are not"))
    for (s in spoil) {
        a <- good
        a[s[[1]]] <- list(s[[2]])
        expect_error(call_intervals(a), paste0("quillon_fit_intervals: ", s[[3]]),
                     info = s[[3]])
    }
})

test_that("no argument is changed, whatever the call", {
    a <- interval_args()
    copy <- deep_copy(a)
    for (ties in 0:1) for (max_iter in c(-1L, 0L, 1L, 20L)) {
        a$ties <- ties
        a$max_iter <- max_iter
        call_intervals(a)
    }
    a$ties <- copy$ties
    a$max_iter <- copy$max_iter
    expect_identical(a, copy)
    bad <- a
    bad$entry[3] <- bad$time[3]
    bad_copy <- deep_copy(bad)
    expect_error(call_intervals(bad))
    expect_identical(bad, bad_copy)
})

test_that("rows that never leave give cf6's list, to the bit, at every exit", {
    a <- interval_args()
    a$offset <- round(sin(seq_along(a$time)), 2)
    a$weights <- rep(c(1, 2, 0.5), length.out = length(a$time))
    for (ties in 0:1) {
        for (max_iter in c(-1L, 0L, 1L, 20L)) {
            a$ties <- ties
            a$max_iter <- max_iter
            for (below in c(-Inf, 0)) {
                a$entry <- rep(below, length(a$time))
                expect_identical(call_intervals(a), call_cf6(a),
                                 info = sprintf("ties %d, max_iter %d, entry %g", ties,
                                                max_iter, below))
            }
        }
    }
    # No rows, and no covariates.
    empty <- list(entry = double(0), time = double(0), status = integer(0),
                  x = matrix(0, 0L, 2L), offset = double(0), weights = double(0),
                  stratum_end = integer(0), ties = 1L, coef = c(0.5, -1), max_iter = 5L,
                  conv_tol = 1e-9, pivot_tol = 1e-9)
    expect_identical(call_intervals(empty), call_cf6(empty))
    a$entry <- rep(-Inf, length(a$time))
    a$x <- a$x[, 0L, drop = FALSE]
    a$coef <- double(0)
    expect_identical(call_intervals(a), call_cf6(a))
})

test_that("the result is the list of ph_fit's interval fit, with late entry", {
    a <- interval_args()
    fit <- call_intervals(a)
    expect_identical(names(fit), c("coef", "means", "u", "imat", "loglik", "sctest", "iter",
                                   "flag"))
    expect_identical(fit$flag, 3L)
    expect_lt(fit$iter, 20L)
    # The same data through ph_fit(), which standardizes the design: the
    # same fit to rounding.
    ph <- ph_fit(a$time, a$status, a$x, entry = a$entry)
    expect_equal(unname(coef(ph)), fit$coef, tolerance = 1e-9)
    expect_equal(ph$loglik, fit$loglik, tolerance = 1e-12)
    expect_equal(unname(vcov(ph)), matrix(fit$imat, 3, 3), tolerance = 1e-9)
    # and later entries change it: the fit is not cf6's
    expect_gt(max(abs(call_cf6(a)$coef - fit$coef)), 1e-4)
})
