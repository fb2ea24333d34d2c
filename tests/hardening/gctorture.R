# Fits under gctorture(TRUE): R collects garbage at every allocation, so an
# object that cf6 (or ph_fit) forgot to protect is freed and its memory
# reused while the call still uses it. Each case must give exactly the same
# result, or the same error message, as in a normal run.
#
# The argument lists are made before the torture starts, so that only the
# calls themselves run under it and the script stays quick.
suppressPackageStartupMessages(library(quillon))

stratum_ends <- function(label) {
    n <- length(label)
    as.integer(c(label[-1L] != label[-n], TRUE))
}

# Two strata, tied events (also tied with a censored observation), two
# covariates, case weights and offsets: every path of the sweep.
set.seed(7)
n <- 40L
label <- rep(1:2, each = n / 2L)
time <- as.double(unlist(lapply(split(sample.int(8L, n, replace = TRUE), label), sort)))
status <- rbinom(n, 1L, 0.7)
x <- cbind(round(rnorm(n), 2), rbinom(n, 1L, 0.5) * 1.0)
weights <- as.double(sample.int(3L, n, replace = TRUE))
offsets <- round(rnorm(n, sd = 0.3), 2)
strata <- stratum_ends(label)

base <- list(max_iter = 20L, times = time, status = status, covariates = x,
             offsets = offsets, weights = weights, strata = strata, ties = 1L,
             conv_tol = 1e-9, pivot_tol = 1e-9, init_coef = c(0, 0), rescale = 0L)
with_args <- function(...) utils::modifyList(base, list(...), keep.null = TRUE)

cf6_cases <- list(
    efron_strata = base,
    breslow_strata = with_args(ties = 0L),
    no_covariates_efron = with_args(covariates = matrix(0, n, 0L), init_coef = double(0)),
    no_covariates_breslow = with_args(covariates = matrix(0, n, 0L), init_coef = double(0),
                                      ties = 0L),
    one_stratum = with_args(strata = c(rep(0L, n - 1L), 1L)),
    iteration_limit = with_args(max_iter = 1L),
    no_iteration = with_args(max_iter = 0L),
    negative_max_iter = with_args(max_iter = -1L),
    long_init_coef = with_args(init_coef = c(0.1, -0.1, 5)),
    singular_design = with_args(covariates = cbind(x, x[, 1L]), init_coef = c(0, 0, 0)),
    no_observations = with_args(times = double(0), status = integer(0),
                                covariates = matrix(0, 0L, 2L), offsets = double(0),
                                weights = double(0), strata = integer(0)),
    # The validation errors, one per argument check.
    bad_status = with_args(status = as.double(status)),
    short_times = with_args(times = time[-1L]),
    short_offsets = with_args(offsets = offsets[-1L]),
    integer_weights = with_args(weights = as.integer(weights)),
    short_strata = with_args(strata = strata[-1L]),
    covariates_rows = with_args(covariates = x[-1L, ]),
    covariates_not_matrix = with_args(covariates = as.vector(x)),
    short_init_coef = with_args(init_coef = 0),
    bad_ties = with_args(ties = 2L),
    missing_ties = with_args(ties = NA_integer_)
)

call_cf6 <- function(a) {
    .Call("cf6", a$max_iter, a$times, a$status, a$covariates, a$offsets, a$weights,
          a$strata, a$ties, a$conv_tol, a$pivot_tol, a$init_coef, a$rescale,
          PACKAGE = "quillon")
}

# The covariate matrix as a fresh, unshared object (cf6 reads a shared and
# an unshared matrix alike, in place).
call_cf6_unshared <- function(a) {
    .Call("cf6", a$max_iter, a$times, a$status, a$covariates + 0, a$offsets, a$weights,
          a$strata, a$ties, a$conv_tol, a$pivot_tol, a$init_coef, a$rescale,
          PACKAGE = "quillon")
}

calls <- c(
    lapply(cf6_cases, function(a) function() call_cf6(a)),
    list(unshared_efron = function() call_cf6_unshared(base),
         unshared_breslow = function() call_cf6_unshared(with_args(ties = 0L))))

