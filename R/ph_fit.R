# Stratified proportional-hazards regression (documented in man/ph_fit.Rd).
#
# ph_fit() has two methods, one for a formula and data (R/ph_fit_formula.R)
# and one for the time, status and covariates as vectors and matrices (the
# default). Both end in fit_design(), the one fitting core: it checks the
# values, puts the rows in the order that the native fitter needs (by
# stratum, then by time), marks the last row of each stratum, standardizes
# the design, calls the native fitter (cf6, or quillon_fit_intervals for
# counting-process data with entry times) and turns its result list into a
# "ph_fit" object on the caller's scale.

# The generic has only dots, so that its first argument may be a formula or
# the times whatever it is called. It dispatches on the argument named
# 'formula' or 'time' when there is one (ph_fit(data = d, formula = f) is a
# formula fit), otherwise on the first argument given without a name, and
# otherwise on the first argument. Only that argument is evaluated here:
# the others stay promises, for the formula method's evaluation in 'data'.
ph_fit <- function(...) {
    UseMethod("ph_fit", dispatch_argument(...))
}

dispatch_argument <- function(...) {
    if (...length() == 0L)
        input_error("ph_fit() needs a model: a formula and 'data', or 'time', 'status' and 'x'")
    given <- names(substitute(list(...)))[-1L]
    if (is.null(given)) given <- character(...length())
    at <- match("formula", given)
    if (is.na(at)) at <- match("time", given)
    if (is.na(at)) at <- match("", given)
    if (is.na(at)) at <- 1L
    ...elt(at)
}

