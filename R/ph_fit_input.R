# Checking and preparing the arguments of ph_fit(). Every error names the
# argument at fault; nothing here changes the caller's objects.

# Stops with a message that names the argument, without the deparsed call
# of the internal helper that found the problem.
input_error <- function(...) {
    stop(paste0(...), call. = FALSE)
}

# The name of the one covariate given as a vector: the expression the caller
# wrote when it is short (a symbol such as age, or rossi$age), and "x"
# otherwise. A call made with do.call() carries the data themselves in
# place of an expression; deparsing them would make a name of the data.
covariate_label <- function(expr) {
    if (is.symbol(expr)) return(as.character(expr))
    if (is.call(expr) && short_expression(expr)) {
        text <- deparse1(expr, collapse = " ")
        if (nchar(text) <= 60L) return(text)
    }
    "x"
}

# An expression whose leaves are all symbols or single constants, and so
# cheap to deparse.
short_expression <- function(expr) {
    if (is.symbol(expr)) return(TRUE)
    if (is.call(expr)) {
        parts <- as.list(expr)
        for (i in seq_along(parts)) {
            # x[, 1] has an empty argument, which cannot be passed on
            if (identical(parts[[i]], quote(expr = ))) next
            if (!short_expression(parts[[i]])) return(FALSE)
        }
        return(TRUE)
    }
    is.atomic(expr) && length(expr) <= 1L
}

# Calendar dates, date-times and time differences are fitted as the number
# that R stores for them: days for a Date, seconds for a date-time, the
# difference in its own units.
is_time_like <- function(v) {
    inherits(v, c("Date", "POSIXt", "difftime"))
}

time_as_number <- function(v) {
    if (inherits(v, "POSIXlt")) v <- as.POSIXct(v)
    as.double(unclass(v))
}

# The covariates as the caller gave them: a double matrix or vector as it
# is (the fitter reads it in place; copying it would cost a design's worth
# of memory), another numeric or logical matrix or vector as doubles, or a
# data frame that model.matrix() will expand once the incomplete rows are
# gone. A factor or character vector is taken as a data frame of one column
# named by 'label' (evaluated only then: a promise).
covariate_source <- function(x, label) {
    if (is.data.frame(x)) {
        x <- as.data.frame(x)   # a tibble or data.table indexes as a data frame
        for (j in seq_along(x)) {
            if (is_time_like(x[[j]]) && is.null(dim(x[[j]]))) x[[j]] <- time_as_number(x[[j]])
        }
        return(x)
    }
    if (is.matrix(x) && (is.numeric(x) || is.logical(x))) {
        if (!is.double(x)) storage.mode(x) <- "double"
        return(x)
    }
    if (is.null(dim(x))) {
        if (is_time_like(x)) x <- time_as_number(x)
        if (is.numeric(x) || is.logical(x)) return(if (is.double(x)) x else as.double(x))
        if (is.factor(x) || is.character(x))
            return(stats::setNames(data.frame(x, stringsAsFactors = TRUE), label))
    }
    input_error("'x' must be a numeric matrix, a numeric vector or a data frame")
}

# The names of the columns of a matrix or vector of covariates, unique and
# not empty (see unique_names()), with a warning when the caller's had to
# change: a matrix's column names, or x1, x2, ... without them; for a
# vector, 'label' (evaluated only then: a promise).
design_names <- function(source, label) {
    d <- dim(source)
    if (is.null(d)) return(label)
    p <- d[2L]
    if (!p) return(NULL)
    given <- dimnames(source)[[2L]]
    if (is.null(given))
        return(if (p <= length(numbered_names)) numbered_names[seq_len(p)]
               else paste0("x", seq_len(p)))
    fixed <- unique_names(given)
    if (!identical(fixed, given))
        warning("ph_fit: 'x' has duplicated or empty column names; they were made unique: ",
                paste(fixed, collapse = ", "), call. = FALSE)
    fixed
}

# x1, x2, ...: the names of the first columns of a matrix without column
# names, made once.
numbered_names <- paste0("x", 1:20)

# The covariates as a numeric matrix with column names, from the rows that
# the fit uses. A data frame with factor, character or logical columns is
# expanded with model.matrix(), after unused factor levels are dropped (as
# lm() does), so that no level adds a column of zeros; the intercept column
# is removed, because a constant has no effect on a partial likelihood. The
# expanded matrix carries model.matrix()'s "assign" (the column of source
# that each column comes from) and the names of those columns as
# "term_labels".
design_matrix <- function(source) {
    if (!is.data.frame(source)) return(source)
    if (ncol(source) == 0L) return(matrix(0, nrow(source), 0L))
    numeric_column <- vapply(source, function(v) is.numeric(v) && is.null(dim(v)), logical(1))
    if (all(numeric_column)) {
        return(matrix(as.double(unlist(source, use.names = FALSE)), nrow(source),
                      ncol(source), dimnames = list(NULL, names(source))))
    }
    # The columns of source are the terms of '~ .', in their order.
    # model.matrix's own errors (a factor with a single level, say) are
    # passed on under the argument's name.
    source <- droplevels(source)
    m <- tryCatch({
        frame <- stats::model.frame(~ ., data = source, na.action = stats::na.pass)
        stats::model.matrix(~ ., data = frame)
    }, error = function(e)
        input_error("'x' cannot be expanded into covariates: ", conditionMessage(e)))
    keep <- colnames(m) != "(Intercept)"
    assign <- attr(m, "assign")[keep]
    m <- m[, keep, drop = FALSE]
    storage.mode(m) <- "double"
    # The formula quotes a name that is not syntactic (`my var`), and
    # model.matrix() keeps the quotes in the column names; they are no
    # part of the name.
    labels <- colnames(m)
    for (name in names(source)) labels <- gsub(paste0("`", name, "`"), name, labels, fixed = TRUE)
    dimnames(m) <- list(NULL, labels)
    # Which variable of the data frame each column comes from, as
    # model.matrix() says: the terms of the tests by term.
    attr(m, "assign") <- assign
    attr(m, "term_labels") <- names(source)
    m
}

