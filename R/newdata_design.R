# The rows of 'newdata' as the computations after a fit need them (the
# predictions, the survival curves, the concordance index of new rows):
#
#   x         the estimated columns of the design (those of
#             fit$prepared$kept), on the caller's scale, named
#   offset    the offset of each row (0 where the fit had none)
#   stratum   the stratum of each row among the fit's (1..n_strata, as
#             fit$strata_levels orders them); NA where a stratum value is
#             missing, and where the fit has not seen it (an error unless
#             new_strata is TRUE), and everywhere when need_strata is FALSE
#             and newdata gives no strata
#   strata    the stratum variables of the rows as newdata gives them (a
#             list; empty when it gives none), to group rows by
#   time, status  the response of each row: required, and the times
#             checked by check_times(), with need_time; required as they
#             are (for the caller to check) with need_response; otherwise
#             given when newdata holds them, and NULL if not
#   entry     the start time of each row (counting-process data: the row
#             covers (entry, time]) when newdata gives one, or NULL
#   weights   the case weights when newdata holds them, or NULL
#   na_action, row_names  what na.action left out (NULL when nothing), for
#             stats::napredict(), and the names of the rows kept
#
# For a formula fit, newdata is a data frame of the variables of the
# formula: the design is rebuilt through the fit's terms, factor levels and
# contrasts (so poly() and spline bases and factor codings are those of the
# fit), the formula's offset() terms are evaluated again and the 'offset'
# argument too when it was given as variables of the data, the strata come
# from the variables of the 'strata' formula (or expression), and the
# response from the variables of the formula's left-hand side. A missing
# variable, a factor level the fit has not seen, a stratum the fit has not
# seen (unless new_strata) are errors that name them.
#
# For a fit of the matrix interface, newdata holds, by name, the columns of
# the design (names(coef(fit))), 'time' and 'status', 'strata' (the
# stratum labels, as fit$strata_levels shows them) when the fit has several
# strata, 'offset' when the fit has an offset, and optionally 'weights' and
# 'entry' (start times). A formula fit's start times come with the response.
newdata_design <- function(fit, newdata, need_time = FALSE, need_strata = TRUE,
                           na.action = stats::na.pass, need_response = FALSE,
                           new_strata = FALSE) {
    if (is.matrix(newdata) && (is.numeric(newdata) || is.logical(newdata)) &&
        !is.null(colnames(newdata)))
        newdata <- as.data.frame(newdata)
    if (!is.data.frame(newdata))
        input_error("'newdata' must be a data frame or a numeric matrix with column names")
    rows <- if (is.null(fit$terms)) {
        matrix_newdata(fit, newdata, need_time, need_response, need_strata)
    } else {
        formula_newdata(fit, newdata, need_time, need_response, need_strata)
    }
    if (need_time) check_times(rows$time[!is.na(rows$time)], fit$prepared,
                               "the time of 'newdata'")
    rows$stratum <- newdata_stratum(fit, rows, nrow(newdata), need_strata, new_strata)
    keep_rows(rows, newdata, na.action, need_strata)
}

# The columns of newdata for a fit of the matrix interface.
matrix_newdata <- function(fit, newdata, need_time, need_response, need_strata) {
    has <- function(name) name %in% names(newdata)
    absent <- function(names) names[!vapply(names, has, logical(1))]
    numeric_column <- function(name) {
        v <- newdata[[name]]
        if (!(is.numeric(v) || is.logical(v)) || !is.null(dim(v)))
            input_error("column '", name, "' of 'newdata' must be numeric")
        as.double(v)
    }
    response <- c(if (need_time || need_response) "time", if (need_response) "status")
    missing <- absent(response)
    if (length(missing))
        input_error("'newdata' needs ",
                    if (length(missing) > 1L) "'time' and 'status' columns"
                    else paste0("a '", missing, "' column"),
                    if (need_response) " (the response)" else " (each row's time)")
    columns <- names(fit$coefficients)[fit$prepared$kept]
    missing <- absent(columns)
    if (length(missing))
        input_error("'newdata' lacks the design column", if (length(missing) > 1L) "s",
                    " ", paste0("'", missing, "'", collapse = ", "))
    if (need_strata && fit$n_strata > 1L && !has("strata"))
        input_error("'newdata' needs a 'strata' column with the stratum of each row: the fit ",
                    "has ", fit$n_strata, " strata")
    if (has_offset(fit) && !has("offset"))
        input_error("'newdata' needs an 'offset' column: the fit has an offset")

    n <- nrow(newdata)
    x <- matrix(0, n, length(columns), dimnames = list(NULL, columns))
    for (j in seq_along(columns)) x[, j] <- numeric_column(columns[j])
    list(x = x,
         offset = if (has("offset")) numeric_column("offset") else numeric(n),
         strata = if (has("strata")) strata_list(newdata[["strata"]]) else list(),
         labels = has("strata"),
         time = if (has("time")) numeric_column("time"),
         status = if (has("status")) numeric_column("status"),
         entry = if (has("entry")) numeric_column("entry"),
         weights = if (has("weights")) numeric_column("weights"))
}

