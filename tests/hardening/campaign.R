# Bad-input campaign: many seeded random calls of the native entry points
# cf6, quillon_fit_intervals, quillon_prepare_fit and quillon_fit_object and
# of ph_fit() in one R process. Each call starts from a valid data set
# and spoils a few of its arguments (wrong types, wrong lengths, missing and
# infinite values, lists and NULL, degenerate matrices, extreme scalars).
#
# Every call must either return a well-formed result or stop with a clear R
# error, and must leave all of its arguments exactly as they were. For the
# native entry points the script also knows which structures are valid, so
# it checks that valid calls succeed and invalid ones are refused with an
# error naming a spoiled argument. A crash ends the process, which fails the run too.
#
# Environment: QUILLON_CAMPAIGN_N (calls per entry point, default 10000),
# QUILLON_CAMPAIGN_ONLY (run one case number, to reproduce a failure),
# QUILLON_CAMPAIGN_TRACE=1 (print each case number before its call, so a
# crash shows which case it was).
suppressPackageStartupMessages(library(quillon))

n_calls <- as.integer(Sys.getenv("QUILLON_CAMPAIGN_N", "10000"))
only <- as.integer(Sys.getenv("QUILLON_CAMPAIGN_ONLY", NA))
trace <- identical(Sys.getenv("QUILLON_CAMPAIGN_TRACE"), "1")
base_seed <- 20240611L

# A copy that shares no memory with its source: a write through a data
# pointer into the source cannot show in it.
deep_copy <- function(v) unserialize(serialize(v, NULL))

pick <- function(choices) choices[[sample.int(length(choices), 1L)]]

# ---------------------------------------------------------------------------
# Valid data: sorted by stratum, times non-decreasing within each stratum,
# with ties, and stratum-end markers.

valid_cf6_args <- function() {
    n <- pick(list(0L, 1L, 2L, 3L, 5L, 8L, 13L, 30L))
    p <- pick(list(0L, 1L, 1L, 2L, 3L, 4L))
    n_strata <- if (n > 1L) sample.int(min(n, 3L), 1L) else 1L
    stratum <- sort(sample.int(n_strata, n, replace = TRUE))
    times <- as.double(sample.int(max(1L, n %/% 2L), n, replace = TRUE))
    o <- order(stratum, times)
    stratum <- stratum[o]
    times <- times[o]
    ends <- if (n == 0L) integer(0) else as.integer(c(stratum[-1L] != stratum[-n], TRUE))
    list(max_iter = pick(list(0L, 1L, 5L, 20L, 20L)),
         times = times,
         status = sample(c(0L, 1L), n, replace = TRUE, prob = c(0.3, 0.7)),
         covariates = matrix(round(stats::rnorm(n * p), 2), n, p),
         offsets = pick(list(rep(0, n), round(stats::rnorm(n), 1))),
         weights = pick(list(rep(1, n), as.double(sample.int(3L, n, replace = TRUE)))),
         strata = ends,
         ties = pick(list(0L, 1L)),
         conv_tol = 1e-9,
         pivot_tol = 1e-9,
         init_coef = rep(0, p),
         rescale = 0L)
}

# ---------------------------------------------------------------------------
# Spoilers. Each takes a value and returns a damaged one.

inject <- function(v, values) {
    if (length(v) == 0L) return(v)
    k <- sample.int(length(v), sample.int(length(v), 1L))
    v[k] <- sample(values, length(k), replace = TRUE)
    v
}

spoil_vector <- function(v) {
    n <- length(v)
    f <- pick(list(
        function(v) NULL,
        function(v) as.list(v),
        function(v) as.character(v),
        function(v) as.logical(v),
        function(v) rep(NA, n),
        function(v) if (is.integer(v)) as.double(v) else suppressWarnings(as.integer(v)),
        function(v) as.complex(v),
        function(v) as.raw(seq_len(n) %% 256L),
        function(v) factor(v),
        function(v) head(v, max(0L, n - sample.int(3L, 1L))),
        function(v) c(v, v, 1),
        function(v) v[0],
        function(v) if (is.integer(v)) inject(v, c(NA_integer_, .Machine$integer.max, -.Machine$integer.max, 2L, -1L))
                    else inject(v, c(NA, NaN, Inf, -Inf, 1e308, -1e308, 5e-324)),
        function(v) if (is.integer(v)) inject(v, NA_integer_) else inject(v, NaN),
        function(v) structure(v, class = "strange", names = rep("a", n)),
        function(v) matrix(v),
        function(v) list(v),
        function(v) quote(a_symbol),
        function(v) sum,
        function(v) expression(1 + 2),
        function(v) data.frame(v = v)
    ))
    # A spoiler may not apply to what an earlier one made (a data frame of a
    # function, say); NULL is as bad an argument as any.
    tryCatch(f(v), error = function(e) NULL)
}