# Column names that are neither empty nor duplicated: an empty (or missing)
# name becomes x<position>, and make.unique() tells repeated names apart.
# Everything after the fit looks columns up by position, but the names are
# what users index coef() and vcov() by.
unique_names <- function(names) {
    if (is.null(names)) return(names)
    fixed <- names
    empty <- is.na(fixed) | !nzchar(fixed)
    fixed[empty] <- paste0("x", which(empty))
    make.unique(fixed)
}

# The covariates with unique names, first as given (a formula over a data
# frame's columns needs them) and then as expanded (a factor's level can
# repeat the name of another column), with one warning if any changed.
named_design <- function(source) {
    given <- if (is.data.frame(source)) names(source) else colnames(source)
    fixed <- unique_names(given)
    renamed <- !identical(fixed, given)
    if (is.data.frame(source)) names(source) <- fixed else colnames(source) <- fixed
    covariates <- design_matrix(source)
    expanded <- colnames(covariates)
    fixed <- unique_names(expanded)
    if (renamed || !identical(fixed, expanded)) {
        colnames(covariates) <- fixed
        warning("ph_fit: 'x' has duplicated or empty column names; they were made unique: ",
                paste(fixed, collapse = ", "), call. = FALSE)
    }
    covariates
}

# The stratum variables as a list of vectors (an empty list for no strata).
strata_list <- function(strata) {
    if (is.null(strata)) return(list())
    if (is.list(strata) && !is.data.frame(strata)) {
        if (length(strata) == 0L) return(list())
        parts <- strata
    } else if (is.data.frame(strata)) {
        parts <- as.list(strata)
    } else {
        parts <- list(strata)
    }
    for (part in parts) {
        if (!is.atomic(part) || is.raw(part) || (!is.null(dim(part)) && length(dim(part)) > 1L))
            input_error("'strata' must be a vector, a factor or a list of them")
    }
    parts
}

# Integer codes of one stratum variable, ordered as its values: a factor's
# level order, or the sorted distinct values of anything else. The codes,
# not the labels, decide the order of the strata in the sorted data, so any
# coding of the same grouping with the same value order gives the same fit.
stratum_codes <- function(v) {
    if (is.factor(v)) return(as.integer(v))
    as.integer(factor(v))
}

# The start times of counting-process data, on the rows used (no missing
# values left): each finite and below its row's time, so that each row is
# an interval (entry, time] that holds some time. Any finite times will do,
# negative ones too: only their order matters.
check_entry <- function(entry, time, labels) {
    rows <- function(k) paste0(k, if (k == 1L) " row is" else " rows are", " not")
    infinite <- sum(!is.finite(entry))
    if (infinite) input_error(labels$entry, " must be finite; ", rows(infinite))
    empty <- sum(entry >= time)
    if (empty)
        input_error(labels$entry, " must be less than ", labels$time, " in every row ",
                    "(a row is at risk on (start, stop]); ", rows(empty))
    entry
}

check_length <- function(v, name, n) {
    if (length(v) != n)
        input_error("'", name, "' has length ", length(v), ", but 'time' has length ", n)
}

# A whole number in [min, max]; the native fitter takes a 32-bit integer.
check_count <- function(v, name, min = 0L, max = .Machine$integer.max) {
    if (!is.numeric(v) || length(v) != 1L || is.na(v) || v != round(v) || v < min || v > max)
        input_error("'", name, "' must be a single whole number from ", min, " to ", max)
    as.integer(v)
}

check_tolerance <- function(v, name) {
    if (!is.numeric(v) || length(v) != 1L || !is.finite(v) || v < 0)
        input_error("'", name, "' must be a single finite number of at least 0")
    as.double(v)
}

# Missing values anywhere in a row: in time, status, weights, offset, any
# stratum variable or any covariate (of the matrix or of the data frame, as
# the caller gave it).
row_has_na <- function(time, status, covariates, weights, offset, strata) {
    na <- is.na(time) | is.na(status)
    if (!is.null(weights)) na <- na | is.na(weights)
    if (!is.null(offset)) na <- na | is.na(offset)
    for (part in strata) na <- na | is.na(part)
    if (NCOL(covariates) > 0L) na <- na | !stats::complete.cases(covariates)
    na
}