# The matrix interface: the times, the status and the covariates as they
# are, each checked under its own name. With 'entry', the rows are the
# intervals (entry, time] of counting-process data.
ph_fit.default <- function(time, status, x, strata = NULL, weights = NULL, offset = NULL,
                           ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
                           conv_tol = 1e-9, pivot_tol = 1e-9, cluster = NULL,
                           robust = !is.null(cluster), entry = NULL,
                           threads = getOption("quillon.threads", 1L), ...) {
    call <- match.call()
    call[[1L]] <- quote(ph_fit)
    if (...length())
        unknown_arguments(names(substitute(list(...)))[-1L], ...length(),
                          "ph_fit(time, status, x, ...)")
    # (either method's name as it is needs no check: the common case, without the call)
    if (!identical(ties, "efron") && !identical(ties, "breslow")) ties <- check_ties(ties)
    if (missing(time) || missing(status) || missing(x))
        input_error("ph_fit() needs 'time', 'status' and 'x' (or a formula and 'data')")

    if (!is.numeric(time) || !is.null(dim(time)))
        input_error("'time' must be a numeric vector")
    n <- length(time)
    if (n == 0L) input_error("'time' must have at least one element")
    if (!(is.numeric(status) || is.logical(status)) || !is.null(dim(status)))
        input_error("'status' must be a numeric (0/1) or logical vector")
    # (each check of a length is called only when it fails: a fit runs
    # these in microseconds)
    if (length(status) != n) check_length(status, "status", n)
    if (!is.null(entry)) {
        if (!is.numeric(entry) || !is.null(dim(entry)))
            input_error("'entry' must be a numeric vector (the start of each row's interval)")
        check_length(entry, "entry", n)
    }
    # (a double matrix is its own source: the common case, without the call)
    source <- if (is.double(x) && is.matrix(x)) x
              else covariate_source(x, covariate_label(substitute(x)))
    if (NROW(source) != n)
        input_error("'x' has ", NROW(source), " rows, but 'time' has length ", n)
    if (!is.null(weights)) {
        if (!is.numeric(weights)) input_error("'weights' must be a numeric vector")
        check_length(weights, "weights", n)
    }
    if (!is.null(offset)) {
        if (!is.numeric(offset)) input_error("'offset' must be a numeric vector")
        check_length(offset, "offset", n)
    }
    strata <- if (is.null(strata)) list()
              else if (is.atomic(strata) && !is.raw(strata) && is.null(dim(strata))) list(strata)
              else strata_list(strata)
    for (part in strata) if (length(part) != n) check_length(part, "strata", n)
    if (!is.null(cluster)) cluster <- cluster_codes(cluster, n)
    if (!identical(robust, FALSE)) robust <- check_robust(robust)
    # (all four left to their defaults, and no thread option: the checks'
    # answer without the default of 'threads' evaluated)
    settings <- if (missing(max_iter) && missing(conv_tol) && missing(pivot_tol) &&
                    missing(threads) && is.null(getOption("quillon.threads")))
                    default_settings
                else check_settings(max_iter, conv_tol, pivot_tol, threads)

    # A matrix goes to the fitting core as it is: its native checks see a
    # missing value as they pass, and only then are the incomplete rows
    # looked for. A data frame is expanded once they are gone, so that a
    # factor level seen only in those rows is no column of the design.
    framed <- is.data.frame(source)
    # (a matrix of at most 20 columns without dimnames is named x1, x2, ...,
    # as design_names() names it, without the call)
    if (!framed) {
        dims <- dim(source)
        names <- if (length(dims) == 2L && is.null(dimnames(source)) && dims[2L] >= 1L &&
                     dims[2L] <= length(numbered_names))
                     numbered_names[seq_len(dims[2L])]
                 else design_names(source, covariate_label(substitute(x)))
    }
    if (!framed && !anyNA(cluster)) {
        fit <- fit_design(time, status, source, weights, offset, strata, ties, init, settings,
                          call, matrix_labels, cluster, robust, entry, names = names,
                          report_missing = TRUE, dropped = integer())
        if (!is.null(fit)) return(fit)
    }
    na_rows <- row_has_na(time, status, source, weights, offset, strata)
    if (!is.null(entry)) na_rows <- na_rows | is.na(entry)
    if (!is.null(cluster)) na_rows <- na_rows | is.na(cluster)
    dropped <- which(na_rows)
    if (length(dropped)) {
        warning(sprintf("ph_fit: dropped %d row%s with missing values", length(dropped),
                        if (length(dropped) == 1L) "" else "s"), call. = FALSE)
        if (length(dropped) == n) input_error("no row of the data is complete")
        time <- time[-dropped]
        status <- status[-dropped]
        source <- if (is.null(dim(source))) source[-dropped] else source[-dropped, , drop = FALSE]
        if (!is.null(weights)) weights <- weights[-dropped]
        if (!is.null(offset)) offset <- offset[-dropped]
        strata <- lapply(strata, function(part) part[-dropped])
        if (!is.null(cluster)) cluster <- cluster[-dropped]
        if (!is.null(entry)) entry <- entry[-dropped]
    }
    covariates <- source
    if (framed) {
        covariates <- named_design(source)
        names <- colnames(covariates)
    }
    fit <- fit_design(time, status, covariates, weights, offset, strata, ties, init, settings,
                      call, matrix_labels, cluster, robust, entry, names = names)
    fit$dropped <- dropped
    if (length(dropped)) fit$na.action <- structure(dropped, class = "omit")
    fit_warnings(fit)
    fit
}

# How the fitting core names the data in its messages: the arguments of the
# matrix interface, or the parts of a formula fit.
matrix_labels <- list(time = "'time'", status = "'status'", x = "'x'", entry = "'entry'")

# Arguments that no method of ph_fit() takes are refused by name rather than
# lost in the dots. 'given' holds the names of the dots (as
# names(substitute(list(...)))[-1] gives them, without evaluating them).
unknown_arguments <- function(given, count, usage) {
    if (!count) return(invisible())
    if (is.null(given)) given <- character(count)
    if ("data" %in% given)
        input_error("'data' goes with a formula: ph_fit(cbind(time, status) ~ covariates, ",
                    "data = ...)")
    named <- given[nzchar(given)]
    if (length(named))
        input_error("unused argument", if (length(named) > 1L) "s", " ",
                    paste0("'", named, "'", collapse = ", "), " in ", usage)
    input_error(count, " unnamed argument", if (count > 1L) "s",
                " more than ", usage, " takes")
}

