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

# The standardized column j is the caller's divided by scale[j] after
# centring, so its coefficient is scale[j] times the caller's, its score
# 1 / scale[j] times, and the covariance of coefficients i and j
# scale[i] * scale[j] times. The scales are powers of two: these maps are
# exact. Centring moves every linear predictor by one constant, which
# changes neither the likelihood nor any of these.
#
#   run     the result of fit_standardized()
#   sorted  the data in fit order (sort_for_fit())
#   std     the standardized design (standardize_design())
#   names   the p column names; init the caller's p starting values
#   settings  the arguments of cf6 (max_iter, ties, conv_tol, pivot_tol)
fit_result <- function(run, sorted, std, names, init, settings) {
    max_iter <- settings$max_iter
    p <- length(names)
    raw <- run$raw
    kept <- run$kept
    k <- length(kept)
    s <- std$scale[kept]
    b_std <- raw$coef[seq_len(k)]
    v_std <- matrix(raw$imat, k, k)

    infinite <- infinite_coefficients(run, sorted, std, settings)
    # A pivot rejected only at the end belongs to a coefficient whose
    # information vanished as the fit went far out. Along its own column
    # that is monotone likelihood, and its standard error is infinite; if
    # not, the fit went out along a combination of columns, and the
    # coefficient is no estimate at all.
    lost <- run$vanished & !infinite
    b <- b_std / s
    v <- v_std / s / rep(s, each = k)
    endless <- run$vanished & infinite
    if (any(endless)) diag(v)[endless] <- Inf
    # The scales cannot make a finite standardized result infinite in any
    # design that standardize_design() accepts, but a fit must never hand
    # back NaN as an estimate.
    broken <- !lost & !is.finite(b)
    lost <- lost | broken
    if (any(lost)) {
        b[lost] <- NA_real_
        v[lost, ] <- NA_real_
        v[, lost] <- NA_real_
    }

    score <- next_step <- coefficients <- rep(NA_real_, p)
    names(coefficients) <- names
    coefficients[kept] <- b
    var <- matrix(NA_real_, p, p, dimnames = list(names, names))
    var[kept, kept] <- v
    score[kept] <- raw$u * s
    names(score) <- names
    next_step[kept] <- drop(v_std %*% raw$u) / s
    names(next_step) <- names
    aliased <- run$aliased
    names(aliased) <- names
    names(init) <- names

    flag <- raw$flag
    iter <- raw$iter
    fit <- list(coefficients = coefficients, var = var, loglik = raw$loglik,
                score = score, aliased = aliased, rank = k,
                iter = iter, converged = fit_converged(flag, iter, max_iter, k), flag = flag,
                max_iter = max_iter, init = init)
    fit$tests <- fit_tests(raw, b_std, (init * std$scale)[kept], v_std, !lost & !run$vanished)
    # The Newton step that one more iteration would take from the returned
    # coefficients: close to zero at a maximum.
    fit$next_step <- next_step
    fit$infinite <- names[kept[infinite]]
    fit$vanished <- names[kept[lost & !broken]]
    fit$nonfinite <- names[kept[broken]]
    class(fit) <- "ph_fit"
    fit
}

# Which fitted coefficients are probably infinite: those along whose own
# column the likelihood rises for ever (an exact rule on the data), and
# those on a ridge of the likelihood along a combination of columns. With
# max_iter = 0 nothing was fitted, and nothing is said.
infinite_coefficients <- function(run, sorted, std, settings) {
    k <- length(run$kept)
    if (settings$max_iter == 0L) return(logical(k))
    own <- rising_directions(sorted, std$x, run$kept) != 0L
    own | rising_combination(sorted, std, run, settings, own | run$vanished)
}

# The likelihood-ratio, Wald and score tests of coefficients = init, each on
# as many degrees of freedom as there are non-aliased coefficients. The
# Wald statistic is formed on the standardized scale, where the variance
# matrix is well conditioned whatever the units, by the package's own
# decomposition (NA when the matrix is singular); it leaves out
# coefficients of infinite variance, which add nothing to it.
fit_tests <- function(raw, b_std, init_std, v_std, usable) {
    df <- length(b_std)
    lr <- 2 * (raw$loglik[2L] - raw$loglik[1L])
    wald <- 0
    if (any(usable)) {
        delta <- b_std[usable] - init_std[usable]
        v <- if (all(usable)) v_std else v_std[usable, usable, drop = FALSE]
        wald <- .Call("quillon_wald_statistic", v, delta, PACKAGE = "quillon")
    }
    stat <- c(lr, wald, raw$sctest)
    p <- if (df > 0L) stats::pchisq(stat, df, lower.tail = FALSE) else rep(NA_real_, 3L)
    tests <- cbind(statistic = stat, df = df, p = p)
    rownames(tests) <- c("likelihood ratio", "Wald", "score")
    tests
}

fit_warnings <- function(fit) {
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
