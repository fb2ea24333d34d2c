# Stratified proportional-hazards regression (documented in man/ph_fit.Rd).
#
# Checks and completes the arguments, puts the rows in the order that the
# native fitter needs (by stratum, then by time), marks the last row of each
# stratum, calls cf6 and turns its result list into a "ph_fit" object.
ph_fit <- function(time, status, x, strata = NULL, weights = NULL, offset = NULL,
                   ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
                   conv_tol = 1e-9, pivot_tol = 1e-9, cluster = NULL,
                   robust = !is.null(cluster)) {
    call <- match.call()
    # match.arg's own message would name its argument 'arg'.
    ties <- tryCatch(match.arg(ties), error = function(e)
        input_error("'ties' must be one of \"efron\" or \"breslow\""))
    x_label <- deparse1(substitute(x))

    if (!is.numeric(time) || !is.null(dim(time)))
        input_error("'time' must be a numeric vector")
    n <- length(time)
    if (n == 0L) input_error("'time' must have at least one element")
    if (!(is.numeric(status) || is.logical(status)) || !is.null(dim(status)))
        input_error("'status' must be a numeric (0/1) or logical vector")
    check_length(status, "status", n)
    covariates <- design_matrix(x, x_label)
    x_terms <- design_terms(covariates)
    if (nrow(covariates) != n)
        input_error("'x' has ", nrow(covariates), " rows, but 'time' has length ", n)
    if (!is.null(weights)) {
        if (!is.numeric(weights)) input_error("'weights' must be a numeric vector")
        check_length(weights, "weights", n)
    }
    if (!is.null(offset)) {
        if (!is.numeric(offset)) input_error("'offset' must be a numeric vector")
        check_length(offset, "offset", n)
    }
    strata <- strata_list(strata)
    for (part in strata) check_length(part, "strata", n)
    cluster <- cluster_codes(cluster, n)
    robust <- check_robust(robust)
    max_iter <- check_count(max_iter, "max_iter")
    conv_tol <- check_tolerance(conv_tol, "conv_tol")
    pivot_tol <- check_tolerance(pivot_tol, "pivot_tol")
    n_var <- ncol(covariates)
    if (is.null(init)) {
        init <- numeric(n_var)
    } else {
        if (!is.numeric(init) || length(init) != n_var)
            input_error("'init' must be a numeric vector of length ", n_var,
                        ", one value per column of the design")
        if (!all(is.finite(init))) input_error("'init' must be finite")
        init <- as.double(init)
    }

    # Rows with a missing value anywhere are left out, with one warning.
    na_rows <- row_has_na(time, status, covariates, weights, offset, strata)
    if (!is.null(cluster)) na_rows <- na_rows | is.na(cluster)
    dropped <- which(na_rows)
    if (length(dropped)) {
        warning(sprintf("ph_fit: dropped %d row%s with missing values", length(dropped),
                        if (length(dropped) == 1L) "" else "s"), call. = FALSE)
        if (length(dropped) == n) input_error("no row of the data is complete")
        time <- time[-dropped]
        status <- status[-dropped]
        covariates <- covariates[-dropped, , drop = FALSE]
        if (!is.null(weights)) weights <- weights[-dropped]
        if (!is.null(offset)) offset <- offset[-dropped]
        strata <- lapply(strata, function(part) part[-dropped])
        if (!is.null(cluster)) cluster <- cluster[-dropped]
    }
    time <- as.double(time)
    weights <- if (is.null(weights)) rep(1, length(time)) else as.double(weights)
    offset <- if (is.null(offset)) rep(0, length(time)) else as.double(offset)

    if (!all(is.finite(time))) input_error("'time' must be finite")
    if (!all(status == 0 | status == 1)) input_error("'status' must be 0/1 or logical")
    status <- as.integer(status)
    if (!all(is.finite(weights)) || any(weights < 0))
        input_error("'weights' must be finite and non-negative")
    if (!any(status == 1L)) input_error("'status' has no events: there is nothing to fit")
    if (!any(weights[status == 1L] > 0))
        input_error("'weights' are 0 for every event: there is nothing to fit")
    if (!all(is.finite(offset))) input_error("'offset' must be finite")
    if (!all(is.finite(covariates))) input_error("'x' must be finite")

    prepared <- sort_for_fit(time, status, covariates, weights, offset, strata)
    raw <- .Call("cf6", max_iter, prepared$time, prepared$status, prepared$covariates,
                 prepared$offset, prepared$weights, prepared$stratum_end,
                 if (ties == "efron") 1L else 0L, conv_tol, pivot_tol, init, 0L,
                 PACKAGE = "quillon")

    spread <- vapply(seq_len(n_var), function(j) diff(range(covariates[, j])), numeric(1))
    fit <- fit_result(raw, colnames(covariates), init, max_iter, spread)
    fit$n <- length(time)
    fit$nevent <- sum(status)
    fit$n_strata <- prepared$n_strata
    fit$strata_levels <- prepared$strata_levels
    fit$prepared <- prepared_data(prepared, fit, ties)
    fit$dropped <- dropped
    fit$ties <- ties
    fit$call <- call
    fit$assign <- x_terms$assign
    fit$term_labels <- x_terms$labels
    fit <- fit_robust(fit, cluster, robust)
    fit_warnings(fit)
    fit
}