# The tie method, as match.arg() would take it (NULL or both methods mean
# the first, a unique prefix means its method), with a message that names
# the argument. Written out: a tryCatch() of match.arg() costs more than a
# small fit.
check_ties <- function(ties) {
    if (identical(ties, "breslow") || identical(ties, "efron")) return(ties)
    choices <- c("efron", "breslow")
    if (is.null(ties) || identical(ties, choices)) return("efron")
    if (is.character(ties) && length(ties) == 1L && !is.na(ties) && nzchar(ties)) {
        at <- pmatch(ties, choices)
        if (!is.na(at)) return(choices[at])
    }
    input_error("'ties' must be one of \"efron\" or \"breslow\"")
}

# threads: how many threads the fit may use; the results are the same bits
# for every count.
check_settings <- function(max_iter, conv_tol, pivot_tol, threads = 1L) {
    # the defaults, as the checks would return them, without the checks (and
    # any count of threads given as one integer: a small fit on several
    # threads costs what it costs on one)
    if (identical(max_iter, 20L) && identical(conv_tol, 1e-9) && identical(pivot_tol, 1e-9)) {
        if (identical(threads, 1L)) return(default_settings)
        if (is.integer(threads) && length(threads) == 1L && is.null(attributes(threads)) &&
            !is.na(threads) && threads >= 1L) {
            settings <- default_settings
            settings$threads <- threads
            return(settings)
        }
    }
    list(max_iter = check_count(max_iter, "max_iter"),
         conv_tol = check_tolerance(conv_tol, "conv_tol"),
         pivot_tol = check_tolerance(pivot_tol, "pivot_tol"),
         threads = check_count(threads, "threads", min = 1L))
}

default_settings <- list(max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9, threads = 1L)

# The fitting core, shared by both methods: the data of the rows used,
# checked, sorted, standardized and fitted.
#
#   time, status  the follow-up times and the 0/1 or logical status
#   covariates    the n x p design (a vector when p is 1), on the caller's
#                 scale; its columns are named by 'names'
#   weights, offset  NULL or n values
#   strata        a list of stratum variables, each of n values (list() for
#                 one stratum)
#   ties          "efron" or "breslow"; init NULL or p starting values
#   settings      from check_settings(); call the call to keep
#   labels        how messages name time, status and the design
#   cluster, robust  NULL or the cluster codes of the n rows (see
#                 cluster_codes()), and whether to keep the robust variance
#   entry         NULL, or the n start times of counting-process data: row i
#                 is then at risk on (entry[i], time[i]]
#   report_missing  when TRUE, a missing value anywhere makes the core return
#                 NULL (for the caller to drop the incomplete rows) instead
#                 of failing the checks of its argument
#   dropped       NULL, or the rows dropped for a caller with nothing else to
#                 add to the object: it then ends with them, as 'dropped',
#                 and has given its warnings
#
# Returns the "ph_fit" object, without its warnings unless 'dropped' is given
# (the caller adds what it knows of the data, then calls fit_warnings()).
#
# The common fit (some columns, all estimable, a finite result, converged,
# nothing to warn of; right-censored data, no robust variance) is made into
# its object by one native call, quillon_fit_object (src/r/fit_object.cpp);
# any other goes on to the general path below, which makes the same object
# field for field. 'common' = FALSE sends every fit there (for the tests
# that compare the two).
fit_design <- function(time, status, covariates, weights, offset, strata, ties, init,
                       settings, call, labels, cluster = NULL, robust = FALSE, entry = NULL,
                       names = colnames(covariates), report_missing = FALSE, dropped = NULL,
                       common = TRUE) {
    n_var <- NCOL(covariates)
    if (is.null(init)) {
        init <- numeric(n_var)
    } else {
        if (!is.numeric(init) || length(init) != n_var)
            input_error("'init' must be a numeric vector of length ", n_var,
                        ", one value per column of the design")
        if (!all(is.finite(init))) input_error("'init' must be finite")
        init <- as.double(init)
    }
    inputs <- prepare_inputs(time, status, covariates, n_var, weights, offset, strata, entry,
                             labels, report_missing)
    if (is.null(inputs)) return(NULL)
    sorted <- inputs$sorted
    std <- inputs$std
    settings$ties <- if (ties == "efron") 1L else 0L
    init_std <- init * std$scale
    strata_values <- stratum_values(strata, sorted)
    raw <- NULL
    if (n_var > 0L && is.null(sorted$entry) && is.null(cluster) && !robust &&
        !any(std$constant)) {
        raw <- cf6_standardized(sorted, std, NULL, init_std, settings)
        fit <- if (common)
                   .Call("quillon_fit_object", raw, inputs, init, init_std, names, settings,
                         ties, strata_values, covariates, call, robust, dropped, object_layout,
                         PACKAGE = "quillon")
        if (!is.null(fit)) return(fit)
    }
    run <- fit_standardized(sorted, std, init_std, settings, raw)

    terms <- design_terms(covariates, names)
    center <- std$center
    scale <- std$scale
    names(center) <- names(scale) <- names
    fit <- c(fit_result(run, sorted, std, names, init, settings),
             list(n = length(sorted$time), nevent = inputs$nevent, n_strata = sorted$n_strata,
                  strata_levels = sorted$strata_levels, strata_values = strata_values,
                  center = center, scale = scale,
                  prepared = prepared_data(sorted, std, run, settings$ties), y = inputs$y,
                  assign = terms$assign, term_labels = terms$labels, ties = ties,
                  conv_tol = settings$conv_tol, pivot_tol = settings$pivot_tol, call = call,
                  robust = robust))
    class(fit) <- "ph_fit"
    if (!is.null(cluster) || robust) fit <- fit_robust(fit, cluster, robust)
    if (is.null(dropped)) return(fit)
    fit$dropped <- dropped
    fit_warnings(fit)
    fit
}

