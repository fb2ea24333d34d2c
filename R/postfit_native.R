# The native passes after a fit. Each reads the data of fit$prepared (see
# prepared_data() in ph_fit.R) exactly as the fit's final cf6 call read them,
# with the fitted coefficients on the same scale, and the rows' start times
# (d$entry, NULL for right-censored data): every risk set then holds the rows
# with entry < t <= time.

native_residuals <- function(d, type, position, transform = NULL, mult = NULL, add = NULL,
                             weighted = FALSE) {
    .Call("quillon_residuals", d$time, d$status, d$x, d$offset, d$weights, d$stratum_end,
          d$ties, d$coef, type, position, transform, mult, add, weighted, d$entry,
          PACKAGE = "quillon")
}

native_score_crossprod <- function(d, cluster) {
    .Call("quillon_score_crossprod", d$time, d$status, d$x, d$offset, d$weights,
          d$stratum_end, d$ties, d$coef, cluster, d$entry, PACKAGE = "quillon")
}

native_ph_test <- function(d, transform, term, exact, pivot_tol) {
    .Call("quillon_ph_test", d$time, d$status, d$x, d$offset, d$weights, d$stratum_end,
          d$ties, d$coef, transform, term, exact, pivot_tol, d$entry, PACKAGE = "quillon")
}

# The data of a fit for the computations after it, or a clear error for
# what is not a fit, or a fit made before fits kept them.
fit_prepared <- function(fit) {
    if (!inherits(fit, "ph_fit"))
        input_error("'fit' must be a model fitted by ph_fit()")
    d <- fit$prepared
    if (is.null(d))
        input_error("'fit' holds no prepared data; fit it again with this version of quillon")
    d
}