spoil_matrix <- function(m, a) {
    n <- nrow(m)
    p <- ncol(m)
    f <- pick(list(
        function(m) NULL,
        function(m) as.vector(m),
        function(m) matrix(0, 0L, p),
        function(m) matrix(0, n + 1L, p),
        function(m) matrix(0, max(0L, n - 1L), p),
        function(m) matrix(0, n, 0L),
        function(m) { storage.mode(m) <- "integer"; m },
        function(m) { storage.mode(m) <- "logical"; m },
        function(m) { storage.mode(m) <- "character"; m },
        function(m) array(m, c(n, p, 1L)),
        function(m) as.data.frame(m),
        function(m) inject(m, c(NA, NaN, Inf, -Inf, 1e308, -1e308)),
        function(m) matrix(as.list(m), n, p),
        function(m) structure(m, dimnames = list(NULL, sprintf("v%d", seq_len(p))))
    ))
    tryCatch(f(m), error = function(e) NULL)
}

scalar_values <- list(NA, NA_integer_, NA_real_, NaN, Inf, -Inf, 0, -0, -1, 1, 2, 0.5,
                      1.999, 1e10, -1e10, 1e-300, "1", "abc", TRUE, FALSE, NULL, list(1),
                      integer(0), double(0), c(1, 2), c(0L, 5L), as.raw(1), 1 + 0i, 1i,
                      factor("a"), -.Machine$integer.max)

# max_iter must stay bounded: a fit that never converges (a NaN tolerance,
# say) runs every iteration it is allowed.
max_iter_values <- list(NA, NA_integer_, NaN, Inf, -Inf, 0L, -1L, -2L, 1L, 2.7, 500L,
                        -.Machine$integer.max, 1e10, -1e10, "3", "abc", TRUE, NULL,
                        list(5L), integer(0), c(3L, 1000L), as.raw(3), 2 + 0i)

tolerance_values <- list(NA, NaN, Inf, -Inf, 0, -0, -1, 1, 1e308, 5e-324, 1e-300,
                         .Machine$double.eps, "1e-9", "x", TRUE, NULL, list(1e-9),
                         double(0), c(1e-9, 1), as.raw(1), 1e-9 + 0i, 1L, NA_integer_)

spoil_cf6 <- function(a) {
    names <- names(a)
    for (name in sample(names, sample.int(3L, 1L))) {
        a[name] <- list(switch(name,
            covariates = spoil_matrix(a$covariates),
            max_iter = pick(max_iter_values),
            ties = pick(scalar_values),
            rescale = pick(scalar_values),
            conv_tol = pick(tolerance_values),
            pivot_tol = pick(tolerance_values),
            spoil_vector(a[[name]])))
    }
    a
}

# The 10^5-column cases rely on R failing to allocate 80 GB. On a machine
# that could meet the request (enough memory, or the kernel set to promise
# any amount) the fit would instead zero 80 GB and decompose a matrix of
# order 10^5, which takes hours: such a machine skips them.
could_allocate_80gb <- function() {
    overcommit <- tryCatch(readLines("/proc/sys/vm/overcommit_memory", warn = FALSE),
                           error = function(e) "0")
    info <- tryCatch(readLines("/proc/meminfo", warn = FALSE), error = function(e) character())
    kb <- function(key) {
        line <- grep(paste0("^", key, ":"), info, value = TRUE)
        if (length(line)) as.numeric(gsub("[^0-9]", "", line)) else 0
    }
    identical(overcommit[1], "1") || kb("MemTotal") + kb("SwapTotal") > 90 * 1024^2
}
skip_wide <- could_allocate_80gb()
if (skip_wide) message("campaign: this machine could allocate 80 GB; the 80 GB cases are skipped")

# A few structural extremes, run at fixed case numbers.
extreme_cf6_args <- function(case) {
    a <- valid_cf6_args()
    switch(case,
        # 10^5 columns and one row: the information matrix alone would need
        # 80 GB, so R's allocation must fail cleanly.
        wide = {
            a$times <- 1; a$status <- 1L; a$offsets <- 0; a$weights <- 1; a$strata <- 1L
            a$covariates <- matrix(1, 1L, 1e5L); a$init_coef <- rep(0, 1e5L)
            a$max_iter <- 1L
        },
        # The same width with a short init_coef: refused before any allocation.
        wide_short = {
            a$times <- 1; a$status <- 1L; a$offsets <- 0; a$weights <- 1; a$strata <- 1L
            a$covariates <- matrix(1, 1L, 1e5L); a$init_coef <- 0
        },
        # A wide but affordable design: 300 columns, 2 rows, a few iterations.
        broad = {
            a$times <- c(1, 2); a$status <- c(1L, 1L); a$offsets <- c(0, 0)
            a$weights <- c(1, 1); a$strata <- c(0L, 1L)
            a$covariates <- matrix(stats::rnorm(600), 2L, 300L); a$init_coef <- rep(0, 300L)
            a$max_iter <- 3L
        },
        # Zero rows with columns.
        empty = {
            a$times <- double(0); a$status <- integer(0); a$offsets <- double(0)
            a$weights <- double(0); a$strata <- integer(0)
            a$covariates <- matrix(0, 0L, 3L); a$init_coef <- c(0, 0, 0)
        },
        # A covariate object whose dim promises 40000 x 2 elements but that
        # holds 6, made by editing its serialized bytes (R refuses to set
        # such a dim).
        malformed_dim = {
            n <- 40000L
            a$times <- as.double(seq_len(n)); a$status <- rep(1L, n); a$offsets <- numeric(n)
            a$weights <- rep(1, n); a$strata <- c(integer(n - 1L), 1L); a$init_coef <- c(0, 0)
            bytes <- serialize(matrix(0.5, 3L, 2L), NULL, xdr = TRUE)
            dim_at <- grepRaw(as.raw(c(0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2)), bytes, fixed = TRUE)
            bytes[dim_at + 4:7] <- as.raw(c(0, 0, n %/% 256L, n %% 256L))
            a$covariates <- unserialize(bytes)
        },
        # ALTREP compact sequences in place of ordinary vectors.
        altrep = {
            n <- 6L
            a$times <- as.double(seq_len(n)); a$status <- rep_len(0:1, n)
            a$offsets <- rep(0, n); a$weights <- rep(1, n); a$strata <- c(rep(0L, n - 1L), 1L)
            a$covariates <- matrix(as.double(seq_len(2L * n)), n, 2L)
            a$init_coef <- c(0, 0)
        })
    a
}