# The concordance index's entry point: a result, and its two kinds of error.
call_concordance <- function(times = time, offs = offsets, w = weights) {
    .Call("quillon_concordance", times, status, x, c(0.4, -0.7), offs, w, strata, NULL, NULL,
          PACKAGE = "quillon")
}
# The fitter of counting-process data: fits with both tie methods, the
# iteration limit, no iteration, and its errors.
entry <- time - sample(c(0.5, 1, 3), n, replace = TRUE)
call_intervals <- function(a, start = entry, ties = a$ties) {
    .Call("quillon_fit_intervals", start, a$times, a$status, a$covariates, a$offsets, a$weights,
          a$strata, ties, a$init_coef, a$max_iter, a$conv_tol, a$pivot_tol, PACKAGE = "quillon")
}
calls <- c(calls, list(
    intervals_efron = function() call_intervals(base),
    intervals_breslow = function() call_intervals(base, ties = 0L),
    intervals_limit = function() call_intervals(with_args(max_iter = 1L)),
    intervals_no_iteration = function() call_intervals(with_args(max_iter = 0L)),
    intervals_empty = function() call_intervals(with_args(max_iter = 1L), start = time),
    intervals_short_entry = function() call_intervals(base, start = entry[-1L]),
    intervals_bad_ties = function() call_intervals(base, ties = 2L)))

calls <- c(calls, list(
    concordance = function() call_concordance(),
    concordance_nan = function() call_concordance(offs = replace(offsets, 3L, NaN)),
    concordance_bad_weights = function() call_concordance(w = as.integer(weights))))

if (exists("ph_fit", envir = asNamespace("quillon"), inherits = FALSE)) {
    ph_fit <- get("ph_fit", envir = asNamespace("quillon"))
    # ph_fit on a few rows only: all of its R code runs under the torture.
    k <- c(1:6, 21:26)
    calls <- c(calls, list(
        ph_fit_efron = function() ph_fit(time[k], status[k], x[k, ], strata = label[k],
                                         weights = weights[k]),
        ph_fit_breslow = function() ph_fit(time[k], status[k], x[k, ], ties = "breslow"),
        ph_fit_entry = function() ph_fit(time[k], status[k], x[k, ], entry = entry[k]),
        ph_fit_error = function() ph_fit(time[k], status[k], x[k, ], weights = -weights[k])))
}

# The preparation of a fit's inputs, called directly: the rows in order and
# not, the early returns (a missing value, a failed check, rows out of
# order), a column that stops the design, and the summary of a result.
o <- order(label, time)
prepare <- function(tm = time, st = status, xx = x, ord = NULL, w = weights, key = label)
    .Call("quillon_prepare_fit", tm, st, xx, ncol(xx), w, offsets, key, NULL, ord,
          PACKAGE = "quillon")
sorted_fit <- suppressWarnings(ph_fit(time, status, x, strata = label, weights = weights))
p <- sorted_fit$prepared
calls <- c(calls, list(
    prepare_sorted = function() prepare(time[o], status[o], x[o, ], w = weights[o], key = label[o]),
    prepare_order = function() prepare(ord = o),
    prepare_unsorted = function() prepare(time[rev(o)], key = label[rev(o)]),
    prepare_missing = function() prepare(tm = replace(time, 3L, NA)),
    prepare_problem = function() prepare(w = -weights),
    prepare_design_problem = function() prepare(xx = replace(x, 5L, Inf), ord = o),
    prepare_error = function() prepare(ord = rev(o)[-1L]),
    standardize = function() quillon:::standardize_design(x, offsets, o),
    neighbours = function() .Call("quillon_event_neighbours", p$x, 1:2, p$time, p$status,
                                  p$weights, p$stratum_end, NULL, PACKAGE = "quillon"),
    summary = function() .Call("quillon_fit_summary", p$coef, as.vector(p$var), c(0.1, -0.2),
                               p$scale, c(0, 0), c(3, 3), p$x, 1:2, p$time, p$status,
                               p$weights, p$stratum_end, NULL, PACKAGE = "quillon")))