# What the fitter reads, from the caller's data: the checks of the rows, the
# order of the fit (by stratum, then time; skipped when the rows are in that
# order already), the rows in that order and the standardized design, each
# made in one native pass. Returns list(sorted, std, nevent, y), or NULL
# when report_missing is set and some value is missing (see fit_design()).
#
# 'sorted' has the fields of sort_for_fit() (and stratum_last, the sorted
# row of each stratum's end), 'std' those of standardize_design() with the
# shifted offsets.
prepare_inputs <- function(time, status, covariates, n_var, weights, offset, strata, entry,
                           labels, report_missing) {
    # as.double() returns a plain double vector as it is: no copy.
    time <- as.double(time)
    if (!is.null(weights)) weights <- as.double(weights)
    if (!is.null(offset)) offset <- as.double(offset)
    if (!is.null(entry)) entry <- as.double(entry)
    # (one plain vector is its own key, as strata_keys() finds, without the call)
    keys <- if (length(strata) == 1L && is.null(attributes(strata[[1L]])) &&
                (is.numeric(strata[[1L]]) || is.logical(strata[[1L]])))
                strata[[1L]]
            else strata_keys(strata)
    prep <- .Call("quillon_prepare_fit", time, status, covariates, n_var, weights, offset, keys,
                  entry, NULL, PACKAGE = "quillon")
    scan <- prep$scan
    # The start times are checked after the times and before the rest, as
    # their message counts the rows at fault (the native scan only sees
    # their missing values).
    checked_entry <- is.null(entry)
    if (!checked_entry && scan[1L] == 0 && scan[2L] != 1) {
        # (a fault in a row that a missing covariate drops is no fault)
        if (report_missing && !(all(is.finite(entry)) && all(entry < time)) &&
            anyNA(covariates))
            return(NULL)
        check_entry(entry, time, labels)
        checked_entry <- TRUE
    }
    if (length(prep) == 1L) {
        if (report_missing && scan[1L] == 1) return(NULL)
        if (scan[2L] != 0) {
            # A missing covariate drops its row, and with it the fault.
            if (report_missing && anyNA(covariates)) return(NULL)
            if (!checked_entry && scan[2L] != 1) check_entry(entry, time, labels)
            row_error(scan[2L], labels)
        }
        # Not in fit order: sorted by stratum, then time, the sort stable.
        o <- if (is.null(keys)) order(time, method = "radix")
             else order(keys, time, method = "radix")
        prep <- .Call("quillon_prepare_fit", time, status, covariates, n_var, weights, offset,
                      keys, entry, o, PACKAGE = "quillon")
    } else {
        o <- NULL
    }
    if (prep$problem != 0L) {
        if (report_missing && anyNA(covariates)) return(NULL)
        if (prep$problem > 0L || !all(is.finite(covariates)))
            input_error(labels$x, " must be finite")
        input_error("'x' column ", -prep$problem,
                    " has values too large to centre in double precision")
    }
    order <- if (is.null(o)) seq_len(length(time)) else o
    last <- prep$stratum_last
    sorted <- list(time = prep$time, status = prep$status, weights = prep$weights,
                   offset = prep$offset, stratum_end = prep$stratum_end,
                   n_strata = length(last), order = order, stratum = prep$stratum,
                   strata_levels = if (length(strata) == 1L) as.character(strata[[1L]][order[last]])
                                   else if (length(strata)) stratum_labels(strata, order[last])
                                   else "all",
                   stratum_last = last, entry = prep$entry)
    std <- list(x = prep$x, center = prep$center, scale = prep$scale, constant = prep$constant,
                max_abs = prep$max_abs, offset = prep$offset, offset_shift = scan[6L])
    list(sorted = sorted, std = std, nevent = as.integer(scan[3L]), y = prep$y)
}

