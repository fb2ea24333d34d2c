# The formula interface of ph_fit(): cbind(time, status) ~ covariates, or
# cbind(start, stop, status) ~ covariates for counting-process data, with
# 'weights', 'offset', 'subset' and 'strata' evaluated in 'data', as lm()
# evaluates its weights, offset and subset. The model frame, the response and
# the design are built here; the fit itself is fit_design()'s, the same as
# for the matrix interface.
ph_fit.formula <- function(formula, data, weights, offset, strata, subset, na.action,
                           ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
                           conv_tol = 1e-9, pivot_tol = 1e-9, cluster, robust,
                           contrasts = NULL, model = TRUE,
                           threads = getOption("quillon.threads", 1L), ...) {
    call <- match.call()
    call[[1L]] <- quote(ph_fit)
    unknown_arguments(names(substitute(list(...)))[-1L], ...length(),
                      "ph_fit(formula, data, ...)")
    ties <- check_ties(ties)
    settings <- check_settings(max_iter, conv_tol, pivot_tol, threads)
    # cluster is evaluated in data, so robust defaults to whether it gave a cluster
    robust <- if (missing(robust)) NA else check_robust(robust)
    if (!is.logical(model) || length(model) != 1L || is.na(model))
        input_error("'model' must be TRUE or FALSE")

    frame <- formula_frame(call, parent.frame())
    inputs <- frame_inputs(frame, contrasts)
    if (!any(inputs$status == 1)) {
        cut <- c(if (!is.null(call$subset)) "'subset'",
                 if (length(attr(frame, "na.action"))) "'na.action'")
        if (length(cut))
            input_error("no event is left in the rows that ", paste(cut, collapse = " and "),
                        " kept: there is nothing to fit")
    }
    clusters <- frame_row_variables(frame, "cluster")
    cluster <- if (length(clusters)) cluster_codes(clusters, nrow(frame))
    if (is.na(robust)) robust <- !is.null(cluster)
    fit <- fit_design(inputs$time, inputs$status, inputs$covariates, inputs$weights,
                      inputs$offset, inputs$strata, ties, init, settings, call,
                      response_labels(inputs), cluster, robust, inputs$entry)
    fit$terms <- inputs$terms
    fit$formula <- stats::formula(inputs$terms)
    fit$xlevels <- stats::.getXlevels(inputs$terms, frame)
    fit$contrasts <- attr(inputs$covariates, "contrasts")
    fit$strata_formula <- attr(frame, "row_formulas")$strata
    fit$na.action <- attr(frame, "na.action")
    fit$dropped <- as.integer(unname(fit$na.action))
    if (model) fit$model <- frame
    fit_warnings(fit)
    fit
}

formula_labels <- list(time = "the time of the response", status = "the status of the response",
                       x = "the design", entry = "the start of the response")

# How messages name the parts of a formula fit's response.
response_labels <- function(inputs) {
    if (is.null(inputs$entry)) return(formula_labels)
    utils::modifyList(formula_labels, list(time = "the stop of the response"))
}

# The per-row variables that are arguments of ph_fit() rather than terms of
# the formula, as they are named in the matched call. Each may be a
# one-sided formula of variables in 'data', an expression evaluated in
# 'data' (a column), a vector or a list of vectors. They go through
# model.frame() beside the weights and the offset, so that 'subset' and
# 'na.action' treat their rows as those of the covariates. Another such
# argument needs its name here, a formal argument of ph_fit.formula(), and
# frame_row_variables(frame, name) to read its parts, a named list of
# vectors over the rows used.
row_variable_arguments <- c("strata", "cluster")