# ---------------------------------------------------------------------------
# What cf6 must make of an argument list: the arguments it must refuse, in
# the order it checks them, and the R coercions of its scalars.

as_integer_like <- function(v) {
    if (is.atomic(v) && length(v) >= 1L && !is.raw(v))
        return(suppressWarnings(as.integer(if (is.factor(v)) unclass(v)[1L] else v[1L])))
    NA_integer_
}

cf6_problems <- function(a) {
    is_vec <- function(v, type, n) typeof(v) == type && length(v) >= n
    bad <- character()
    if (typeof(a$status) != "integer") return("status")
    n <- length(a$status)
    if (!is_vec(a$times, "double", n)) bad <- c(bad, "times")
    if (!is_vec(a$offsets, "double", n)) bad <- c(bad, "offsets")
    if (!is_vec(a$weights, "double", n)) bad <- c(bad, "weights")
    if (!is_vec(a$strata, "integer", n)) bad <- c(bad, "strata")
    m <- a$covariates
    if (!(typeof(m) == "double" && is.matrix(m) && nrow(m) == n &&
          length(m) == as.double(nrow(m)) * ncol(m))) {
        bad <- c(bad, "covariates")
    } else if (!is_vec(a$init_coef, "double", ncol(m))) {
        bad <- c(bad, "init_coef")
    }
    if (!(as_integer_like(a$ties) %in% c(0L, 1L))) bad <- c(bad, "ties")
    bad
}

# Raw scalars cannot be coerced by R at all: its own error names the type.
raw_scalars <- function(a) {
    any(vapply(a[c("max_iter", "ties", "conv_tol", "pivot_tol", "rescale")],
               function(v) is.raw(v) && length(v) >= 1L, logical(1)))
}

# R's coercion of a scalar such as "abc" warns; that is R's business.
call_cf6 <- function(a) {
    suppressWarnings(.Call("cf6", a$max_iter, a$times, a$status, a$covariates, a$offsets, a$weights,
          a$strata, a$ties, a$conv_tol, a$pivot_tol, a$init_coef, a$rescale,
          PACKAGE = "quillon"))
}

result_names <- c("coef", "means", "u", "imat", "loglik", "sctest", "iter", "flag")

# Returns "" when the result list is what cf6 promises, else the fault.
check_cf6_result <- function(r, a) {
    p <- ncol(a$covariates)
    if (!is.list(r) || !identical(names(r), result_names)) return("not the eight-element list")
    if (!identical(names(attributes(r)), "names")) return("extra attributes on the list")
    shape <- list(coef = c("double", length(a$init_coef)), means = c("double", p),
                  u = c("double", p), imat = c("double", p * p), loglik = c("double", 2),
                  sctest = c("double", 1), iter = c("integer", 1), flag = c("integer", 1))
    for (k in result_names) {
        if (typeof(r[[k]]) != shape[[k]][1] || length(r[[k]]) != as.numeric(shape[[k]][2]))
            return(paste0("element '", k, "' has the wrong type or length"))
        # coef is a copy of init_coef, attributes and all.
        expected <- if (k == "coef") attributes(a$init_coef) else NULL
        if (!identical(attributes(r[[k]]), expected))
            return(paste0("element '", k, "' has unexpected attributes"))
    }
    if (p > 0 && length(a$init_coef) > p &&
        !identical(r$coef[-seq_len(p)], a$init_coef[-seq_len(p)]))
        return("coef beyond n_var changed")
    if (!(r$flag == 1000L || abs(r$flag) <= p)) return(paste("flag out of range:", r$flag))
    if (is.na(r$iter) || r$iter < 0L) return(paste("iter out of range:", r$iter))
    ""
}

# ---------------------------------------------------------------------------
# quillon_fit_intervals: cf6's valid data with the start of each row's
# interval, some rows at risk from -Inf, some entries equal to event times.

interval_arg_names <- c("entry", "time", "status", "x", "offset", "weights", "stratum_end",
                        "ties", "coef", "max_iter", "conv_tol", "pivot_tol")

