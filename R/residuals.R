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
    events <- which(d$status == 1L)
    rows <- d$order[events]
    # position[k]: the output row of the k-th event in fit order.
    position <- integer(length(events))
    by_row <- order(rows, method = "radix")
    position[by_row] <- seq_along(events)
    s <- d$scale
    out <- if (type == "schoenfeld") {
        native_residuals(d, "schoenfeld", position, mult = s)
    } else {
        # beta + D V r, D the total weight of the events (their number when
        # every weight is 1).
        total <- sum(d$weights[events])
        native_residuals(d, "schoenfeld", position, transform = d$var, mult = total / s,
                         add = unname(fit$coefficients[d$kept]))
    }
    colnames(out) <- names
    stratum_levels <- fit$strata_levels
    attr(out, "time") <- d$time[events][by_row]
    attr(out, "stratum") <- factor(d$stratum[events][by_row], levels = seq_along(stratum_levels),
                                   labels = stratum_levels)
    out
}
