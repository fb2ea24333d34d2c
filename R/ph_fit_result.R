# Turning cf6's result on the standardized design into a "ph_fit" object on
# the caller's scale, and the warnings that a user of the fit needs to see.

# cf6 reports the end of the fit in 'flag': the rank that the decomposition
# found (negated when the information matrix was not non-negative definite),
# or 1000 when the iteration limit ended the fit. A rank of 1000 needs at
# least 1000 columns and cannot be told apart from the limit when the fit
# also used every iteration; that case is reported as not converged.
fit_converged <- function(flag, iter, max_iter, n_var) {
    if (max_iter == 0L) return(FALSE)
    if (flag != 1000L) return(TRUE)
    n_var >= 1000L && iter < max_iter
}

# cf6's result on the standardized design mapped to the caller's scale (by
# quillon_fit_summary): the standardized column j is the caller's divided
# by scale[j] after centring, so its coefficient is scale[j] times the
# caller's, its score 1 / scale[j] times, and the covariance of coefficients
# i and j scale[i] * scale[j] times. The scales are powers of two: these
# maps are exact. Centring moves every linear predictor by one constant,
# which changes neither the likelihood nor any of these.
#
#   run     the result of fit_standardized()
#   sorted  the data in fit order (see prepare_inputs())
#   std     the standardized design (see standardize_design())
#   names   the p column names; init the caller's p starting values
#   settings  the arguments of cf6 (max_iter, ties, conv_tol, pivot_tol)
#
# Returns the list of the fit's results (coefficients to nonfinite).
fit_result <- function(run, sorted, std, names, init, settings) {
    max_iter <- settings$max_iter
    p <- length(init)
    raw <- run$raw
    kept <- run$kept
    k <- length(kept)
    all_kept <- k == p
    init_std <- init * std$scale
    if (!all_kept) init_std <- init_std[kept]
    out <- .Call("quillon_fit_summary", raw$coef, raw$imat, raw$u,
                 if (all_kept) std$scale else std$scale[kept], init_std,
                 if (all_kept) std$max_abs else std$max_abs[kept], std$x, kept, sorted$time,
                 sorted$status, sorted$weights, sorted$stratum_end, sorted$entry,
                 PACKAGE = "quillon")
    b <- out$coefficients
    v <- out$var
    score <- out$score
    step <- out$next_step

    # Which coefficients are probably infinite: those along whose own column
    # the likelihood rises for ever (an exact rule on the data, whose first
    # test the summary made), and those on a ridge of the likelihood along
    # a combination of columns (which the next Newton step shows). With
    # max_iter = 0 nothing was fitted, and nothing is said.
    infinite <- logical(k)
    if (max_iter != 0L && !(all(out$larger & out$smaller) && out$small_step))
        infinite <- infinite_coefficients(run, sorted, std, settings, out)
    vanished <- run$vanished
    # A pivot rejected only at the end belongs to a coefficient whose
    # information vanished as the fit went far out. Along its own column
    # that is monotone likelihood, and its standard error is infinite; if
    # not, the fit went out along a combination of columns, and the
    # coefficient is no estimate at all. The scales cannot make a finite
    # standardized result infinite in any design that standardize_design()
    # accepts, but a fit must never hand back NaN as an estimate.
    lost <- vanished & !infinite
    broken <- !lost & !is.finite(b)
    if (any(vanished) || any(broken)) {
        endless <- vanished & infinite
        if (any(endless)) diag(v)[endless] <- Inf
        lost <- lost | broken
        b[lost] <- NA_real_
        v[lost, ] <- NA_real_
        v[, lost] <- NA_real_
    }
    if (!all_kept) {
        # the aliased columns are NA throughout
        full <- rep(NA_real_, p)
        b <- replace(full, kept, b)
        score <- replace(full, kept, score)
        step <- replace(full, kept, step)
        full_v <- matrix(NA_real_, p, p)
        full_v[kept, kept] <- v
        v <- full_v
    }
    names(b) <- names(score) <- names(step) <- names(init) <- names
    dimnames(v) <- list(names, names)
    aliased <- run$aliased
    names(aliased) <- names
    flag <- raw$flag
    iter <- raw$iter
    list(coefficients = b, var = v, loglik = raw$loglik, score = score, aliased = aliased,
         rank = k, iter = iter, converged = fit_converged(flag, iter, max_iter, k),
         flag = flag, max_iter = max_iter, init = init, tests = fit_tests(raw, k, out$wald),
         next_step = step, infinite = names[kept[infinite]],
         vanished = names[kept[lost & !broken]], nonfinite = names[kept[broken]])
}