# The model frame of a formula fit, from its matched call (with the
# arguments of ph_fit.formula() by name), evaluated in env. Used by the fit
# and, to build the frame again, by model.frame() on a fit kept without it.
formula_frame <- function(call, env) {
    formula <- eval(call$formula, env)
    if (!inherits(formula, "formula") || length(formula) != 3L)
        input_error("'formula' must be a formula with a response: ",
                    "cbind(time, status) ~ covariates")
    formula_env <- environment(formula)
    if (is.null(formula_env)) formula_env <- env
    data <- if (is.null(call$data)) NULL else eval(call$data, env)
    if (!is.null(data) && !is.data.frame(data) && !is.list(data) && !is.environment(data))
        input_error("'data' must be a data frame")
    check_response_columns(formula[[2L]], data, formula_env)

    mf <- call[c(1L, match(c("formula", "subset", "weights", "offset", "na.action"),
                           names(call), 0L))]
    mf[[1L]] <- quote(stats::model.frame)
    mf$formula <- formula
    if (!is.null(data)) mf$data <- data
    mf$drop.unused.levels <- TRUE
    formulas <- list()
    for (name in row_variable_arguments) {
        if (is.null(call[[name]])) next
        parts <- row_variables(call[[name]], name, data, formula_env)
        for (label in names(parts)) mf[[frame_column(name, label)]] <- parts[[label]]
        formulas[name] <- list(attr(parts, "formula"))
    }
    frame <- tryCatch(eval(mf, env), error = function(e)
        input_error("cannot build the model frame: ", frame_message(conditionMessage(e))))
    # A per-row argument given as a formula names variables that new data
    # can hold too.
    attr(frame, "row_formulas") <- formulas
    if (nrow(frame) == 0L)
        input_error("no row of the data is left to fit (after 'subset' and the rows with ",
                    "missing values)")
    frame
}

# The name of the model frame's extra variable for one part of a per-row
# argument (strata, say): model.frame() puts it in parentheses.
frame_column <- function(argument, label) {
    paste0(argument, ":", label)
}

# The parts of a per-row argument, from the model frame, named as they were
# given: list() when the argument was not given.
frame_row_variables <- function(frame, argument) {
    prefix <- paste0("(", argument, ":")
    at <- which(startsWith(names(frame), prefix) & endsWith(names(frame), ")"))
    parts <- lapply(at, function(j) frame[[j]])
    names(parts) <- substring(names(frame)[at], nchar(prefix) + 1L, nchar(names(frame)[at]) - 1L)
    parts
}

# Errors of model.frame() name its extra variables "(weights)",
# "(strata:race)"; the caller knows them as arguments.
frame_message <- function(message) {
    message <- gsub("'\\(weights\\)'", "'weights'", message)
    message <- gsub("'\\(offset\\)'", "'offset'", message)
    for (name in row_variable_arguments)
        message <- gsub(paste0("'\\(", name, ":[^']*\\)'"), paste0("'", name, "'"), message)
    if (grepl("variable lengths differ", message, fixed = TRUE))
        message <- paste0(message, "; each variable needs one value per row of the data")
    message
}

# One per-row argument (strata, say) as a named list of vectors, from the
# expression the caller gave: a one-sided formula whose variables are
# looked up in data (then in the formula's environment), or an expression
# evaluated in data (then in env) that gives a vector, a factor or a list
# of them.
row_variables <- function(expr, argument, data, env) {
    value <- tryCatch(eval(expr, data, env), error = function(e)
        input_error("'", argument, "' cannot be evaluated: ", conditionMessage(e)))
    if (is.null(value)) return(list())
    if (inherits(value, "formula")) {
        if (length(value) != 2L)
            input_error("'", argument, "' must be a one-sided formula such as ~ group")
        variables <- as.list(attr(stats::terms(value), "variables"))[-1L]
        where <- environment(value)
        if (is.null(where)) where <- env
        parts <- lapply(variables, function(v) {
            found <- tryCatch(eval(v, data, where), error = function(e) e)
            if (inherits(found, "error"))
                input_error("'", argument, "' names a variable that is not in 'data': ",
                            deparse1(v), " (", conditionMessage(found), ")")
            found
        })
        names(parts) <- vapply(variables, deparse1, character(1))
        attr(parts, "formula") <- value
    } else if (is.list(value)) {
        parts <- as.list(value)
        labels <- names(parts)
        if (is.null(labels)) labels <- character(length(parts))
        blank <- !nzchar(labels)
        labels[blank] <- paste0(argument, which(blank))
        names(parts) <- make.unique(labels)
    } else {
        parts <- list(value)
        names(parts) <- if (is.symbol(expr)) as.character(expr) else argument
    }
    n <- if (is.data.frame(data)) nrow(data) else NA_integer_
    for (part in parts) {
        if (!is.atomic(part) || is.raw(part) || (!is.null(dim(part)) && length(dim(part)) > 1L))
            input_error("'", argument, "' must be a vector, a factor, a list of them or a ",
                        "one-sided formula")
        if (!is.na(n) && length(part) != n)
            input_error("'", argument, "' has length ", length(part), ", but 'data' has ", n,
                        " rows")
    }
    parts
}

