# Shared fixtures for the tests of the native fitter cf6.

# Calls cf6 with the twelve arguments in their native order. Every argument
# has a default that makes a valid call for the covariate matrix x, so a test
# names only what it is about.
cf6_fit <- function(x, time, status,
                    offsets = rep(0, length(status)),
                    weights = rep(1, length(status)),
                    strata = last_ends_stratum(length(status)),
                    ties = 1L, max_iter = 20L, conv_tol = 1e-9, pivot_tol = 1e-9,
                    init_coef = rep(0, ncol(x)), rescale = 0L) {
    .Call("cf6", max_iter, time, status, x, offsets, weights, strata, ties,
          conv_tol, pivot_tol, init_coef, rescale, PACKAGE = "quillon")
}

# The argument list of cf6_fit as a named list, so that a table of cases can
# replace single arguments with do.call().
cf6_args <- function(x, time, status, ...) {
    n <- length(status)
    args <- list(max_iter = 20L, time = time, status = status, x = x,
                 offsets = rep(0, n), weights = rep(1, n),
                 strata = last_ends_stratum(n), ties = 1L, conv_tol = 1e-9,
                 pivot_tol = 1e-9, init_coef = rep(0, ncol(x)), rescale = 0L)
    utils::modifyList(args, list(...), keep.null = TRUE)
}

cf6_call_list <- function(args) {
    .Call("cf6", args$max_iter, args$time, args$status, args$x, args$offsets,
          args$weights, args$strata, args$ties, args$conv_tol, args$pivot_tol,
          args$init_coef, args$rescale, PACKAGE = "quillon")
}

# Stratum-end markers for a single stratum of n observations.
last_ends_stratum <- function(n) {
    if (n == 0L) integer(0) else c(rep(0L, n - 1L), 1L)
}

# Stratum-end markers for observations sorted by a stratum label.
stratum_ends <- function(label) {
    n <- length(label)
    as.integer(c(label[-1L] != label[-n], TRUE))
}

# A copy that shares no memory with its source, so that a write into the
# source through a data pointer cannot show in the copy.
deep_copy <- function(v) unserialize(serialize(v, NULL))

# The bundled recidivism data, sorted by week, with the seven covariates of
# the usual analysis as a double matrix (factors as 0/1 dummies).
rossi_data <- function() {
    path <- system.file("extdata", "rossi.csv", package = "quillon")
    rossi <- utils::read.csv(path)
    rossi <- rossi[order(rossi$week), ]
    x <- cbind(fin = rossi$fin == "yes", age = rossi$age,
               race = rossi$race == "black", wexp = rossi$wexp == "yes",
               mar = rossi$mar == "married", paro = rossi$paro == "yes",
               prio = rossi$prio) * 1.0
    list(time = as.double(rossi$week), status = as.integer(rossi$arrest),
         x = x, educ = rossi$educ, n = nrow(rossi))
}

# The n x n matrix that cf6 returns as a plain vector (row-major; it is
# symmetric after every finish, so the reading order does not matter).
imat_matrix <- function(fit) {
    p <- length(fit$u)
    matrix(fit$imat, p, p, byrow = TRUE)
}

# Largest elementwise relative difference.
max_rel_diff <- function(actual, expected) {
    max(abs(actual - expected) / abs(expected))
}

# The log partial likelihood, score and inverse information at fixed
# coefficients b: a call that runs no iteration.
cf6_at <- function(b, x, time, status, ...) {
    cf6_fit(x, time, status, init_coef = b, max_iter = 0L, ...)
}

# A small data set of eight observations in one stratum: tied event times,
# a censored observation tied with an event, and two covariates.
small_data <- function() {
    time <- c(1, 2, 2, 3, 4, 4, 5, 6)
    status <- c(1L, 1L, 0L, 1L, 1L, 1L, 0L, 1L)
    x <- cbind(a = c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5),
               b = c(1, 0, 0, 1, 1, 0, 1, 0))
    list(time = time, status = status, x = x, n = length(time))
}