# The order that cf6 needs, and the stratum-end markers. Rows are sorted by
# stratum, then by time; the sort is stable, so rows with equal times keep
# the order in which the caller gave them. Data already in this order are
# passed on as they are, and give the same bits as a direct call of cf6.
sort_for_fit <- function(time, status, covariates, weights, offset, strata) {
    codes <- lapply(strata, stratum_codes)
    keys <- c(codes, list(time))
    o <- do.call(order, c(unname(keys), list(method = "radix")))
    n <- length(o)
    stratum_end <- integer(n)
    stratum_end[n] <- 1L
    n_strata <- 1L
    if (length(codes) && n > 1L) {
        sorted <- lapply(codes, function(cd) cd[o])
        differs <- Reduce(`|`, lapply(sorted, function(cd) cd[-1L] != cd[-n]))
        stratum_end[which(differs)] <- 1L
        n_strata <- sum(differs) + 1L
    }
    sorted_covariates <- covariates[o, , drop = FALSE]
    dimnames(sorted_covariates) <- NULL
    stratum <- rep(1L, n)
    if (n_strata > 1L) stratum <- cumsum(c(1L, stratum_end[-n]))
    labels <- if (length(codes)) stratum_labels(strata, o, stratum_end) else "all"
    list(time = time[o], status = status[o], covariates = sorted_covariates,
         weights = weights[o], offset = offset[o], stratum_end = stratum_end,
         n_strata = n_strata, order = o, stratum = stratum, strata_levels = labels)
}

# The label of each stratum, in stratum order: the values of its stratum
# variables as text, joined by ", " when there are several.
stratum_labels <- function(strata, o, stratum_end) {
    last <- o[stratum_end == 1L]
    parts <- lapply(strata, function(part) as.character(part)[last])
    do.call(paste, c(unname(parts), list(sep = ", ")))
}

# The data exactly as the final cf6 call read them, in fit order (by stratum,
# then time), so that what is computed after the fit (baseline hazard,
# residuals, predictions on the fitted rows) needs no sort of its own. Only
# the columns that the fit could estimate are kept; 'coef' and 'var' are on
# the scale of this design. The code after the fit relies on this layout:
#
#   time, status, weights, offset, stratum_end  as cf6 read them (n)
#   x           the kept columns of the design as cf6 read them (n x k)
#   stratum     the stratum (1..n_strata) of each sorted row
#   order       for each sorted row, its row among the rows used
#   kept        which columns of the full design (1..p) x holds
#   center, scale  x[, j] == (design[, kept[j]] - center[j]) / scale[j]
#   offset_shift   the constant taken off the caller's offset
#   coef, var   the coefficients and their covariance on x's scale (k, k x k)
#   ties        0 = Breslow, 1 = Efron
#   entry       NULL (start times of counting-process data)
#   cluster     NULL, or the cluster (1..G) of each sorted row; set by
#               fit_robust() for a fit given a cluster
prepared_data <- function(prepared, fit, ties) {
    kept <- unname(which(!fit$aliased))
    k <- length(kept)
    list(time = prepared$time, status = prepared$status,
         x = prepared$covariates[, kept, drop = FALSE],
         weights = prepared$weights, offset = prepared$offset,
         stratum_end = prepared$stratum_end, stratum = prepared$stratum,
         order = prepared$order, kept = kept, center = numeric(k), scale = rep(1, k),
         offset_shift = 0, coef = unname(fit$coefficients[kept]),
         var = unname(fit$var[kept, kept, drop = FALSE]),
         ties = if (ties == "efron") 1L else 0L, entry = NULL)
}