# cbind() turns a factor into its codes and a character column into text: a
# status given as a factor would pass as codes 1 and 2, or as 1 alone. So
# the arguments of a cbind() response are looked at as they are. Anything
# that cannot be evaluated here is left for model.frame() to report.
check_response_columns <- function(lhs, data, env) {
    if (!is.call(lhs) || !identical(lhs[[1L]], as.name("cbind"))) return(invisible())
    parts <- as.list(lhs)[-1L]
    roles <- if (length(parts) == 3L) c("start", "stop", "status") else c("time", "status")
    for (j in seq_along(parts)) {
        if (j > length(roles)) break
        v <- tryCatch(eval(parts[[j]], data, env), error = function(e) NULL)
        role <- roles[j]
        if (is.factor(v) || is.character(v) || (role != "status" && is.logical(v)) ||
            (!is.null(v) && !is.numeric(v) && !is.logical(v)))
            input_error("the ", role, " in the response cbind(", paste(roles, collapse = ", "),
                        ") must be ",
                        if (role == "status") "0/1 or logical" else "numeric", ", but ",
                        deparse1(parts[[j]]), " is ", class(v)[1L])
    }
    invisible()
}

# The response of a formula fit: the one place that reads its columns.
# cbind(time, status) is right-censored data; cbind(start, stop, status) is
# counting-process data, each row at risk on (start, stop].
response_parts <- function(y) {
    expected <- paste("the response must be cbind(time, status) or cbind(start, stop, status),",
                      "with numeric times and a 0/1 or logical status")
    if (is.null(y))
        input_error("the formula has no response: write cbind(time, status) ~ covariates")
    if (is.factor(y) || !(is.numeric(y) || is.logical(y)))
        input_error(expected, ", not ", class(y)[1L])
    columns <- NCOL(y)
    if (is.null(dim(y)) || columns == 1L)
        input_error(expected, ": it has one column")
    if (columns == 3L)
        return(list(time = as.double(y[, 2L]), status = as.double(y[, 3L]),
                    entry = as.double(y[, 1L])))
    if (columns != 2L) input_error(expected, ": it has ", columns, " columns")
    list(time = as.double(y[, 1L]), status = as.double(y[, 2L]), entry = NULL)
}

# The data of a formula fit from its model frame: the response, the design
# (model.matrix() without its intercept column), the weights, the offset
# (the formula's offset() terms and the 'offset' argument, summed, as glm()
# sums them) and the stratum variables. The terms are those of the frame
# (with the data classes and the calls that rebuild poly() and ns() bases
# for new data), counting the intercept in: a proportional-hazards model has
# none, but factors are coded by contrasts as with one, so that '- 1' in the
# formula changes nothing.
frame_inputs <- function(frame, contrasts = NULL) {
    terms <- attr(frame, "terms")
    attr(terms, "intercept") <- 1L
    response <- response_parts(stats::model.response(frame))
    weights <- stats::model.weights(frame)
    if (!is.null(weights) && !is.numeric(weights))
        input_error("'weights' must be a numeric vector")
    offset <- stats::model.offset(frame)
    if (!is.null(offset) && !is.numeric(offset))
        input_error("'offset' must be a numeric vector")
    list(time = response$time, status = response$status, entry = response$entry,
         covariates = formula_design(terms, frame, contrasts), weights = weights,
         offset = offset, strata = frame_row_variables(frame, "strata"), terms = terms)
}

# model.matrix() of the terms on a frame, without the intercept column; its
# "assign" attribute (which term each column belongs to) loses the
# intercept's entry, and "term_labels" names the terms.
formula_design <- function(terms, frame, contrasts = NULL) {
    m <- tryCatch(stats::model.matrix(terms, frame, contrasts.arg = contrasts),
                  error = function(e)
                      input_error("the design cannot be built from the formula: ",
                                  conditionMessage(e)))
    keep <- colnames(m) != "(Intercept)"
    x <- m[, keep, drop = FALSE]
    storage.mode(x) <- "double"
    dimnames(x) <- list(NULL, colnames(m)[keep])
    attr(x, "assign") <- attr(m, "assign")[keep]
    attr(x, "contrasts") <- attr(m, "contrasts")
    attr(x, "term_labels") <- attr(terms, "term.labels")
    x
}
