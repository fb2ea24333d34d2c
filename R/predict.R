# Predictions from a fit (documented in man/predict.ph_fit.Rd).
predict.ph_fit <- function(object, newdata, type = c("link", "hazard_ratio", "expected_events",
                                                     "survival", "cumhaz"),
                           times = NULL, se.fit = FALSE, centered = FALSE,
                           na.action = na.pass, ...) {
    type <- tryCatch(match.arg(type), error = function(e)
        input_error("'type' must be one of \"link\", \"hazard_ratio\", \"expected_events\", ",
                    "\"survival\" or \"cumhaz\""))
    P <- fit_prepared(object)
    check_flag(se.fit, "se.fit")
    check_flag(centered, "centered")
    curve <- type %in% c("survival", "cumhaz")
    if (!is.null(times)) {
        if (!curve) input_error("'times' applies to type = \"survival\" or \"cumhaz\" only")
        times <- check_times(times, P)
    }
    if (se.fit && type == "expected_events")
        input_error("'se.fit' is not available for type = \"expected_events\"")
    need_time <- type == "expected_events" || (curve && is.null(times))
    rows <- if (missing(newdata) || is.null(newdata)) {
        fitted_rows(object, P)
    } else {
        new_rows(object, P, newdata, need_time, curve || type == "expected_events", na.action)
    }
    if (!is.null(times)) check_cells(length(rows$offset), length(times))

    result <- if (type %in% c("link", "hazard_ratio")) {
        link_prediction(P, rows, type, se.fit, centered)
    } else {
        curve_prediction(P, rows, type, times, se.fit)
    }
    if (!is.null(times)) colnames(result$fit) <- as.character(times)
    if (!is.null(times) && se.fit) colnames(result$se.fit) <- colnames(result$fit)
    result <- lapply(result[c("fit", if (se.fit) "se.fit")], rows$finish)
    if (se.fit) result else result$fit
}

# The fitted rows, computed in fit order (the prepared data as they are) and
# put back into the caller's order at the end with 'order' (sorted row r is
# used row order[r]): moving the results costs less than moving the
# covariates. Results are padded for na.exclude with naresid().
fitted_rows <- function(fit, P) {
    list(x = P$x, offset = P$offset, caller_offset = P$offset + P$offset_shift,
         stratum = P$stratum, time = P$time, entry = P$entry, event = P$status,
         caller_x = NULL,
         finish = function(v) {
             out <- v
             if (is.matrix(v)) out[P$order, ] <- v else out[P$order] <- v
             stats::naresid(fit$na.action, out)
         })
}

# The rows of newdata, on the prepared scale, with their caller-scale
# covariates for the "link" standard error. Results are padded for
# na.exclude with napredict().
new_rows <- function(fit, P, newdata, need_time, need_strata, na.action) {
    d <- newdata_design(fit, newdata, need_time, need_strata, na.action)
    if (need_time && !is.null(d$entry)) {
        late <- !is.na(d$entry) & !is.na(d$time) & !(d$entry < d$time)
        if (any(late))
            input_error("the start times of 'newdata' must be below its times; ", sum(late),
                        " row", if (sum(late) > 1L) "s are" else " is", " not")
    }
    x <- sweep(sweep(d$x, 2L, P$center, "-"), 2L, P$scale, "/")
    dimnames(x) <- NULL
    names_of <- d$row_names
    list(x = x, offset = d$offset - P$offset_shift, caller_offset = d$offset,
         stratum = d$stratum, time = d$time, entry = d$entry, event = NULL, caller_x = d$x,
         finish = function(v) {
             if (is.matrix(v)) rownames(v) <- names_of else names(v) <- names_of
             stats::napredict(d$na_action, v)
         })
}

# "link" and "hazard_ratio": eta and exp(eta) on the caller's scale, with
# the standard error sqrt(u' V u) of the covariate part u' beta.
link_prediction <- function(P, rows, type, se.fit, centered) {
    # u' beta(prepared) with u = x(caller) / scale is x(caller)' beta(caller);
    # with u = x(prepared) - mean, it is the centred linear predictor.
    u <- if (centered) {
        sweep(rows$x, 2L, baseline_table(P)$means, "-")
    } else if (!is.null(rows$caller_x)) {
        if (all(P$scale == 1)) rows$caller_x else sweep(rows$caller_x, 2L, P$scale, "/")
    } else {
        if (all(P$center == 0)) rows$x else sweep(rows$x, 2L, P$center / P$scale, "+")
    }
    lp <- linear_predictor(u, rows$caller_offset, P, if (se.fit) P$var)
    if (type == "link") return(lp)
    hr <- exp(lp$fit)
    list(fit = hr, se.fit = if (se.fit) hr * lp$se.fit)
}

# "expected_events", "cumhaz" and "survival": exp(eta) H0(t) on the
# prepared scale (where the two constants cancel), at the rows' own times or
# at 'times'. Expected events cover each row's own interval: with start
# times, exp(eta) (H0(time) - H0(entry)).
curve_prediction <- function(P, rows, type, times, se.fit) {
    tab <- baseline_table(P)
    eta <- linear_predictor(rows$x, rows$offset, P)$fit
    per_row <- is.null(times)
    # Fitted event rows of a tied group see only their tied share of the
    # group's increment (Efron), so that the expected events of the fitted
    # rows add up to the weighted events.
    event <- if (type == "expected_events") rows$event
    native_type <- if (type == "survival") 1L else 0L
    out <- curves(tab, P, rows$x, eta, rows$stratum, if (per_row) rows$time else times, per_row,
                  event, native_type, se.fit, NA_real_)
    if (type == "expected_events" && !is.null(rows$entry)) {
        before <- curves(tab, P, rows$x, eta, rows$stratum, rows$entry, TRUE, NULL, 0L, FALSE,
                         NA_real_)
        out$fit <- out$fit - before$fit
    }
    out
}

curves <- function(tab, P, x, eta, stratum, times, per_row, event, type, se, band_z) {
    n_strata <- max(1L, P$stratum[length(P$stratum)])
    .Call("quillon_survival_curves", tab, as.integer(n_strata), P$var, x, as.double(eta),
          as.integer(stratum), as.double(times), per_row,
          if (is.null(event)) NULL else as.integer(event), type, se, band_z,
          PACKAGE = "quillon")
}

# The largest rows x times result that predictions and curves will build,
# as a number of cells (options(quillon.max_cells), 1e8 by default).
check_cells <- function(m, n_times) {
    limit <- getOption("quillon.max_cells", 1e8)
    cells <- as.double(m) * as.double(n_times)
    if (cells > limit)
        input_error(sprintf(paste0("%s rows x %s times = %s cells is more than the limit of %s ",
                                   "(options(quillon.max_cells)): ask for fewer 'times' ",
                                   "(or fewer rows)"),
                            format(m, big.mark = ","), format(n_times, big.mark = ","),
                            format(cells, big.mark = ",", scientific = FALSE),
                            format(limit, big.mark = ",", scientific = FALSE)))
    invisible(cells)
}