valid_interval_args <- function(a = valid_cf6_args()) {
    n <- length(a$times)
    entry <- a$times - pick(list(1, 0.5, 3))[[1L]] * sample(1:2, n, replace = TRUE)
    entry[runif(n) < 0.2] <- -Inf
    list(entry = entry, time = a$times, status = a$status, x = a$covariates,
         offset = a$offsets, weights = a$weights, stratum_end = a$strata, ties = a$ties,
         coef = a$init_coef, max_iter = a$max_iter, conv_tol = a$conv_tol,
         pivot_tol = a$pivot_tol)
}

spoil_intervals <- function(a) {
    for (name in sample(names(a), sample.int(3L, 1L))) {
        a[name] <- list(switch(name,
            x = spoil_matrix(a$x),
            max_iter = pick(max_iter_values),
            ties = pick(scalar_values),
            conv_tol = pick(tolerance_values),
            pivot_tol = pick(tolerance_values),
            # an entry at or after its row's time, or one of the usual spoils
            entry = if (runif(1) < 0.3 && length(a$entry)) inject(a$entry, c(a$time, NaN, Inf))
                    else spoil_vector(a$entry),
            spoil_vector(a[[name]])))
    }
    a
}

# The arguments quillon_fit_intervals must refuse, in the order it checks them.
interval_problems <- function(a) {
    is_vec <- function(v, type, n) typeof(v) == type && length(v) == n
    if (typeof(a$status) != "integer") return("status")
    n <- length(a$status)
    if (!is_vec(a$entry, "double", n)) return("entry")
    bad <- character()
    if (!is_vec(a$time, "double", n)) bad <- c(bad, "time")
    if (!is_vec(a$offset, "double", n)) bad <- c(bad, "offset")
    if (!is_vec(a$weights, "double", n)) bad <- c(bad, "weights")
    if (!is_vec(a$stratum_end, "integer", n)) bad <- c(bad, "stratum_end")
    m <- a$x
    if (!(typeof(m) == "double" && is.matrix(m) && nrow(m) == n &&
          length(m) == as.double(nrow(m)) * ncol(m))) {
        bad <- c(bad, "x")
    } else if (!is_vec(a$coef, "double", ncol(m))) {
        bad <- c(bad, "coef")
    }
    if (!(typeof(a$ties) %in% c("integer", "double") && length(a$ties) == 1L &&
          as_integer_like(a$ties) %in% c(0L, 1L)))
        bad <- c(bad, "ties")
    if (!length(bad) && !isTRUE(all(a$entry < a$time))) bad <- "entry"
    bad
}

call_intervals <- function(a) {
    suppressWarnings(.Call("quillon_fit_intervals", a$entry, a$time, a$status, a$x, a$offset,
                           a$weights, a$stratum_end, a$ties, a$coef, a$max_iter, a$conv_tol,
                           a$pivot_tol, PACKAGE = "quillon"))
}

check_interval_result <- function(r, a) {
    p <- ncol(a$x)
    if (!is.list(r) || !identical(names(r), result_names)) return("not the eight-element list")
    shape <- list(coef = c("double", p), means = c("double", p), u = c("double", p),
                  imat = c("double", p * p), loglik = c("double", 2), sctest = c("double", 1),
                  iter = c("integer", 1), flag = c("integer", 1))
    for (k in result_names) {
        if (typeof(r[[k]]) != shape[[k]][1] || length(r[[k]]) != as.numeric(shape[[k]][2]) ||
            !is.null(attributes(r[[k]])))
            return(paste0("element '", k, "' has the wrong type, length or attributes"))
    }
    if (!(r$flag == 1000L || abs(r$flag) <= p)) return(paste("flag out of range:", r$flag))
    if (is.na(r$iter) || r$iter < 0L) return(paste("iter out of range:", r$iter))
    ""
}

# ---------------------------------------------------------------------------
# ph_fit: valid calls on unsorted data with the R user's kinds of arguments.

valid_ph_args <- function() {
    n <- pick(list(1L, 2L, 5L, 12L, 30L))
    p <- pick(list(1L, 1L, 2L, 3L))
    x <- matrix(round(stats::rnorm(n * p), 2), n, p, dimnames = list(NULL, sprintf("z%d", seq_len(p))))
    if (runif(1) < 0.2) x <- data.frame(x, g = factor(sample(c("a", "b"), n, replace = TRUE)))
    list(time = as.double(sample.int(max(1L, n %/% 2L), n, replace = TRUE)),
         status = pick(list(sample(0:1, n, replace = TRUE), sample(c(TRUE, FALSE), n, replace = TRUE))),
         x = x,
         strata = pick(list(NULL, sample(1:2, n, replace = TRUE),
                            factor(sample(c("u", "v"), n, replace = TRUE)),
                            list(sample(1:2, n, replace = TRUE), sample(1:2, n, replace = TRUE)))),
         weights = pick(list(NULL, as.double(sample.int(3L, n, replace = TRUE)))),
         offset = pick(list(NULL, round(stats::rnorm(n), 1))),
         ties = pick(list("efron", "breslow", c("efron", "breslow"))),
         init = NULL,
         max_iter = pick(list(0L, 5L, 20L)),
         conv_tol = 1e-9,
         pivot_tol = 1e-9)
}