# Whether the fit of the matrix interface had an offset that new rows must
# give: one that is not 0 everywhere.
has_offset <- function(fit) {
    P <- fit$prepared
    any(P$offset + P$offset_shift != 0)
}

# The variables of newdata for a formula fit.
formula_newdata <- function(fit, newdata, need_time, need_response, need_strata) {
    env <- environment(fit$terms)
    n <- nrow(newdata)
    terms <- stats::delete.response(fit$terms)
    # A factor given as numbers makes model.frame() warn, and the class check
    # below stop with the better message.
    frame <- withCallingHandlers(
        tryCatch(stats::model.frame(terms, newdata, na.action = stats::na.pass,
                                    xlev = fit$xlevels),
                 error = function(e) input_error(newdata_message(conditionMessage(e)))),
        warning = function(w)
            if (grepl("is not a factor", conditionMessage(w), fixed = TRUE))
                invokeRestart("muffleWarning"))
    classes <- attr(terms, "dataClasses")
    if (!is.null(classes))
        tryCatch(stats::.checkMFClasses(classes, frame), error = function(e)
            input_error("'newdata' does not match the fit: ", conditionMessage(e)))
    x <- formula_design(terms, frame, fit$contrasts)[, fit$prepared$kept, drop = FALSE]
    attr(x, "term_labels") <- NULL

    offset <- stats::model.offset(frame)
    if (is.null(offset)) offset <- numeric(n)
    if (!is.null(fit$call$offset)) {
        extra <- data_argument(fit$call$offset, newdata, env, n)
        if (is.null(extra))
            input_error("'newdata' lacks the fit's 'offset': it was given as ",
                        deparse1(fit$call$offset), ", which is not made of variables of ",
                        "'newdata'")
        offset <- offset + extra
    }

    time <- NULL
    status <- NULL
    entry <- NULL
    lhs <- fit$terms[[2L]]
    missing <- setdiff(all.vars(lhs), names(newdata))
    if ((need_time || need_response) && length(missing))
        input_error("'newdata' needs the response (", if (need_response) "time and status"
                    else "each row's time", "): it lacks the variable",
                    if (length(missing) > 1L) "s", " ", paste0("'", missing, "'", collapse = ", "))
    if (!length(missing)) {
        y <- tryCatch(eval(lhs, newdata, env), error = function(e)
            input_error("the response cannot be evaluated in 'newdata': ", conditionMessage(e)))
        response <- response_parts(y)
        time <- response$time
        status <- response$status
        entry <- response$entry
    }

    strata <- list()
    labels <- FALSE
    if (!is.null(fit$strata_formula)) {
        missing <- setdiff(all.vars(fit$strata_formula), names(newdata))
        if (length(missing)) {
            if (need_strata)
                input_error("'newdata' lacks the stratum variable", if (length(missing) > 1L) "s",
                            " ", paste0("'", missing, "'", collapse = ", "))
        } else {
            strata <- row_variables(fit$strata_formula, "strata", newdata, env)
        }
    } else if (!is.null(fit$call$strata)) {
        found <- data_argument(fit$call$strata, newdata, env, n, list = TRUE)
        if (!is.null(found)) {
            strata <- found
        } else if ("strata" %in% names(newdata)) {
            strata <- strata_list(newdata[["strata"]])
            labels <- TRUE
        } else if (need_strata && fit$n_strata > 1L) {
            input_error("'newdata' lacks the strata: the fit's were given as ",
                        deparse1(fit$call$strata), "; give the variables it uses, or a ",
                        "column 'strata' with the stratum labels")
        }
    }
    weights <- if (!is.null(fit$call$weights))
        data_argument(fit$call$weights, newdata, env, n)
    list(x = x, offset = as.double(offset), strata = strata, labels = labels, time = time,
         status = status, entry = entry, weights = if (!is.null(weights)) as.double(weights))
}

