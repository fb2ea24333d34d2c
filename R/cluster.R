# The cluster argument of ph_fit(): groups of rows that are not independent
# (several rows of one subject, say), for the robust variance.

# Integer codes (1..G, NA where any cluster variable is NA) of the cluster
# of each of the n rows, or NULL. cluster is a vector or factor, a list or
# data frame of them (a cluster is then each distinct combination), or a
# one-sided formula whose variables are looked up in data, then in the
# formula's environment.
cluster_codes <- function(cluster, n, data = NULL) {
    if (is.null(cluster)) return(NULL)
    if (inherits(cluster, "formula")) {
        if (length(cluster) != 2L)
            input_error("'cluster' must be a one-sided formula such as ~ id")
        variables <- attr(stats::terms(cluster), "variables")
        parts <- tryCatch(eval(variables, data, environment(cluster)), error = function(e)
            input_error("'cluster' cannot be evaluated: ", conditionMessage(e)))
    } else if (is.list(cluster)) {
        parts <- as.list(cluster)
    } else {
        parts <- list(cluster)
    }
    if (length(parts) == 0L) input_error("'cluster' holds no variable")
    for (part in parts) {
        if (!is.atomic(part) || is.raw(part) || (!is.null(dim(part)) && length(dim(part)) > 1L))
            input_error("'cluster' must be a vector, a factor, a list of them or a ",
                        "one-sided formula")
        check_length(part, "cluster", n)
    }
    missing <- Reduce(`|`, lapply(parts, is.na))
    codes <- lapply(parts, function(part) match(part, unique(part)))
    key <- if (length(codes) == 1L) codes[[1L]] else do.call(paste, c(codes, sep = "."))
    out <- match(key, unique(key))
    out[missing] <- NA_integer_
    out
}

check_robust <- function(robust) {
    if (!is.logical(robust) || length(robust) != 1L || is.na(robust))
        input_error("'robust' must be TRUE or FALSE")
    robust
}

# Keeps the cluster of each row in fit order (codes 1..G over the rows used)
# and, for a robust fit, the robust variance (fit$robust is set already).
fit_robust <- function(fit, cluster, robust) {
    if (!is.null(cluster)) {
        cluster <- match(cluster, unique(cluster))
        fit$prepared$cluster <- cluster[fit$prepared$order]
    }
    if (robust) {
        fit$n_clusters <- if (is.null(cluster)) fit$n else max(cluster)
        fit$robust_var <- robust_variance(fit, fit$prepared$cluster)
    }
    fit
}
