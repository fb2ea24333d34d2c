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
#   covariates  the n x p design (a vector when p is 1)
#   offset      NULL, or the n offsets in fit order
#   order       NULL when the rows of covariates are in fit order, or R's
#               order of them (the design is then standardized in that order)
#
# Returns x (the standardized n x p design, in fit order), center and scale
# (length p: x[, j] == (covariates[order, j] - center[j]) / scale[j]),
# constant (length p: columns with one value only, whose x is 0, centre
# their value and scale 1), max_abs (length p: the largest |x[, j]|) and
# problem (0; j when column j holds a missing or infinite value, -j when its
# values are too large to centre in double precision; x is then NULL, and
# the columns after that one are not described). With an offset, also offset
# (the shifted offsets) and offset_shift (the constant taken off them).
#
# The work is one native pass over each column (src/fit/standardize_design.cpp).
# The centre is the mean of the column, summed as the deviations from its
# first value in a fixed order of partial sums with a compensated total:
# accurate to a few units in the last place of the deviations, and the same
# bits on every platform (R's own mean() sums in long double, whose width
# varies). Its accuracy sets how far a shift of the data can go: a column
# shifted by b keeps about 53 - log2(b / sd) bits of its own digits. The
# scale is a power of two so that dividing by it, and mapping the
# coefficients and their variances back, is exact. The offsets are shifted
# by their midrange, which leaves them as close to 0 as any constant can, so
# that exp() of a large common offset does not overflow.
standardize_design <- function(covariates, offset = NULL, order = NULL) {
    std <- .Call("quillon_standardize_design", covariates, NROW(covariates), NCOL(covariates),
                 order, PACKAGE = "quillon")
    if (!is.null(offset)) {
        shift <- if (length(offset)) max(offset) / 2 + min(offset) / 2 + 0 else 0
        std$offset <- offset - shift
        std$offset_shift <- shift
    }
    std
}
