# Harrell's concordance index of a fit's linear predictor, with its standard
# error (documented in man/concordance_index.Rd). The pairs are counted in
# the native routine quillon_concordance, in O(n log n).

concordance_index <- function(fit, ...) {
    UseMethod("concordance_index")
}

concordance_index.ph_fit <- function(fit, newdata = NULL, ...) {
    rows <- if (is.null(newdata)) fit$prepared else concordance_newdata(fit, newdata)
    counts <- concordance_counts(rows$time, rows$status, rows$x, fit$prepared$coef,
                                 rows$offset, rows$weights, rows$stratum_end, rows$entry,
                                 rows$cluster)
    structure(c(as.list(counts),
                list(n = length(rows$time), weighted = any(rows$weights != 1),
                     rows = if (is.null(newdata)) "fitted" else "newdata")),
              class = "concordance_index")
}

# The native count on rows sorted as cf6 reads them. NaN estimates (no
# comparable pair) become NA.
concordance_counts <- function(time, status, x, coef, offset, weights, stratum_end,
                               entry = NULL, cluster = NULL) {
    counts <- .Call("quillon_concordance", time, status, x, coef, offset, weights,
                    stratum_end, entry, cluster, PACKAGE = "quillon")
    counts[is.nan(counts)] <- NA_real_
    counts
}

# The rows of newdata laid out as fit$prepared lays out the fitted rows:
# sorted by stratum, then time, and the design on the fit's scale. newdata
# gives the response, the covariates (as newdata_design() reads them for
# the fit), the offset and optionally the weights; its strata only group
# its rows, so they need not be the fit's.
concordance_newdata <- function(fit, newdata) {
    prepared <- fit$prepared
    rows <- newdata_design(fit, newdata, need_response = TRUE,
                           new_strata = TRUE)
    time <- rows$time
    status <- rows$status
    entry <- rows$entry
    design <- rows$x
    weights <- if (is.null(rows$weights)) rep(1, length(time)) else rows$weights
    offset <- rows$offset
    strata <- rows$strata

    incomplete <- row_has_na(time, status, design, weights, offset, strata)
    if (!is.null(entry)) incomplete <- incomplete | is.na(entry)
    if (any(incomplete)) {
        warning(sprintf("concordance_index: dropped %d row%s of 'newdata' with missing values",
                        sum(incomplete), if (sum(incomplete) == 1L) "" else "s"), call. = FALSE)
        keep <- !incomplete
        time <- time[keep]
        status <- status[keep]
        if (!is.null(entry)) entry <- entry[keep]
        design <- design[keep, , drop = FALSE]
        weights <- weights[keep]
        offset <- offset[keep]
        strata <- lapply(strata, function(part) part[keep])
    }
    if (!length(time)) input_error("'newdata' has no complete row")
    if (!all(is.finite(time))) input_error("'newdata' column 'time' must be finite")
    if (!is.null(entry) && !all(is.finite(entry) & entry < time))
        input_error("'newdata' start times must be finite and below the times")
    if (!all(status == 0 | status == 1))
        input_error("'newdata' column 'status' must be 0/1 or logical")
    if (!all(is.finite(weights)) || any(weights < 0))
        input_error("'newdata' column 'weights' must be finite and non-negative")
    if (!all(is.finite(offset))) input_error("'newdata' column 'offset' must be finite")
    if (!all(is.finite(design))) input_error("'newdata' design columns must be finite")

    sorted <- sort_for_fit(time, as.integer(status), design, weights, offset, strata)
    x <- sorted$covariates
    for (j in seq_len(ncol(x)))
        x[, j] <- (x[, j] - prepared$center[j]) / prepared$scale[j]
    list(time = sorted$time, status = sorted$status, x = x, weights = sorted$weights,
         offset = sorted$offset - prepared$offset_shift, stratum_end = sorted$stratum_end,
         entry = if (!is.null(entry)) as.double(entry)[sorted$order])
}

print.concordance_index <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    on <- if (x$rows == "fitted") "the fitted rows" else "'newdata'"
    if (is.na(x$estimate)) {
        cat("Concordance index (Harrell's C) on ", on, ": no comparable pairs\n", sep = "")
        return(invisible(x))
    }
    cat("Concordance index (Harrell's C) on ", on, ": ", format(x$estimate, digits = digits),
        " (se ", format(x$se, digits = digits), ")\n", sep = "")
    count <- function(v) format(v, digits = digits + 3L, big.mark = ",")
    cat(if (x$weighted) "Weighted comparable pairs: " else "Comparable pairs: ",
        count(x$comparable), "; concordant ", count(x$concordant), ", discordant ",
        count(x$discordant), ", tied in eta ", count(x$tied), "\n", sep = "")
    invisible(x)
}
