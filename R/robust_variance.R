# The robust (sandwich) variance V (sum_g L_g L_g') V of a fit, with V the
# model variance and L_g the sum of the weighted score residuals of cluster
# g; no small-sample factor. cluster: the cluster (1..G) of each row in fit
# order, as fit$prepared$cluster holds it, or NULL for every row its own
# cluster. Returns the full matrix with dimnames, NA for aliased
# coefficients, on the caller's scale.
robust_variance <- function(fit, cluster = fit$prepared$cluster) {
    d <- fit_prepared(fit)
    if (!is.null(cluster) && !is.integer(cluster)) cluster <- as.integer(cluster)
    meat <- native_score_crossprod(d, cluster)
    v <- d$var
    r <- v %*% meat %*% v
    r <- (r + t(r)) / 2
    r <- r / tcrossprod(d$scale)
    out <- fit$var
    out[] <- NA_real_
    out[d$kept, d$kept] <- r
    out
}