# The failed check that quillon_prepare_fit reports by its code.
row_error <- function(code, labels) {
    switch(code,
           input_error(labels$time, " must be finite"),
           input_error(labels$status, " must be 0/1 or logical"),
           input_error("'weights' must be finite and non-negative"),
           input_error(labels$status, " has no events: there is nothing to fit"),
           input_error("'weights' are 0 for every event: there is nothing to fit"),
           input_error("'offset' must be finite"),
           input_error("'strata' must not have missing values"))
}

# The strata as one vector whose order is the order of the strata, for the
# native checks and the sort: a single numeric, logical or factor variable
# as it is (its values, or a factor's codes, order the strata), otherwise
# the stratum codes of the variables combined (so that the first variable
# counts most), ranked anew whenever the combination could pass 2^52.
strata_keys <- function(strata) {
    if (!length(strata)) return(NULL)
    if (length(strata) == 1L) {
        part <- strata[[1L]]
        if (is.factor(part) || (is.null(attr(part, "class")) &&
                                (is.numeric(part) || is.logical(part))))
            return(part)
    }
    codes <- lapply(strata, stratum_codes)
    key <- as.double(codes[[1L]])
    for (code in codes[-1L]) {
        levels <- max(code, 0L, na.rm = TRUE)
        if (max(key, 0, na.rm = TRUE) * (levels + 1) > 2^52) key <- match(key, sort(unique(key)))
        key <- (key - 1) * levels + code
    }
    key
}

# The values of the stratum variables in each stratum, one row per stratum
# in stratum order: what rows of new data are matched against.
stratum_values <- function(strata, sorted) {
    if (!length(strata)) return(one_stratum_values)
    last <- sorted$order[sorted$stratum_last]
    labels <- names(strata)
    if (length(strata) == 1L && is.null(labels)) {
        # the common case, named without the steps below
        values <- list(strata = strata[[1L]][last])
        plain <- is.null(dim(values[[1L]])) && !is.list(values[[1L]])
    } else {
        plain <- FALSE
        if (is.null(labels)) labels <- character(length(strata))
        blank <- !nzchar(labels)
        labels[blank] <- if (length(strata) == 1L) "strata" else paste0("strata", which(blank))
        values <- if (length(strata) == 1L) list(strata[[1L]][last])
                  else lapply(strata, function(part) part[last])
        names(values) <- make.unique(labels)
    }
    # What as.data.frame(values, optional = TRUE, stringsAsFactors = FALSE)
    # makes of plain vectors and factors, at a fraction of its cost. Every fit
    # with strata runs this: a loop and attr<- cost a fraction of vapply()
    # and structure().
    if (!plain) for (v in values)
        if (!is.null(dim(v)) || is.list(v))
            return(as.data.frame(values, optional = TRUE, stringsAsFactors = FALSE))
    attr(values, "row.names") <- c(NA_integer_, -length(last))
    class(values) <- "data.frame"
    values
}

# A fit without strata has one stratum and no stratum variable: a data frame
# of one row and no columns (data.frame(row.names = 1L)).
one_stratum_values <- structure(list(), names = character(), row.names = c(NA_integer_, -1L),
                                class = "data.frame")