# The common fit's object, made natively from cf6's result on the prepared
# data: a quiet fit (the object), one stopped by the iteration limit
# (declined: NULL) and names it refuses.
if (is.loaded("quillon_fit_object", PACKAGE = "quillon")) {
    object_inputs <- quillon:::prepare_inputs(time, status, x, 2L, weights, offsets, list(label),
                                              NULL, quillon:::matrix_labels, FALSE)
    object_of <- function(max_iter = 20L, names = c("a", "b")) {
        s <- object_inputs$sorted
        std <- object_inputs$std
        settings <- list(max_iter = max_iter, conv_tol = 1e-9, pivot_tol = 1e-9, threads = 1L,
                         ties = 1L)
        raw <- .Call("cf6", max_iter, s$time, s$status, std$x, std$offset, s$weights,
                     s$stratum_end, 1L, 1e-9, 1e-9, c(0, 0), 0L, PACKAGE = "quillon")
        .Call("quillon_fit_object", raw, object_inputs, c(0, 0), c(0, 0), names, settings,
              "efron", quillon:::stratum_values(list(label), s), x, quote(ph_fit()), FALSE,
              integer(), quillon:::object_layout, PACKAGE = "quillon")
    }
    if (is.null(object_of())) stop("gctorture: the common fit's object was declined")
    calls <- c(calls, list(
        fit_object = function() object_of(),
        fit_object_declined = function() object_of(max_iter = 1L),
        fit_object_error = function() object_of(names = 1:2)))
}

if (exists("ph_test", envir = asNamespace("quillon"), inherits = FALSE)) {
    # The computations after a fit: every native entry point and the R code
    # around it (the fit itself is made before the torture).
    ph_test <- get("ph_test", envir = asNamespace("quillon"))
    after <- suppressWarnings(ph_fit(time, status, x, strata = label, weights = weights,
                                     cluster = rep(1:10, 4)))
    residual_calls <- lapply(c("martingale", "deviance", "score", "schoenfeld",
                               "scaled_schoenfeld", "dfbeta"),
                             function(type) function() residuals(after, type))
    names(residual_calls) <- paste0("residuals_", c("martingale", "deviance", "score",
                                                    "schoenfeld", "scaled", "dfbeta"))
    calls <- c(calls, residual_calls, list(
        robust_clusters = function() vcov(after, type = "robust"),
        robust_rows = function() quillon:::robust_variance(after, NULL),
        ph_test_exact = function() unclass(ph_test(after, "km")),
        ph_test_approximate = function() unclass(ph_test(after, "rank", exact = FALSE)),
        ph_test_error = function() ph_test(after, "log", exact = NA)))
    # The same fit with start times below the times (counting-process
    # data): every pass's second order and its leaving rows.
    entered <- after
    n_after <- length(after$prepared$time)
    entered$prepared$entry <- after$prepared$time - 0.75 * (1 + seq_len(n_after) %% 3L)
    entered_calls <- lapply(c("martingale", "score", "schoenfeld"),
                            function(type) function() residuals(entered, type))
    names(entered_calls) <- paste0("entry_residuals_", c("martingale", "score", "schoenfeld"))
    calls <- c(calls, entered_calls, list(
        entry_baseline = function() baseline_hazard(entered),
        entry_robust_rows = function() quillon:::robust_variance(entered, NULL),
        entry_ph_test = function() unclass(ph_test(entered, "km")),
        entry_concordance = function() unclass(concordance_index(entered)),
        entry_error = function() {
            late <- entered
            late$prepared$entry[2L] <- late$prepared$time[2L]
            baseline_hazard(late)
        }))
}

run <- function(f) {
    tryCatch(suppressWarnings(f()), error = function(e) list(error = conditionMessage(e)))
}

# Compiling the script's own closures under the torture would only cost time.
invisible(compiler::enableJIT(0L))
normal <- lapply(calls, run)
gctorture(TRUE)
tortured <- lapply(calls, run)
gctorture(FALSE)

# ph_fit records its call, which differs only in how it was reached.
drop_call <- function(r) {
    if (inherits(r, "ph_fit")) r$call <- NULL
    r
}
same <- mapply(function(a, b) identical(drop_call(a), drop_call(b)), normal, tortured)
errors <- vapply(normal, function(r) is.list(r) && identical(names(r), "error"), logical(1))
for (name in names(calls)[!same]) message("gctorture: '", name, "' differs from a normal run")
cat(sprintf("gctorture: %d of %d calls identical to a normal run (%d of them errors)\n",
            sum(same), length(same), sum(errors)))
quit(status = if (all(same)) 0L else 1L, save = "no")
