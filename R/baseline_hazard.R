# The baseline hazard of a fit (documented in man/baseline_hazard.Rd), and
# the pieces of the fit's prepared data that the computations after the fit
# share.
baseline_hazard <- function(fit, centered = FALSE) {
    P <- fit_prepared(fit)
    check_flag(centered, "centered")
    tab <- baseline_table(P)
    # The table is at eta = 0 on the prepared scale; the caller's eta = 0 (or
    # the caller's mean row) is a constant away from it.
    log_factor <- if (centered) centered_shift(P, tab) else -prepared_constant(P)
    factor <- exp(log_factor)
    data.frame(stratum = fit$strata_levels[tab$stratum], time = tab$time,
               hazard = tab$hazard * factor, cumhaz = tab$cumhaz * factor,
               stringsAsFactors = FALSE)
}

check_flag <- function(v, name) {
    if (!is.logical(v) || length(v) != 1L || is.na(v))
        input_error("'", name, "' must be TRUE or FALSE")
    invisible(v)
}

# The baseline table on the prepared scale: one entry per event time of each
# stratum, with the increments, their running sums, the variance sums, the
# increment-weighted means of the covariates and Efron's tied shares, and
# the column means of the prepared covariates (see quillon_baseline_hazard
# in the README).
baseline_table <- function(P) {
    .Call("quillon_baseline_hazard", P$time, P$status, P$x, P$offset, P$weights,
          P$stratum_end, P$ties, P$coef, P$entry, PACKAGE = "quillon")
}

# The linear predictor of rows of prepared-scale covariates, and its
# standard error when var is given.
linear_predictor <- function(x, offset, P, var = NULL) {
    .Call("quillon_linear_predictor", x, as.double(offset), P$coef, var, PACKAGE = "quillon")
}

# C in eta(caller) = eta(prepared) + C: the centring of the covariates and
# the shift of the offset, which the partial likelihood does not see.
prepared_constant <- function(P) {
    shift <- matrix(P$center / P$scale, 1L)
    linear_predictor(shift, P$offset_shift, P)$fit
}

# log of the factor that takes the prepared baseline to the baseline at the
# fitted rows' column means, with a zero offset on the caller's scale.
centered_shift <- function(P, tab) {
    linear_predictor(matrix(tab$means, 1L), -P$offset_shift, P)$fit
}