# One call of the native fitter on the columns 'kept' of the standardized
# design (NULL or all of them: read in place; a subset is a copy): cf6, quillon_fit
# (cf6 on several threads) when the settings allow more than one, or
# quillon_fit_intervals for data with entry times (on one thread). All
# return the same list.
cf6_standardized <- function(sorted, std, kept, init_std, settings,
                             max_iter = settings$max_iter) {
    all_kept <- is.null(kept) || length(kept) == length(std$constant)
    x <- if (all_kept) std$x else std$x[, kept, drop = FALSE]
    if (!all_kept) init_std <- init_std[kept]
    if (!is.null(sorted$entry))
        return(.Call("quillon_fit_intervals", sorted$entry, sorted$time, sorted$status, x,
                     std$offset, sorted$weights, sorted$stratum_end, settings$ties,
                     init_std, max_iter, settings$conv_tol, settings$pivot_tol,
                     PACKAGE = "quillon"))
    threads <- settings$threads
    if (!is.null(threads) && threads > 1L)
        return(.Call("quillon_fit", max_iter, sorted$time, sorted$status, x, std$offset,
                     sorted$weights, sorted$stratum_end, settings$ties, settings$conv_tol,
                     settings$pivot_tol, init_std, 0L, threads, PACKAGE = "quillon"))
    .Call("cf6", max_iter, sorted$time, sorted$status, x, std$offset, sorted$weights,
          sorted$stratum_end, settings$ties, settings$conv_tol, settings$pivot_tol,
          init_std, 0L, PACKAGE = "quillon")
}

# Which pivots cf6 rejected: the inverse it returns is 0 in their row and
# column (and a rejected pivot is the only way to get an exact 0 there).
rejected_pivots <- function(raw, k) {
    d <- raw$imat[seq.int(1L, by = k + 1L, length.out = k)]
    !is.na(d) & d == 0
}

# The fit of the standardized design, with the aliased columns removed as
# lm() removes them. A column is aliased when it is constant, or when the
# information at zero (where every row counts with its own weight) has no
# room for it beside the columns before it. Such columns are found only
# when the fit itself rejected a pivot, which is also what happens to a
# coefficient on its way to infinity as its information vanishes; those
# keep their place. After the aliased columns are gone the fit is repeated,
# so that what 'init' held for them cannot move the others.
#
# 'raw', when given, is cf6_standardized()'s result on every column (the
# design then has no constant column), already made.
#
# Returns raw (the final cf6 result), kept (the columns of the design that
# it fitted), aliased (length p) and vanished (length of kept: pivots
# rejected at the end of the fit only).
fit_standardized <- function(sorted, std, init_std, settings, raw = NULL) {
    p <- length(std$constant)
    kept <- if (any(std$constant)) which(!std$constant) else seq_len(p)
    if (is.null(raw)) raw <- cf6_standardized(sorted, std, kept, init_std, settings)
    rejected <- rejected_pivots(raw, length(kept))
    if (any(rejected) || !is.finite(raw$loglik[1L])) {
        at_zero <- cf6_standardized(sorted, std, kept, numeric(p), settings, max_iter = 0L)
        if (!is.finite(at_zero$loglik[1L])) start_error(std, zero_start = TRUE)
        alias <- rejected_pivots(at_zero, length(kept))
        if (any(alias)) {
            kept <- kept[!alias]
            raw <- cf6_standardized(sorted, std, kept, init_std, settings)
            rejected <- rejected_pivots(raw, length(kept))
        }
        if (!is.finite(raw$loglik[1L]))
            start_error(std, zero_start = all(init_std[kept] == 0))
    }
    aliased <- rep(TRUE, p)
    aliased[kept] <- FALSE
    list(raw = raw, kept = kept, aliased = aliased, vanished = rejected)
}

