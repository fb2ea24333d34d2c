# The rows of 'newdata' as the computations after the fit need them: the
# covariate matrix on the caller's scale (the columns the fit could
# estimate, in the fit's order), the offset, the stratum of each row
# (1..n_strata, NA when the row's stratum value is missing; NA for every
# row when need_strata is FALSE and newdata gives no strata) and, when
# need_time is TRUE, the time of each row. The rows are those that
# na.action keeps; na_action is its record (NULL when it drops nothing), for
# stats::napredict().
#
# For fits of the matrix interface, newdata holds the design's columns by
# name (names(coef(fit))), a column 'strata' with the stratum labels (as
# baseline_hazard() shows them) when the fit has several strata, a column
# 'offset' (required when the fit had a non-zero offset), and a column
# 'time' when need_time is TRUE. The strata column is required only when
# need_strata is TRUE (a linear predictor does not need it).
newdata_design <- function(fit, newdata, need_time = FALSE, need_strata = TRUE,
                           na.action = stats::na.pass) {
    P <- fit$prepared
    if (!is.data.frame(newdata) && !(is.matrix(newdata) && (is.numeric(newdata) ||
                                                           is.logical(newdata))))
        input_error("'newdata' must be a data frame or a numeric matrix")
    columns <- if (is.data.frame(newdata)) names(newdata) else colnames(newdata)
    column <- function(name) {
        if (is.data.frame(newdata)) newdata[[name]] else newdata[, name]
    }
    numeric_column <- function(name) {
        v <- column(name)
        if (!(is.numeric(v) || is.logical(v)) || !is.null(dim(v)))
            input_error("column '", name, "' of 'newdata' must be numeric")
        as.double(v)
    }
    design_names <- names(fit$coefficients)[P$kept]
    absent <- setdiff(design_names, columns)
    if (length(absent))
        input_error("'newdata' lacks the design column", if (length(absent) > 1L) "s",
                    " ", paste0("'", absent, "'", collapse = ", "))
    m <- nrow(newdata)
    x <- matrix(0, m, length(design_names), dimnames = list(NULL, design_names))
    for (j in seq_along(design_names)) x[, j] <- numeric_column(design_names[j])

    fitted_offset <- P$offset + P$offset_shift
    if ("offset" %in% columns) {
        offset <- numeric_column("offset")
    } else if (any(fitted_offset != 0)) {
        input_error("the fit has an offset: 'newdata' needs an 'offset' column")
    } else {
        offset <- numeric(m)
    }

    time <- NULL
    if (need_time) {
        if (!("time" %in% columns))
            input_error("this prediction needs each row's time: 'newdata' needs a 'time' column")
        time <- numeric_column("time")
        check_times(time[!is.na(time)], P, "column 'time' of 'newdata'")
    }

    stratum <- rep(1L, m)
    if (length(fit$strata_levels) > 1L && !need_strata && !("strata" %in% columns)) {
        stratum <- rep(NA_integer_, m)
    } else if (length(fit$strata_levels) > 1L) {
        if (!("strata" %in% columns))
            input_error("the fit has strata: 'newdata' needs a 'strata' column with the ",
                        "stratum of each row")
        labels <- as.character(column("strata"))
        stratum <- match(labels, fit$strata_levels)
        unseen <- unique(labels[is.na(stratum) & !is.na(labels)])
        if (length(unseen))
            input_error("'newdata' has ", if (length(unseen) > 1L) "strata" else "a stratum",
                        " that the fit has not seen: ", paste0("'", unseen, "'", collapse = ", "))
    }

    # na.action sees the values that the prediction uses.
    frame <- data.frame(x, offset = offset, check.names = FALSE)
    if (need_strata) frame$stratum <- stratum
    if (!is.null(time)) frame$time <- time
    rownames(frame) <- rownames(newdata)
    kept <- match.fun(na.action)(frame)
    na_action <- attr(kept, "na.action")
    rows <- if (is.null(na_action)) seq_len(m) else seq_len(m)[-as.integer(na_action)]
    list(x = x[rows, , drop = FALSE], offset = offset[rows], stratum = stratum[rows],
         time = if (is.null(time)) NULL else time[rows], na_action = na_action,
         row_names = rownames(newdata)[rows])
}

# Times at which a prediction is asked for: numbers, none missing or
# infinite, and none before the time origin 0 when the fit's times are all
# at or after it.
check_times <- function(times, P, what = "'times'") {
    if (!is.numeric(times) || !is.null(dim(times)))
        input_error(what, " must be a numeric vector")
    if (anyNA(times)) input_error(what, " must not hold missing values")
    if (!all(is.finite(times))) input_error(what, " must be finite")
    if (any(times < 0) && all(P$time >= 0))
        input_error(what, " must be non-negative: the fit's times start at 0")
    as.double(times)
}