# model.frame()'s messages about new data, said of 'newdata'.
newdata_message <- function(message) {
    absent <- regmatches(message, regexec("object '([^']*)' not found", message))[[1L]]
    if (length(absent))
        return(paste0("'newdata' lacks the variable '", absent[2L], "' of the fit's formula"))
    paste0("'newdata' does not match the fit: ", message)
}

# An argument of the fit ('offset', 'weights', 'strata') evaluated in
# newdata, when its expression is made of variables of newdata; NULL when it
# is not (a vector given from outside the data stays with the fitted rows).
# With list = TRUE the value is returned as row_variables() returns it.
data_argument <- function(expr, newdata, env, n, list = FALSE) {
    used <- all.vars(expr)
    if (!length(used) || !all(used %in% names(newdata))) return(NULL)
    name <- if (list) "strata" else deparse1(expr)
    value <- if (list) row_variables(expr, "strata", newdata, env) else
        tryCatch(eval(expr, newdata, env), error = function(e)
            input_error("'", name, "' cannot be evaluated in 'newdata': ", conditionMessage(e)))
    lengths <- if (list) lengths(value) else length(value)
    if (any(lengths != n))
        input_error("'", name, "' has ", lengths[lengths != n][1L], " values in 'newdata', ",
                    "which has ", n, " rows")
    value
}

# The stratum of each row among the fit's: by the stratum labels for a
# 'strata' column, and otherwise by the values of each stratum variable.
newdata_stratum <- function(fit, rows, n, need_strata, new_strata) {
    values <- fit$strata_values
    if (!length(values)) return(rep(1L, n))
    given <- rows$strata
    if (!length(given)) return(rep(NA_integer_, n))
    missing <- Reduce(`|`, lapply(given, is.na))
    if (rows$labels) {
        key <- as.character(given[[1L]])
        stratum <- match(key, fit$strata_levels)
    } else {
        if (length(given) != length(values))
            input_error("'newdata' gives ", length(given), " stratum variables, but the fit has ",
                        length(values))
        text <- function(parts, sep) do.call(paste, c(lapply(unname(parts), as.character),
                                                      list(sep = sep)))
        stratum <- match(text(given, "\r"), text(values, "\r"))
        key <- text(given, ", ")
    }
    stratum[missing] <- NA_integer_
    unseen <- unique(key[is.na(stratum) & !missing])
    if (length(unseen) && !new_strata)
        input_error("'newdata' has ", if (length(unseen) > 1L) "strata" else "a stratum",
                    " that the fit has not seen: ", paste0("'", unseen, "'", collapse = ", "))
    stratum
}

# The rows that na.action keeps, judged on the values that are used (the
# stratum variables only when the strata are needed).
keep_rows <- function(rows, newdata, na.action, need_strata) {
    n <- nrow(newdata)
    frame <- data.frame(rows$x, offset = rows$offset, check.names = FALSE)
    for (name in c("time", "status", "entry", "weights"))
        if (!is.null(rows[[name]])) frame[[name]] <- rows[[name]]
    if (need_strata)
        for (j in seq_along(rows$strata)) frame[[paste0("strata", j)]] <- rows$strata[[j]]
    rownames(frame) <- rownames(newdata)
    kept <- match.fun(na.action)(frame)
    na_action <- attr(kept, "na.action")
    at <- if (is.null(na_action)) seq_len(n) else seq_len(n)[-as.integer(na_action)]
    pick <- function(v) if (is.null(v)) NULL else v[at]
    list(x = rows$x[at, , drop = FALSE], offset = rows$offset[at], stratum = rows$stratum[at],
         strata = lapply(rows$strata, function(part) part[at]), time = pick(rows$time),
         status = pick(rows$status), entry = pick(rows$entry), weights = pick(rows$weights),
         na_action = na_action,
         row_names = rownames(newdata)[at])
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
