# Checking and preparing the arguments of ph_fit(). Every error names the
# argument at fault; nothing here changes the caller's objects.

# Stops with a message that names the argument, without the deparsed call
# of the internal helper that found the problem.
input_error <- function(...) {
    stop(paste0(...), call. = FALSE)
}

# The covariates as a numeric matrix with column names. A data frame with
# factor, character or logical columns is expanded with model.matrix(); the
# intercept column is removed, because a constant has no effect on a partial
# likelihood and would only make the design rank-deficient.
design_matrix <- function(x, x_label) {
    if (is.data.frame(x)) {
        if (ncol(x) == 0L) {
            return(matrix(0, nrow(x), 0L))
        }
        numeric_column <- vapply(x, function(v) is.numeric(v) && is.null(dim(v)), logical(1))
        if (all(numeric_column)) {
            m <- matrix(as.double(unlist(x, use.names = FALSE)), nrow(x), ncol(x),
                        dimnames = list(NULL, names(x)))
            return(m)
        }
        # model.matrix's own errors (a factor with a single level, say) are
        # passed on under the argument's name.
        m <- tryCatch({
            frame <- stats::model.frame(~ ., data = x, na.action = stats::na.pass)
            stats::model.matrix(~ ., data = frame)
        }, error = function(e)
            input_error("'x' cannot be expanded into covariates: ", conditionMessage(e)))
        keep <- colnames(m) != "(Intercept)"
        assign <- attr(m, "assign")[keep]
        m <- m[, keep, drop = FALSE]
        storage.mode(m) <- "double"
        dimnames(m) <- list(NULL, colnames(m))
        # Which variable of x each column comes from, as model.matrix says.
        attr(m, "assign") <- assign
        attr(m, "term_labels") <- names(x)
        return(m)
    }
    if (is.matrix(x) && (is.numeric(x) || is.logical(x))) {
        m <- matrix(as.double(x), nrow(x), ncol(x))
        names <- colnames(x)
        if (is.null(names)) names <- paste0("x", seq_len(ncol(x)))
        if (ncol(x) > 0L) colnames(m) <- names
        return(m)
    }
    if (is.null(dim(x)) && (is.numeric(x) || is.logical(x))) {
        return(matrix(as.double(x), length(x), 1L, dimnames = list(NULL, x_label)))
    }
    input_error("'x' must be a numeric matrix, a numeric vector or a data frame")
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

check_length <- function(v, name, n) {
    if (length(v) != n)
        input_error("'", name, "' has length ", length(v), ", but 'time' has length ", n)
}

check_count <- function(v, name, min = 0L) {
    if (!is.numeric(v) || length(v) != 1L || is.na(v) || v != round(v) || v < min)
        input_error("'", name, "' must be a single whole number of at least ", min)
    as.integer(v)
}

check_tolerance <- function(v, name) {
    if (!is.numeric(v) || length(v) != 1L || !is.finite(v) || v < 0)
        input_error("'", name, "' must be a single finite number of at least 0")
    as.double(v)
}

# Missing values anywhere in a row: in time, status, weights, offset, any
# stratum variable or any covariate.
row_has_na <- function(time, status, covariates, weights, offset, strata) {
    na <- is.na(time) | is.na(status)
    if (!is.null(weights)) na <- na | is.na(weights)
    if (!is.null(offset)) na <- na | is.na(offset)
    for (part in strata) na <- na | is.na(part)
    if (ncol(covariates) > 0L) na <- na | !stats::complete.cases(covariates)
    na
}