# A start at which the log partial likelihood is not finite (exp() of some
# linear predictor overflows, or every row at risk at an event has a risk
# of 0) cannot be iterated from: each Newton step would be NaN. At
# coefficients 0 the linear predictor is the offset, shifted to its
# midrange, whose exp() stays finite and non-zero within about 700.
start_error <- function(std, zero_start) {
    if (!zero_start)
        input_error("the log partial likelihood at 'init' is not finite: start closer to 0")
    if (length(std$offset) && max(abs(std$offset)) > 700)
        input_error("the log partial likelihood is not finite even at coefficients 0: ",
                    "the 'offset' varies too much between rows")
    input_error("the log partial likelihood is not finite even at coefficients 0: ",
                "the 'weights' are too large")
}

# The order that cf6 needs, and the stratum-end markers, in R: for the
# computations that sort rows other than a fit's (the fit itself sorts in
# prepare_inputs()). Rows are sorted by stratum, then by time; the sort is
# stable, so rows with equal times keep the order in which the caller gave
# them. Entry times, when there are any, go along (the native fitter orders
# the rows by entry itself).
sort_for_fit <- function(time, status, covariates, weights, offset, strata, entry = NULL) {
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
    last <- which(stratum_end == 1L)
    labels <- if (length(codes)) stratum_labels(strata, o[last]) else "all"
    list(time = time[o], status = status[o], covariates = sorted_covariates,
         weights = weights[o], offset = offset[o], stratum_end = stratum_end,
         n_strata = n_strata, order = o, stratum = stratum, strata_levels = labels,
         stratum_last = last, entry = if (!is.null(entry)) entry[o])
}

# The label of each stratum, in stratum order: the values of its stratum
# variables at the rows 'last' (the last row of each stratum) as text,
# joined by ", " when there are several.
stratum_labels <- function(strata, last) {
    if (length(strata) == 1L) return(as.character(strata[[1L]][last]))
    parts <- lapply(strata, function(part) as.character(part[last]))
    do.call(paste, c(unname(parts), list(sep = ", ")))
}

# The data exactly as the final cf6 call read them, in fit order (by stratum,
# then time), so that what is computed after the fit (baseline hazard,
# residuals, predictions on the fitted rows) needs no sort of its own. Only
# the columns that the fit could estimate are kept; 'coef' and 'var' are on
# the scale of this design. The code after the fit relies on this layout:
#
#   time, status, weights, offset, stratum_end  as cf6 read them (n); an
#               event of weight 0 has status 0 here, as it adds nothing;
#               time is the stop time of counting-process data
#   x           the kept columns of the design as cf6 read them (n x k)
#   stratum     the stratum (1..n_strata) of each sorted row
#   order       for each sorted row, its row among the rows used
#   kept        which columns of the full design (1..p) x holds
#   center, scale  x[, j] == (design[, kept[j]] - center[j]) / scale[j]
#   offset_shift   the constant taken off the caller's offset
#   coef, var   the coefficients and their covariance on x's scale (k, k x k),
#               as cf6 returned them: 0 in the row and column of a pivot
#               rejected at the end (a coefficient whose information
#               vanished on its way to infinity; fit$var holds Inf there)
#   ties        0 = Breslow, 1 = Efron
#   entry       NULL for right-censored data; for counting-process data the
#               start times (n, sorted like the rest): sorted row r is at
#               risk at the times t with entry[r] < t <= time[r]
#   cluster     NULL, or the cluster (1..G) of each sorted row; set by
#               fit_robust() for a fit given a cluster
#
# So x %*% coef + offset is the caller's linear predictor less the constant
# sum(coef(fit) * center) + offset_shift, which cancels in every risk set.
prepared_data <- function(sorted, std, run, ties) {
    kept <- run$kept
    k <- length(kept)
    raw <- run$raw
    var <- raw$imat
    dim(var) <- c(k, k)
    all_kept <- k == length(std$constant)
    # The design itself when every column is kept: the one copy of it.
    list(time = sorted$time, status = sorted$status,
         x = if (all_kept) std$x else std$x[, kept, drop = FALSE], weights = sorted$weights,
         offset = std$offset, stratum_end = sorted$stratum_end, stratum = sorted$stratum,
         order = sorted$order, kept = kept,
         center = if (all_kept) std$center else std$center[kept],
         scale = if (all_kept) std$scale else std$scale[kept], offset_shift = std$offset_shift,
         coef = raw$coef, var = var, ties = ties, entry = sorted$entry)
}
