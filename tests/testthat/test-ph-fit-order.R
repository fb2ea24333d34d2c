# The fit depends on the data, not on how the caller orders or codes them.

test_that("unsorted and sorted input give identical fits", {
    d <- ph_rossi()
    educ <- d$data$educ
    w <- (d$data$age %% 4) + 0.5
    # Sorted by stratum and time, equal times in their original order: what
    # ph_fit() makes of the data as they come.
    sorted <- order(educ, d$time)
    set.seed(20240501)
    shuffled <- sample(d$n)
    for (ties in c("efron", "breslow")) {
        fit_in <- function(o)
            ph_fit(d$time[o], d$status[o], d$x[o, ], strata = educ[o], weights = w[o],
                   ties = ties)
        as_given <- fit_in(seq_len(d$n))
        expect_identical(ph_numbers(fit_in(sorted)), ph_numbers(as_given), info = ties)
        # Another order inside the tied groups only changes the order of
        # the sums.
        expect_equal(ph_numbers(fit_in(shuffled)), ph_numbers(as_given), tolerance = 1e-12,
                     info = ties)
    }
})

test_that("strata as a factor, as integers and as a list of two vectors give identical fits", {
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    # four strata; (high, low) pairs sort in the same order as the codes
    code <- rep(1:4, 6)
    high <- c("p", "p", "q", "q")[code]
    low <- c(0, 1, 0, 1)[code]
    codings <- list(
        integers = code,
        factor = factor(c("w", "x", "y", "z")[code]),
        doubles = code * 10.5,
        list = list(high, low),
        data_frame = data.frame(high, low)
    )
    fits <- lapply(codings, function(g) ph_fit(s$time, s$status, x, strata = g))
    expect_identical(fits$integers$n_strata, 4L)
    for (name in names(codings)[-1L])
        expect_identical(ph_numbers(fits[[name]]), ph_numbers(fits$integers), info = name)
    # and stratifying does change the fit
    expect_false(identical(coef(fits$integers), coef(ph_fit(s$time, s$status, x))))
})

test_that("each stratum has its own risk sets", {
    # Two strata fitted together: the log partial likelihood at any fixed
    # coefficients is the sum of the two strata fitted alone.
    s <- ph_small()
    x <- as.matrix(s[c("a", "b")])
    g <- s$group == 2L
    b <- c(0.3, -0.7)
    at <- function(rows, strata = NULL)
        ph_fit(s$time[rows], s$status[rows], x[rows, ], strata = strata[rows], init = b,
               max_iter = 0L)
    both <- at(seq_along(g), g)
    alone <- at(which(g))$loglik[1] + at(which(!g))$loglik[1]
    expect_equal(both$loglik[1], alone, tolerance = 1e-14)
})

test_that("the caller's objects are not modified", {
    d <- ph_rossi()
    time <- as.double(d$time)
    status <- as.integer(d$status)
    x <- d$x
    strata <- as.integer(d$data$educ)
    w <- rep(2, d$n)
    off <- rep(0.1, d$n)
    init <- rep(0.01, 7)
    copies <- lapply(list(time, status, x, strata, w, off, init),
                     function(v) unserialize(serialize(v, NULL)))
    ph_fit(time, status, x, strata = strata, weights = w, offset = off, init = init)
    frame <- d$data
    frame_copy <- unserialize(serialize(frame, NULL))
    ph_fit(frame$week, frame$arrest, frame[c("fin", "age", "prio")], strata = frame$educ)
    expect_identical(list(time, status, x, strata, w, off, init), copies)
    expect_identical(frame, frame_copy)
})
