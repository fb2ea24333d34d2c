# The design as ph_fit() hands it to cf6: every covariate column centred at
# its mean and divided by the power of two nearest its standard deviation,
# and the offset shifted by a constant. Neither change alters the partial
# likelihood: a constant added to every linear predictor of a risk set
# cancels, and scaling a column only rescales its coefficient. What they
# change is the arithmetic. A covariate in any units, or far from zero,
# becomes a column of spread about 1 around 0, so the pivot test of the
# Cholesky decomposition (relative to the largest diagonal element), the
# step bound and exp() of the linear predictor all see numbers of one size.
#
#   covariates  the n x p design, rows in fit order
#   offset      the n offsets in the same order
#
# Returns x (the standardized n x p design), center and scale (length p:
# x[, j] == (covariates[, j] - center[j]) / scale[j]), constant (length p:
# columns with one value only, whose x is 0), offset (the shifted offsets)
# and offset_shift (the constant taken off them).
#
# The centre is R's mean(), which corrects its first sum with a second pass
# over the deviations; its accuracy sets how far a shift of the data can go
# (a column shifted by b keeps about 53 - log2(b / sd) bits of its own
# digits). The scale is a power of two so that dividing by it, and mapping
# the coefficients and their variances back, is exact. The offsets are
# shifted by their midrange, which leaves them as close to 0 as any constant
# can, so that exp() of a large common offset does not overflow.
standardize_design <- function(covariates, offset) {
    n <- nrow(covariates)
    p <- ncol(covariates)
    x <- covariates
    dimnames(x) <- NULL
    center <- numeric(p)
    scale <- rep(1, p)
    constant <- logical(p)
    for (j in seq_len(p)) {
        v <- covariates[, j]
        ends <- range(v)
        if (ends[1L] == ends[2L]) {
            center[j] <- ends[1L]
            constant[j] <- TRUE
            x[, j] <- 0
            next
        }
        m <- mean(v)
        d <- v - m
        if (!is.finite(m) || !all(is.finite(ends - m)))
            input_error("'x' column ", j, " has values too large to centre in double precision")
        spread <- sqrt(sum(d * d) / (n - 1L))
        if (!is.finite(spread) || spread < 1e-150) {
            # Deviations beyond 1e154 (or below 1e-150) overflow (or
            # underflow) when squared: divide them by the largest first. The
            # rounding does not matter, as the spread is rounded to a power
            # of two.
            largest <- max(abs(d))
            spread <- largest * sqrt(sum((d / largest)^2) / (n - 1L))
        }
        center[j] <- m
        scale[j] <- 2^max(-1022, min(round(log2(spread)), 1023))
        x[, j] <- d / scale[j]
    }
    shift <- if (n > 0L) max(offset) / 2 + min(offset) / 2 else 0
    list(x = x, center = center, scale = scale, constant = constant,
         offset = offset - shift, offset_shift = shift)
}
