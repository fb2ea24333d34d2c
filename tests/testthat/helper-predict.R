# Shared fixtures for the tests of the baseline hazard, the predictions and
# the survival curves.

# A fit of the small data set (ph_small) with tied events, case weights, an
# offset and three strata; the rows are not in time order.
small_fit <- function(ties = "efron", weights = TRUE, offset = TRUE) {
    d <- ph_small()
    w <- if (weights) c(1, 2, 0.5, 1.5)[(seq_len(nrow(d)) %% 4) + 1] else NULL
    off <- if (offset) seq(-0.3, 0.4, length.out = nrow(d)) else NULL
    fit <- ph_fit(d$time, d$status, as.matrix(d[c("a", "b")]), strata = d$group,
                  weights = w, offset = off, ties = ties)
    list(fit = fit, data = d, weights = if (is.null(w)) rep(1, nrow(d)) else w,
         offset = if (is.null(off)) rep(0, nrow(d)) else off,
         x = as.matrix(d[c("a", "b")]))
}

# The same fit with its prepared data re-expressed with a non-trivial
# centring, scaling and offset shift: x = (design - center) / scale,
# offset = caller offset - shift, coefficients and covariance on that scale.
# Every result after the fit must be the same up to rounding.
rescaled_fit <- function(fit, center, scale, shift) {
    P <- fit$prepared
    design <- sweep(sweep(P$x, 2L, P$scale, "*"), 2L, P$center, "+")
    P$x <- sweep(sweep(design, 2L, center, "-"), 2L, scale, "/")
    P$offset <- P$offset + P$offset_shift - shift
    P$coef <- P$coef / P$scale * scale
    P$var <- P$var / outer(P$scale, P$scale) * outer(scale, scale)
    P$center <- center
    P$scale <- scale
    P$offset_shift <- shift
    fit$prepared <- P
    fit
}

# Largest elementwise relative difference (0 where both are 0).
rel_error <- function(a, b) {
    max(abs(a - b) / pmax(abs(a), abs(b), 1e-300))
}
