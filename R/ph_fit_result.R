# Turning cf6's result list into a "ph_fit" object, and the warnings that a
# user of the fit needs to see.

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

fit_result <- function(raw, names, init, max_iter, spread) {
    n_var <- length(names)
    # imat comes row by row; it is symmetric, so reading it by columns is
    # the same.
    imat <- matrix(raw$imat, n_var, n_var, dimnames = list(names, names))
    # The inverse is zero in the row and column of a rejected pivot: those
    # columns of the design are aliased with the others.
    aliased <- stats::setNames(!is.na(diag(imat)) & diag(imat) == 0, names)
    coefficients <- stats::setNames(raw$coef[seq_len(n_var)], names)
    coefficients[aliased] <- NA_real_
    var <- imat
    var[aliased, ] <- NA_real_
    var[, aliased] <- NA_real_
    score <- stats::setNames(raw$u, names)
    rank <- sum(!aliased)
    flag <- raw$flag
    iter <- raw$iter
    converged <- fit_converged(flag, iter, max_iter, n_var)

    fit <- list(coefficients = coefficients, var = var, loglik = raw$loglik,
                score = score, aliased = aliased, rank = rank,
                iter = iter, converged = converged, flag = flag, max_iter = max_iter,
                init = stats::setNames(init, names))
    fit$tests <- fit_tests(fit, raw$sctest)
    # The Newton step that one more iteration would take from the returned
    # coefficients: close to zero at a true maximum, but still moving the
    # linear predictor by about 1 for a coefficient heading for infinity.
    fit$next_step <- stats::setNames(drop(imat %*% raw$u), names)
    fit$infinite <- probably_infinite(fit, spread)
    class(fit) <- "ph_fit"
    fit
}

# The likelihood-ratio, Wald and score tests of coefficients = init, each on
# as many degrees of freedom as there are non-aliased coefficients.
fit_tests <- function(fit, sctest) {
    df <- fit$rank
    ok <- !fit$aliased
    lr <- 2 * (fit$loglik[2L] - fit$loglik[1L])
    wald <- NA_real_
    if (df > 0L) {
        delta <- fit$coefficients[ok] - fit$init[ok]
        info <- tryCatch(solve(fit$var[ok, ok, drop = FALSE]), error = function(e) NULL)
        if (!is.null(info)) wald <- drop(crossprod(delta, info %*% delta))
    } else {
        wald <- 0
    }
    stat <- c(lr, wald, sctest)
    p <- if (df > 0L) stats::pchisq(stat, df, lower.tail = FALSE) else rep(NA_real_, 3L)
    tests <- cbind(statistic = stat, df = df, p = p)
    rownames(tests) <- c("likelihood ratio", "Wald", "score")
    tests
}

# A coefficient is probably infinite (the partial likelihood keeps rising as
# it grows: monotone likelihood) when one more Newton step would still move
# the linear predictor by a clear amount across the range of its covariate.
# Along such a direction the information decays exponentially, so each
# Newton step changes the linear predictor by about 1 however far the
# coefficient has gone, while its standard error grows without bound; at a
# true maximum the step is nil. A fit that stopped at the iteration limit
# may simply be unfinished, so there the standard error must also exceed
# the coefficient. A converged fit that is still moving was held back by
# the step bound, which is only reached on the way to infinity.
probably_infinite <- function(fit, spread) {
    if (fit$max_iter == 0L) return(character())
    b <- fit$coefficients
    se <- sqrt(diag(fit$var))
    moving <- abs(fit$next_step) * spread > 0.1
    flat <- !fit$aliased & is.finite(b) & is.finite(se) & moving &
        (fit$converged | se > abs(b))
    names(b)[flat]
}

fit_warnings <- function(fit) {
    if (fit$max_iter > 0L && !fit$converged)
        warning(sprintf("ph_fit: no convergence within max_iter = %d iterations", fit$max_iter),
                call. = FALSE)
    if (any(fit$aliased))
        warning(sprintf("ph_fit: the design is rank-deficient; aliased column%s (coefficient NA): %s",
                        if (sum(fit$aliased) == 1L) "" else "s",
                        paste(names(fit$aliased)[fit$aliased], collapse = ", ")),
                call. = FALSE)
    if (fit$flag < 0L)
        warning("ph_fit: the information matrix is not non-negative definite", call. = FALSE)
    if (length(fit$infinite))
        warning(sprintf(paste("ph_fit: the partial likelihood keeps rising along %s;",
                              "the coefficient%s probably infinite"),
                        paste(fit$infinite, collapse = ", "),
                        if (length(fit$infinite) == 1L) " is" else "s are"),
                call. = FALSE)
    invisible(fit)
}
