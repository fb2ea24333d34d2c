# The generics of R's modelling functions that look at what a fit was made
# of: its terms, formula, model frame and design, the fitted linear
# predictor, the case weights, and the likelihood as deviance and AIC.

# A fit of the matrix interface keeps no formula: the functions that need
# one say so.
require_formula_fit <- function(fit, what) {
    if (is.null(fit$terms))
        input_error(what, " needs a fit made from a formula: this fit was made by ",
                    "ph_fit(time, status, x)")
    invisible(fit)
}

terms.ph_fit <- function(x, ...) {
    require_formula_fit(x, "terms()")
    x$terms
}

formula.ph_fit <- function(x, ...) {
    require_formula_fit(x, "formula()")
    x$formula
}

# The model frame kept in the fit (model = TRUE), or built again from the
# call in the formula's environment, as model.frame() does for lm fits.
# With 'data', 'subset' or 'na.action' the frame is built with them.
model.frame.ph_fit <- function(formula, ...) {
    fit <- formula
    require_formula_fit(fit, "model.frame()")
    dots <- list(...)
    given <- dots[match(c("data", "na.action", "subset"), names(dots), 0L)]
    if (!length(given) && !is.null(fit$model)) return(fit$model)
    call <- fit$call
    call$formula <- fit$formula
    call[names(given)] <- given
    formula_frame(call, environment(fit$terms))
}

# The frame of the rows the fit used, checked against them when it had to
# be built again.
fit_frame <- function(fit) {
    frame <- stats::model.frame(fit)
    if (nrow(frame) != fit$n)
        input_error("the data of the fit have changed: its model frame now has ", nrow(frame),
                    " rows, but the fit used ", fit$n, "; fit with model = TRUE to keep it")
    frame
}

# The design of the fit on the caller's scale, without an intercept column
# (a proportional-hazards model has none), with its "assign" and
# "contrasts" attributes.
model.matrix.ph_fit <- function(object, ...) {
    require_formula_fit(object, "model.matrix()")
    frame <- fit_frame(object)
    x <- formula_design(object$terms, frame, object$contrasts)
    attr(x, "term_labels") <- NULL
    rownames(x) <- rownames(frame)
    x
}

# The linear predictor of each row used, x'beta + offset on the caller's
# scale: not centred (predictions may subtract the covariate means), in the
# caller's row order and padded with NA for the rows that na.exclude left
# out.
fitted.ph_fit <- function(object, ...) {
    stats::naresid(object$na.action, fitted_linear_predictor(object))
}

# The same, without padding. Computed on the standardized design of the fit
# and moved by the constant that standardization took off: x' beta is
# (x - center)' beta + center' beta, and the offset was shifted.
fitted_linear_predictor <- function(fit) {
    P <- fit$prepared
    eta <- drop(P$x %*% P$coef) + P$offset
    constant <- sum(P$coef / P$scale * P$center) + P$offset_shift
    out <- numeric(length(eta))
    out[P$order] <- eta + constant
    out
}

# The case weights of the rows used (1 where none were given), in the
# caller's order, padded with NA under na.exclude.
weights.ph_fit <- function(object, ...) {
    P <- object$prepared
    w <- numeric(length(P$weights))
    w[P$order] <- P$weights
    stats::naresid(object$na.action, w)
}

# Minus twice the final log partial likelihood. There is no saturated model
# to measure it from, so it is not a deviance in the sense of glm(); but the
# difference between two nested fits is the likelihood-ratio statistic, and
# step() reads it so.
deviance.ph_fit <- function(object, ...) {
    -2 * object$loglik[2L]
}

extractAIC.ph_fit <- function(fit, scale = 0, k = 2, ...) {
    c(edf = fit$rank, AIC = -2 * fit$loglik[2L] + k * fit$rank)
}
