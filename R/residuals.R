# Residuals of a fit are not computed yet: say so, rather than let the
# default method return NULL as if the fit had none.
residuals.ph_fit <- function(object, ...) {
    stop("residuals() of a ph_fit are not available yet", call. = FALSE)
}
