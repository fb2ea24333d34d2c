# Fits on several threads: the same bits as on one, through ph_fit() (both
# interfaces and the quillon.threads option) and through quillon_fit, whose
# arguments are cf6's and a count of threads.

# Rows enough for a fit to start a team (a fit takes only the members that
# its work repays: here two on 2 threads, three or four on more): tied
# times, strata, weights, offsets, and a column that repeats another (so one
# is aliased).
threads_data <- function(n = 100000L, p = 8L, seed = 16L) {
    set.seed(seed)
    x <- matrix(rnorm(n * p), n, p, dimnames = list(NULL, paste0("x", seq_len(p))))
    x[, p] <- x[, 1L]
    data.frame(time = round(rexp(n, exp(0.3 * x[, 1L] - 0.2 * x[, 2L])) * 10) / 10,
               status = rbinom(n, 1L, 0.7), group = sample(3L, n, TRUE),
               w = runif(n, 0.5, 2), off = rnorm(n, sd = 0.2), x)
}

# A fit of threads_data(), whose last column is aliased and named in a warning.
aliased_fit <- function(...) {
    expect_warning(fit <- ph_fit(...), "aliased column")
    fit
}

test_that("fits on 1, 2, 3 and 8 threads are identical, both ties, both interfaces", {
    d <- threads_data()
    x <- as.matrix(d[, grep("^x", names(d))])
    for (ties in c("efron", "breslow")) {
        one <- aliased_fit(d$time, d$status, x, strata = d$group, weights = d$w,
                           offset = d$off, ties = ties)
        expect_true(any(one$aliased))
        for (k in c(2L, 3L, 8L)) {
            many <- aliased_fit(d$time, d$status, x, strata = d$group, weights = d$w,
                                offset = d$off, ties = ties, threads = k)
            expect_identical(ph_numbers(many), ph_numbers(one))
            expect_identical(many$prepared, one$prepared)
        }
        # Inline: the formula method finds strata, weights and offset in data.
        expect_warning(
            formula_fit <- ph_fit(cbind(time, status) ~ x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8,
                                  data = d, strata = group, weights = w, offset = off,
                                  ties = ties, threads = 3L),
            "aliased column")
        expect_identical(ph_numbers(formula_fit), ph_numbers(one))
    }
})

test_that("options(quillon.threads) sets the default, and an argument overrides it", {
    d <- threads_data(n = 6000L, p = 4L)
    x <- as.matrix(d[, grep("^x", names(d))])
    one <- ph_fit(d$time, d$status, x[, 1:3])
    old <- options(quillon.threads = 4L)
    on.exit(options(old))
    expect_identical(ph_numbers(ph_fit(d$time, d$status, x[, 1:3])), ph_numbers(one))
    options(quillon.threads = 0L)
    expect_error(ph_fit(d$time, d$status, x[, 1:3]), "'threads'")
    expect_identical(ph_numbers(ph_fit(d$time, d$status, x[, 1:3], threads = 1L)),
                     ph_numbers(one))
})

test_that("a thread count that is not a whole number of at least 1 is refused by name", {
    r <- ph_rossi()
    for (bad in list(0L, -1, 1.5, NA, NaN, Inf, "2", c(1L, 2L), integer(), TRUE))
        expect_error(ph_fit(r$time, r$status, r$x, threads = bad),
                     "'threads' must be a single whole number from 1", fixed = TRUE)
})

test_that("quillon_fit returns cf6's list bit for bit and changes none of its arguments", {
    d <- threads_data(p = 6L)
    o <- order(d$group, d$time)
    x <- as.matrix(d[o, grep("^x", names(d))])
    # Row names are a deferred conversion that any reader may expand, which
    # changes how they serialize but not what they hold.
    rownames(x) <- NULL
    end <- as.integer(c(diff(d$group[o]) != 0, 1L))
    args <- list(20L, d$time[o], as.integer(d$status[o]), x, d$off[o], d$w[o], end, 1L, 1e-9,
                 1e-9, numeric(ncol(x)), 0L)
    before <- serialize(args, NULL)
    want <- do.call(.Call, c(list("cf6"), args, PACKAGE = "quillon"))
    for (k in list(1L, 2L, 8, 3000L)) {
        got <- do.call(.Call, c(list("quillon_fit"), args, list(k), PACKAGE = "quillon"))
        expect_identical(got, want)
    }
    expect_identical(serialize(args, NULL), before)
})

test_that("quillon_fit refuses a thread count it cannot use, naming itself", {
    args <- list(20L, c(1, 2, 3), c(1L, 1L, 0L), matrix(c(0.5, 1, 2), 3, 1), numeric(3),
                 rep(1, 3), c(0L, 0L, 1L), 1L, 1e-9, 1e-9, 0, 0L)
    for (bad in list(0L, NA_integer_, 2.5, NaN, -Inf, "4", c(2L, 2L), NULL, 2^31))
        expect_error(do.call(.Call, c(list("quillon_fit"), args, list(bad), PACKAGE = "quillon")),
                     "quillon_fit: 'threads' must be one whole number", fixed = TRUE)
    # The other arguments are checked as cf6 checks them, under this name.
    args[[3L]] <- c(1, 1, 0)
    expect_error(do.call(.Call, c(list("quillon_fit"), args, list(2L), PACKAGE = "quillon")),
                 "quillon_fit: 'status' must be an integer vector", fixed = TRUE)
})

test_that("counting-process fits give the same bits whatever threads asks", {
    d <- threads_data(n = 6000L, p = 4L)
    x <- as.matrix(d[, grep("^x", names(d))])[, 1:3]
    start <- d$time * runif(nrow(d), 0, 0.8) - 0.05
    one <- ph_fit(d$time, d$status, x, strata = d$group, entry = start)
    for (k in c(2L, 8L))
        expect_identical(ph_numbers(ph_fit(d$time, d$status, x, strata = d$group, entry = start,
                                           threads = k)),
                         ph_numbers(one))
})