spoil_ph <- function(a) {
    for (name in sample(names(a), sample.int(3L, 1L))) {
        a[name] <- list(switch(name,
            x = if (is.matrix(a$x)) spoil_matrix(a$x) else spoil_vector(a$x[[1L]]),
            ties = pick(list("efron", "breslow", "exact", "", NA, NA_character_, 1L, NULL,
                             c("breslow", "efron"), character(0), list("efron"), TRUE)),
            init = pick(list(0, rep(0, 3), NA, Inf, "0", NULL, list(0), double(0))),
            max_iter = pick(max_iter_values),
            conv_tol = pick(tolerance_values),
            pivot_tol = pick(tolerance_values),
            strata = pick(list(NULL, list(), 1:3, NA, list(NULL), matrix(1, 2, 2), sum,
                               spoil_vector(if (is.null(a$strata)) seq_along(a$time) else a$time))),
            spoil_vector(if (is.null(a[[name]])) a$time else a[[name]])))
    }
    # A fit that may never converge must not be allowed many iterations.
    if (is.numeric(a$max_iter) && length(a$max_iter) == 1L && !is.na(a$max_iter) &&
        a$max_iter > 50) a$max_iter <- 50L
    a
}

call_ph <- function(a) {
    withCallingHandlers(
        ph_fit(a$time, a$status, a$x, strata = a$strata, weights = a$weights, offset = a$offset,
               ties = a$ties, init = a$init, max_iter = a$max_iter, conv_tol = a$conv_tol,
               pivot_tol = a$pivot_tol),
        warning = function(w) invokeRestart("muffleWarning"))
}

check_ph_result <- function(r) {
    if (!inherits(r, "ph_fit") || !is.list(r)) return("not a ph_fit object")
    if (!is.numeric(stats::coef(r))) return("coef() is not numeric")
    ""
}

ph_arg_names <- c("time", "status", "x", "strata", "weights", "offset", "ties", "init",
                  "max_iter", "conv_tol", "pivot_tol")

# A clear error names an argument; match.arg() names its own 'arg'.
clear_ph_error <- function(msg) {
    nchar(msg) > 0 && (any(vapply(ph_arg_names, function(n) grepl(paste0("'", n, "'"), msg, fixed = TRUE),
                                 logical(1))) ||
                       grepl("'arg' (should|must) be", msg) ||
                       grepl("cannot allocate vector", msg, fixed = TRUE) ||
                       grepl("^no row of the data", msg))
}

# ---------------------------------------------------------------------------
# One case: make the arguments, copy them, call, and judge.

# Calls call(a) and returns list(value = ...) or list(error = message), or
# the fault's text when the call changed any of its arguments.
watched_call <- function(a, call, label, i) {
    before <- deep_copy(a)
    if (trace) cat(label, i, "\n", file = stderr())
    outcome <- tryCatch(list(value = call(a)), error = function(e) list(error = conditionMessage(e)))
    changed <- names(a)[!vapply(names(a), function(k) identical(a[[k]], before[[k]]), logical(1))]
    if (length(changed)) return(paste("changed its arguments:", paste(changed, collapse = ", ")))
    outcome
}

