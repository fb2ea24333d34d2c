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
    if (type != "dfbeta") out <- with_zero_weight_events(out, type, object, d)
    if (is.matrix(out)) colnames(out) <- names
    stats::naresid(object$na.action, out)
}

# An event of weight 0 reaches the fitter as censored, so that it is no
# member of its tied group and the fit is the fit without it. Its own
# residual still takes the status the caller gave it: it is an event whose
# weight adds nothing to its group. Its martingale residual is 1 - E, E
# what it was exposed to as a row at risk (the native pass's -E, plus 1),
# and its score residual gains x - (the mean its time's events are
# compared with). Weighted, both add nothing to any sum; dfbeta, weighted,
# is 0 for the row either way.
with_zero_weight_events <- function(out, type, fit, d) {
    rows <- zero_weight_events(fit, d)
    if (!length(rows)) return(out)
    at <- d$order[rows]
    if (type == "martingale") {
        out[at] <- out[at] + 1
    } else if (type == "deviance") {
        m <- native_residuals(d, "martingale", d$order)[at] + 1
        # sign(M) sqrt(-2 (M + log(1 - M))), the event's form: Inf when no
        # hazard reached the row (M = 1).
        out[at] <- sign(m) * sqrt(pmax(-2 * (m + log1p(-m)), 0))
    } else if (ncol(out)) {
        centred <- d$x[rows, , drop = FALSE] - zero_weight_event_means(d, rows)
        out[at, ] <- out[at, ] + sweep(centred, 2L, d$scale, "*")
    }
    out
}

# The sorted rows that the caller gave as events but the fitter saw as
# censored: the events of weight 0. fit$y holds the caller's status (fits
# made before it was kept have none to tell).
zero_weight_events <- function(fit, d) {
    status <- fit$y[, "status"]
    if (is.null(status)) return(integer())
    which(d$status == 0L & status[d$order] == 1)
}

# For the sorted rows 'rows' (events of weight 0), the covariate mean, on
# the prepared scale, that the events of their time are compared with: the
# risk-weighted mean of the rows at risk, averaged over the partial risk
# sets of Efron's terms when events of positive weight share the time (the
# row itself, of weight 0, is at risk in all of them with its weight).
# Where nothing of positive weight is at risk the row's own covariates
# stand in, which adds nothing. With start times the rows whose start is at
# or after the time are taken off the sums. O(n p) over the strata
# concerned (O(n log n) with start times).
zero_weight_event_means <- function(d, rows) {
    k <- ncol(d$x)
    out <- d$x[rows, , drop = FALSE]
    eta <- drop(d$x %*% d$coef) + d$offset
    for (s in unique(d$stratum[rows])) {
        block <- which(d$stratum == s)
        risk <- d$weights[block] * exp(eta[block] - max(eta[block]))
        x <- d$x[block, , drop = FALSE]
        # Sums over the rows at or after each row: its time's risk set,
        # read at the first row of its tied group.
        from_here <- function(v) rev(cumsum(rev(v)))
        s0 <- from_here(risk)
        s1 <- apply(risk * x, 2L, from_here)
        dim(s1) <- dim(x)
        time <- d$time[block]
        first <- match(time, time)
        if (!is.null(d$entry)) {
            # Sums over the rows by start, from the latest down: those
            # whose start is at least t are not at risk at t.
            by_start <- order(d$entry[block], method = "radix")
            start <- d$entry[block][by_start]
            gone <- findInterval(time, start, left.open = TRUE) + 1L
            s0 <- s0 - c(from_here(risk[by_start]), 0)[gone]
            late <- apply(risk[by_start] * x[by_start, , drop = FALSE], 2L, from_here)
            dim(late) <- dim(x)
            s1 <- s1 - rbind(late, 0)[gone, , drop = FALSE]
        }
        # A difference of sums that is nothing but their rounding means
        # that nothing of positive weight is at risk.
        nothing <- if (is.null(d$entry)) 0 else 8 * .Machine$double.eps * sum(risk)
        event <- d$status[block] == 1L
        mine <- which(block %in% rows)
        g <- first[mine]
        reached <- s0[g] > nothing
        at <- match(block[mine], rows)
        out[at[reached], ] <- s1[g[reached], , drop = FALSE] / s0[g[reached]]
        if (d$ties != 1L) next
        # Efron: a group with several events of positive weight has one
        # partial risk set per event.
        sums <- rowsum(cbind(event, event * risk, event * risk * x), first, reorder = FALSE)
        n_events <- sums[match(g, as.integer(rownames(sums))), 1L]
        for (j in which(reached & n_events > 1)) {
            gj <- g[j]
            e <- sums[match(gj, as.integer(rownames(sums))), -1L]
            f <- (seq_len(n_events[j]) - 1) / n_events[j]
            terms <- vapply(f, function(fk) (s1[gj, ] - fk * e[-1L]) / (s0[gj] - fk * e[1L]),
                            numeric(k))
            out[at[j], ] <- if (k == 1L) mean(terms) else rowMeans(terms)
        }
    }
    out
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
