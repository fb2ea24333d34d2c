# Residuals of a fit (documented in man/residuals.ph_fit.Rd).
#
# Every type is computed by one native pass over the data in fit order
# (fit$prepared) on the scale of the fit's prepared design, and written
# straight into the caller's row order; the passes convert to the caller's
# scale on the way out: a column centred at c and divided by s gives score
# and Schoenfeld residuals s times, and dfbeta 1/s times, those of the
# prepared column.

residual_types <- c("martingale", "deviance", "score", "schoenfeld", "scaled_schoenfeld",
                    "dfbeta")

residuals.ph_fit <- function(object, type = c("martingale", "deviance", "score", "schoenfeld",
                                              "scaled_schoenfeld", "dfbeta"), ...) {
    if (!is.character(type) || length(type) == 0L || anyNA(type))
        stop("'type' must be one of ", paste0('"', residual_types, '"', collapse = ", "),
             call. = FALSE)
    type <- tryCatch(match.arg(type, residual_types), error = function(e)
        stop("'type' must be one of ", paste0('"', residual_types, '"', collapse = ", "),
             call. = FALSE))
    d <- fit_prepared(object)
    names <- names(object$coefficients)[d$kept]
    s <- d$scale
    out <- switch(type,
        martingale = ,
        deviance = native_residuals(d, type, d$order),
        score = native_residuals(d, "score", d$order, mult = s),
        dfbeta = native_residuals(d, "score", d$order, transform = d$var, mult = 1 / s,
                                  weighted = TRUE),
        schoenfeld = ,
        scaled_schoenfeld = return(event_residuals(object, d, type, names)))
    if (is.matrix(out)) colnames(out) <- names
    stats::naresid(object$na.action, out)
}

# Schoenfeld residuals, plain or scaled: one row per event, in the caller's
# row order, with the event's time and stratum as attributes.
event_residuals <- function(fit, d, type, names) {
    s <- d$scale
    out <- if (type == "schoenfeld") {
        native_residuals(d, "schoenfeld", d$order, mult = s)
    } else {
        # beta + D V r, D the total weight of the events (their number when
        # every weight is 1).
        total <- sum(d$weights[d$status == 1L])
        native_residuals(d, "schoenfeld", d$order, transform = d$var, mult = total / s,
                         add = unname(fit$coefficients[d$kept]))
    }
    colnames(out) <- names
    attr(out, "stratum") <- structure(attr(out, "stratum"), levels = fit$strata_levels,
                                      class = "factor")
    out
}