run_case <- function(i, entry) {
    set.seed(base_seed + i + if (entry == "ph_fit") 1e6L else if (entry == "intervals") 2e6L else 0L)
    if (entry == "intervals") {
        # cf6's structural extremes first, with entry times.
        extremes <- c("wide", "wide_short", "broad", "empty", "altrep", "malformed_dim")
        if (skip_wide) extremes <- setdiff(extremes, "wide")
        a <- if (i <= length(extremes)) valid_interval_args(extreme_cf6_args(extremes[i]))
             else if (runif(1) < 0.15) valid_interval_args()
             else spoil_intervals(valid_interval_args())
    } else if (entry == "cf6") {
        extremes <- c("wide", "wide_short", "broad", "empty", "altrep", "malformed_dim")
        if (skip_wide) extremes <- setdiff(extremes, "wide")
        a <- if (i <= length(extremes)) extreme_cf6_args(extremes[i])
             else if (runif(1) < 0.1) valid_cf6_args()
             else spoil_cf6(valid_cf6_args())
    } else {
        a <- if (runif(1) < 0.15) valid_ph_args() else spoil_ph(valid_ph_args())
        # The same 10^5-column row as for cf6, through the user's interface.
        if (i == 1L && !skip_wide) a <- utils::modifyList(a, list(time = 1, status = 1L, x = matrix(1, 1L, 1e5L),
                                                    strata = NULL, weights = NULL, offset = NULL,
                                                    init = NULL, ties = "efron", max_iter = 1L))
    }
    call <- switch(entry, cf6 = call_cf6, intervals = call_intervals, call_ph)
    outcome <- watched_call(a, call, entry, i)
    if (is.character(outcome)) return(outcome)

    if (entry == "intervals") {
        bad <- interval_problems(a)
        if (!is.null(outcome$error)) {
            msg <- outcome$error
            if (grepl("cannot allocate vector", msg, fixed = TRUE)) return("")
            if (any(vapply(a[c("max_iter", "conv_tol", "pivot_tol")],
                           function(v) is.raw(v) && length(v) >= 1L, logical(1))) &&
                grepl("unimplemented type 'raw'", msg, fixed = TRUE)) return("")
            if (!length(bad)) return(paste("refused a valid call:", msg))
            named <- regmatches(msg, regexpr("^quillon_fit_intervals: '[a-z_]+'", msg))
            if (!length(named)) return(paste("unclear error:", msg))
            if (!(sub("^quillon_fit_intervals: '([a-z_]+)'", "\\1", named) %in% bad))
                return(paste("error names an argument that is fine:", msg))
            return("")
        }
        if (length(bad)) return(paste("accepted bad", paste(bad, collapse = ", ")))
        return(check_interval_result(outcome$value, a))
    }
    if (entry == "cf6") {
        bad <- cf6_problems(a)
        if (!is.null(outcome$error)) {
            msg <- outcome$error
            if (grepl("cannot allocate vector", msg, fixed = TRUE)) return("")
            if (raw_scalars(a) && grepl("unimplemented type 'raw'", msg, fixed = TRUE)) return("")
            if (!length(bad)) return(paste("refused a valid call:", msg))
            named <- regmatches(msg, regexpr("^cf6: '[a-z_]+'", msg))
            if (!length(named)) return(paste("unclear error:", msg))
            if (!(sub("^cf6: '([a-z_]+)'", "\\1", named) %in% bad))
                return(paste("error names an argument that is fine:", msg))
            return("")
        }
        if (length(bad)) return(paste("accepted bad", paste(bad, collapse = ", ")))
        return(check_cf6_result(outcome$value, a))
    }
    if (!is.null(outcome$error)) {
        if (!clear_ph_error(outcome$error)) return(paste("unclear error:", outcome$error))
        return("")
    }
    check_ph_result(outcome$value)
}

# ---------------------------------------------------------------------------
# quillon_prepare_fit, the native preparation of ph_fit's inputs: the rows,
# sorted or with an order, and the design.

valid_prepare_args <- function() {
    a <- valid_cf6_args()
    n <- length(a$status)
    keys <- if (n > 0L) cumsum(c(1L, a$strata[-n])) else integer(0)
    list(time = a$times,
         status = pick(list(a$status, as.double(a$status), a$status == 1L)),
         x = a$covariates, n_var = ncol(a$covariates),
         weights = pick(list(NULL, a$weights)), offset = pick(list(NULL, a$offsets)),
         strata = pick(list(NULL, keys, as.double(keys))),
         entry = pick(list(NULL, a$times - runif(n, 0, 2), rep(-Inf, n))),
         order = pick(list(NULL, seq_len(n), rev(seq_len(n)))))
}

spoil_prepare <- function(a) {
    for (name in sample(names(a), sample.int(3L, 1L))) {
        a[name] <- list(switch(name,
            x = spoil_matrix(a$x),
            n_var = pick(scalar_values),
            order = pick(list(NULL, rev(a$order), a$order[-1L], as.double(a$order),
                              replace(a$order, 1L, 0L), c(a$order, 1L))),
            spoil_vector(if (is.null(a[[name]])) a$time else a[[name]])))
    }
    a
}

call_prepare <- function(a) {
    .Call("quillon_prepare_fit", a$time, a$status, a$x, a$n_var, a$weights, a$offset, a$strata,
          a$entry, a$order, PACKAGE = "quillon")
}

# The arguments that quillon_prepare_fit must refuse, in the order it checks
# them (it stops at the first).
prepare_problems <- function(a) {
    if (typeof(a$time) != "double") return("time")
    n <- length(a$time)
    numbers <- function(v) typeof(v) %in% c("integer", "logical", "double") && length(v) == n
    doubles <- function(v) is.null(v) || (typeof(v) == "double" && length(v) == n)
    if (!numbers(a$status)) return("status")
    if (!doubles(a$weights)) return("weights")
    if (!doubles(a$offset)) return("offset")
    if (!(is.null(a$strata) || numbers(a$strata))) return("strata")
    if (!doubles(a$entry)) return("entry")
    # (the count is read as an integer, whatever class it has)
    p <- if (typeof(a$n_var) == "integer" && length(a$n_var) == 1L) unclass(a$n_var)[1L]
         else NA_integer_
    if (is.na(p) || p < 0L) return("n_var")
    if (!(typeof(a$x) == "double" && length(a$x) == as.double(n) * p)) return("x")
    o <- a$order
    if (!is.null(o) && !(typeof(o) == "integer" && length(o) == n &&
                         identical(sort(o), seq_len(n)))) return("order")
    character()
}