# Which fitted coefficients are probably infinite (see fit_result()), from
# the summary of the fit: 'larger' and 'smaller' are the first test of the
# rule along each column, 'small_step' whether the next Newton step is too
# small to look along.
infinite_coefficients <- function(run, sorted, std, settings, summary) {
    own <- rising_directions(sorted, std$x, run$kept,
                             rbind(summary$larger, summary$smaller)) != 0L
    if (summary$small_step) return(own)
    own | rising_combination(sorted, std, run, settings, own | run$vanished)
}

# The likelihood-ratio, Wald and score tests of coefficients = init, each on
# as many degrees of freedom (df) as there are non-aliased coefficients. The
# Wald statistic is formed by quillon_fit_summary on the standardized scale,
# where the variance matrix is well conditioned whatever the units, by the
# package's own decomposition (NA when the matrix is singular); it leaves
# out coefficients of infinite variance, which add nothing to it.
fit_tests <- function(raw, df, wald) {
    stat <- c(2 * (raw$loglik[2L] - raw$loglik[1L]), wald, raw$sctest)
    p <- if (df > 0L) stats::pchisq(stat, df, lower.tail = FALSE) else rep(NA_real_, 3L)
    tests <- c(stat, df, df, df, p)
    dim(tests) <- c(3L, 3L)
    dimnames(tests) <- test_dimnames
    tests
}

test_dimnames <- list(c("likelihood ratio", "Wald", "score"), c("statistic", "df", "p"))

# The names of the fields of a "ph_fit" object as fit_design() makes it
# (with 'dropped' last), of its prepared data, and the dimnames of its
# tests: what quillon_fit_object lays its object out by.
object_layout <- list(
    fields = c("coefficients", "var", "loglik", "score", "aliased", "rank", "iter", "converged",
               "flag", "max_iter", "init", "tests", "next_step", "infinite", "vanished",
               "nonfinite", "n", "nevent", "n_strata", "strata_levels", "strata_values",
               "center", "scale", "prepared", "y", "assign", "term_labels", "ties", "conv_tol",
               "pivot_tol", "call", "robust", "dropped"),
    prepared_fields = c("time", "status", "x", "weights", "offset", "stratum_end", "stratum",
                        "order", "kept", "center", "scale", "offset_shift", "coef", "var",
                        "ties", "entry"),
    test_dimnames = test_dimnames)

fit_warnings <- function(fit) {
    # A fit that converged with nothing to say, tested first: most fits.
    # (read unclassed: `$` on the fit looks for a method of its class each
    # time)
    f <- unclass(fit)
    if ((f$converged || f$max_iter == 0L) && f$flag >= 0L && !any(f$aliased) &&
        !length(f$infinite) && !length(f$vanished) && !length(f$nonfinite))
        return(invisible(fit))
    plural <- function(v, one, many) if (length(v) == 1L) one else many
    if (fit$max_iter > 0L && !fit$converged)
        warning(sprintf("ph_fit: no convergence within max_iter = %d iterations", fit$max_iter),
                call. = FALSE)
    aliased <- names(fit$aliased)[fit$aliased]
    if (length(aliased))
        warning(sprintf("ph_fit: the design is rank-deficient; aliased column%s (coefficient NA): %s",
                        plural(aliased, "", "s"), paste(aliased, collapse = ", ")),
                call. = FALSE)
    if (fit$flag < 0L)
        warning("ph_fit: the information matrix is not non-negative definite", call. = FALSE)
    if (length(fit$infinite))
        warning(sprintf(paste("ph_fit: the partial likelihood keeps rising along %s;",
                              "the coefficient%s probably infinite"),
                        paste(fit$infinite, collapse = ", "),
                        plural(fit$infinite, " is", "s are")),
                call. = FALSE)
    if (length(fit$vanished))
        warning(sprintf(paste("ph_fit: the information about %s vanished during the fit,",
                              "as it does when the partial likelihood keeps rising along a",
                              "combination of columns; coefficient%s set to NA"),
                        paste(fit$vanished, collapse = ", "), plural(fit$vanished, "", "s")),
                call. = FALSE)
    if (length(fit$nonfinite))
        warning(sprintf("ph_fit: the fit gave a non-finite value for %s; coefficient%s set to NA",
                        paste(fit$nonfinite, collapse = ", "), plural(fit$nonfinite, "", "s")),
                call. = FALSE)
    invisible(fit)
}