check_prepare_result <- function(r, a) {
    if (!is.list(r) || !identical(names(r)[1L], "scan")) return("no scan first")
    if (typeof(r$scan) != "double" || length(r$scan) != 6L) return("scan of the wrong shape")
    if (length(r) > 1L) {
        n <- length(a$time)
        if (!identical(r$problem, 0L)) {
            if (!is.null(r$x)) return("a design that stopped is returned")
            return("")
        }
        if (!identical(dim(r$x), c(n, a$n_var))) return("design of the wrong shape")
        if (typeof(r$status) != "integer" || length(r$status) != n) return("status not integer")
        if (length(r$weights) != n || length(r$offset) != n) return("rows of the wrong length")
        if (sum(r$stratum_end) != length(r$stratum_last)) return("stratum markers disagree")
    }
    ""
}

run_prepare_case <- function(i) {
    set.seed(base_seed + i + 3e6L)
    a <- if (runif(1) < 0.15) valid_prepare_args() else spoil_prepare(valid_prepare_args())
    outcome <- watched_call(a, call_prepare, "prepare", i)
    if (is.character(outcome)) return(outcome)
    bad <- prepare_problems(a)
    if (!is.null(outcome$error)) {
        msg <- outcome$error
        if (grepl("cannot allocate vector", msg, fixed = TRUE)) return("")
        if (!length(bad)) return(paste("refused a valid call:", msg))
        named <- regmatches(msg, regexpr("^quillon_prepare_fit: '[a-z_]+'", msg))
        if (!length(named) || sub("^quillon_prepare_fit: '([a-z_]+)'", "\\1", named) != bad[1L])
            return(paste("error does not name", bad[1L], ":", msg))
        return("")
    }
    if (length(bad)) return(paste("accepted bad", bad[1L]))
    check_prepare_result(outcome$value, a)
}

# ---------------------------------------------------------------------------
# quillon_fit_object, the object of ph_fit's common fit: cf6's result and the
# prepared data of a valid data set, with some of its arguments, or of the
# elements of its lists, spoiled.

valid_object_args <- function() {
    a <- valid_cf6_args()
    n <- length(a$status)
    p <- ncol(a$covariates)
    x <- a$covariates
    colnames(x) <- sprintf("z%d", seq_len(p))
    keys <- if (n > 0L) cumsum(c(1L, a$strata[-n])) else integer(0)
    strata <- if (n > 0L && max(keys) > 1L) list(keys) else list()
    inputs <- tryCatch(quillon:::prepare_inputs(a$times, a$status, x, p, a$weights, a$offsets,
                                                strata, NULL, quillon:::matrix_labels, FALSE),
                       error = function(e) NULL)
    if (is.null(inputs)) return(NULL)
    settings <- list(max_iter = a$max_iter, conv_tol = 1e-9, pivot_tol = 1e-9, threads = 1L,
                     ties = a$ties)
    s <- inputs$sorted
    std <- inputs$std
    raw <- .Call("cf6", a$max_iter, s$time, s$status, std$x, std$offset, s$weights,
                 s$stratum_end, a$ties, 1e-9, 1e-9, numeric(p), 0L, PACKAGE = "quillon")
    list(raw = raw, inputs = inputs, init = numeric(p), init_std = numeric(p),
         names = colnames(x), settings = settings,
         ties = if (a$ties == 1L) "efron" else "breslow",
         strata_values = quillon:::stratum_values(strata, s), covariates = x,
         call = quote(ph_fit()), robust = FALSE, dropped = pick(list(NULL, integer())),
         layout = quillon:::object_layout)
}

# The elements of the lists that quillon_fit_object reads, by the name its
# messages give them.
object_elements <- list(raw = c("coef", "imat", "u", "loglik", "sctest", "iter", "flag"),
                        sorted = c("time", "status", "weights", "stratum_end", "entry"),
                        std = c("x", "center", "scale", "max_abs"),
                        settings = c("max_iter", "conv_tol", "pivot_tol", "ties"))

spoil_object <- function(a) {
    targets <- c(names(a), unlist(lapply(names(object_elements), function(l)
        paste0(l, "$", object_elements[[l]]))))
    for (target in sample(targets, sample.int(3L, 1L))) {
        part <- strsplit(target, "$", fixed = TRUE)[[1L]]
        if (length(part) == 1L) {
            a[target] <- list(switch(target,
                raw = , inputs = , settings = , layout =
                    pick(list(NULL, list(), unname(a[[target]]), a[[target]][-1L], 1)),
                covariates = pick(list(NULL, "a", structure(1, assign = 1:2, term_labels = "b"),
                                       structure(1, assign = 1, term_labels = "b"))),
                spoil_vector(a[[target]])))
        } else {
            holder <- switch(part[1L], sorted = , std = c("inputs", part[1L]), part[1L])
            if (length(holder) == 2L &&
                !(typeof(a$inputs) == "list" && part[1L] %in% names(a$inputs))) next
            list_value <- a[[holder]]
            if (typeof(list_value) != "list") next
            value <- list_value[[part[2L]]]
            list_value[part[2L]] <- list(if (part[2L] == "x") spoil_matrix(value)
                                         else spoil_vector(if (is.null(value)) 1 else value))
            a[[holder]] <- list_value
        }
    }
    a
}

call_object <- function(a) {
    .Call("quillon_fit_object", a$raw, a$inputs, a$init, a$init_std, a$names, a$settings,
          a$ties, a$strata_values, a$covariates, a$call, a$robust, a$dropped, a$layout,
          PACKAGE = "quillon")
}

# The argument that quillon_fit_object must refuse first, by its name in the
# message, in the order it checks them; "" when the call is valid.
object_problem <- function(a) {
    is_list <- function(v) typeof(v) == "list"
    el <- function(l, name) if (name %in% names(l)) l[[name]] else NULL
    of <- function(v, type, length) typeof(v) == type && length(v) == length
    for (name in c("raw", "inputs", "settings")) if (!is_list(a[[name]])) return(name)
    sorted <- el(a$inputs, "sorted")
    std <- el(a$inputs, "std")
    if (!is_list(sorted)) return("inputs$sorted")
    if (!is_list(std)) return("inputs$std")
    x <- el(std, "x")
    if (typeof(x) != "double" || length(dim(x)) != 2L) return("std$x")
    n <- nrow(x)
    p <- ncol(x)
    rows <- list(time = "double", status = "integer", weights = "double",
                 stratum_end = "integer")
    for (name in names(rows))
        if (!of(el(sorted, name), rows[[name]], n)) return(paste0("sorted$", name))
    if (!is.null(el(sorted, "entry"))) return("sorted$entry")
    for (name in c("center", "scale", "max_abs"))
        if (!of(el(std, name), "double", p)) return(paste0("std$", name))
    raw_shape <- list(coef = c("double", p), imat = c("double", p * p), u = c("double", p),
                      loglik = c("double", 2), sctest = c("double", 1),
                      iter = c("integer", 1), flag = c("integer", 1))
    for (name in names(raw_shape))
        if (!of(el(a$raw, name), raw_shape[[name]][1L], as.numeric(raw_shape[[name]][2L])))
            return(paste0("raw$", name))
    settings_shape <- c(max_iter = "integer", conv_tol = "double", pivot_tol = "double",
                        ties = "integer")
    for (name in names(settings_shape))
        if (!of(el(a$settings, name), settings_shape[[name]], 1)) return(paste0("settings$", name))
    if (!of(a$init, "double", p)) return("init")
    if (!of(a$init_std, "double", p)) return("init_std")
    if (!of(a$names, "character", p)) return("names")
    if (!is_list(a$layout) || !of(el(a$layout, "fields"), "character", 33) ||
        !of(el(a$layout, "prepared_fields"), "character", 16) ||
        !of(el(a$layout, "test_dimnames"), "list", 2)) return("layout")
    ""
}

run_object_case <- function(i) {
    set.seed(base_seed + i + 4e6L)
    a <- valid_object_args()
    if (is.null(a)) return("")
    if (runif(1) >= 0.15) a <- spoil_object(a)
    outcome <- watched_call(a, call_object, "object", i)
    if (is.character(outcome)) return(outcome)
    bad <- object_problem(a)
    if (!is.null(outcome$error)) {
        msg <- outcome$error
        if (!nzchar(bad)) return(paste("refused a valid call:", msg))
        named <- regmatches(msg, regexpr("^quillon_fit_object: '[a-z_$]+'", msg))
        if (!length(named) || sub("^quillon_fit_object: '([a-z_$]+)'", "\\1", named) != bad)
            return(paste("error does not name", bad, ":", msg))
        return("")
    }
    if (nzchar(bad)) return(paste("accepted bad", bad))
    r <- outcome$value
    if (is.null(r)) return("")
    if (!inherits(r, "ph_fit") || length(r) != 32L + !is.null(a$dropped))
        return("an object of the wrong shape")
    if (!identical(names(r$coefficients), a$names)) return("coefficients not named by 'names'")
    ""
}

# ---------------------------------------------------------------------------

entries <- c("cf6", "intervals")
if (exists("ph_fit", envir = asNamespace("quillon"), inherits = FALSE)) {
    ph_fit <- get("ph_fit", envir = asNamespace("quillon"))
    entries <- c(entries, "ph_fit")
} else {
    message("campaign: quillon has no ph_fit() yet; only cf6 is exercised")
}
if (is.loaded("quillon_prepare_fit", PACKAGE = "quillon")) entries <- c(entries, "prepare")
if (is.loaded("quillon_fit_object", PACKAGE = "quillon")) entries <- c(entries, "object")

passed <- 0L
failed <- 0L
kinds <- character()
for (entry in entries) {
    cases <- if (is.na(only)) seq_len(n_calls) else only
    for (i in cases) {
        fault <- if (entry == "prepare") run_prepare_case(i)
                 else if (entry == "object") run_object_case(i)
                 else run_case(i, entry)
        if (identical(fault, "")) {
            passed <- passed + 1L
        } else {
            failed <- failed + 1L
            kinds <- c(kinds, paste(entry, substr(fault, 1L, 70L)))
            if (failed <= 25L) message(sprintf("FAIL %s case %d: %s", entry, i, fault))
        }
    }
}
if (failed > 0L) {
    message("Failures by kind:")
    counts <- sort(table(kinds), decreasing = TRUE)
    message(paste(sprintf("%6d  %s", counts, names(counts)), collapse = "\n"))
}
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0L) 1L else 0L, save = "no")
