# The .Call interface of cf6: the result list, argument checks, and the rule
# that no argument the caller passes is ever changed.

test_that("the result list has eight named elements of fixed types and lengths", {
    s <- small_data()
    cases <- list(
        list(x = s$x, init = c(0.1, -0.2)),
        list(x = s$x[, 1, drop = FALSE], init = 0.3),
        list(x = s$x[, 0, drop = FALSE], init = numeric(0)),
        list(x = s$x, init = c(0.1, -0.2, 9, 9))
    )
    for (case in cases) {
        p <- ncol(case$x)
        fit <- cf6_fit(case$x, s$time, s$status, init_coef = case$init)
        info <- sprintf("n_var = %d, length(init_coef) = %d", p, length(case$init))
        expect_identical(names(fit),
                         c("coef", "means", "u", "imat", "loglik", "sctest", "iter", "flag"),
                         info = info)
        expect_identical(names(attributes(fit)), "names", info = info)
        expect_type(fit$coef, "double")
        expect_length(fit$coef, length(case$init))
        # Nothing is centred: means is all zeros.
        expect_identical(fit$means, rep(0, p), info = info)
        expect_type(fit$u, "double")
        expect_length(fit$u, p)
        # imat is a plain vector with no dim attribute.
        expect_type(fit$imat, "double")
        expect_length(fit$imat, p * p)
        expect_null(attributes(fit$imat))
        expect_type(fit$loglik, "double")
        expect_length(fit$loglik, 2)
        expect_type(fit$sctest, "double")
        expect_length(fit$sctest, 1)
        expect_type(fit$iter, "integer")
        expect_length(fit$iter, 1)
        expect_type(fit$flag, "integer")
        expect_length(fit$flag, 1)
    }
})

test_that("the caller's vectors are unchanged, and the stratum marker is not written", {
    s <- small_data()
    x <- s$x
    time <- s$time
    status <- s$status
    offsets <- seq(-0.2, 0.5, length.out = s$n)
    weights <- c(1, 2, 0.5, 1, 1, 3, 1, 1)
    # Two strata, and a last element of 0: the last observation ends a
    # stratum whatever its marker says, and the marker stays 0.
    strata <- c(0L, 0L, 1L, 0L, 0L, 0L, 0L, 0L)
    init_coef <- c(0.25, -0.5)
    before <- deep_copy(list(x, time, status, offsets, weights, strata, init_coef))

    fit <- cf6_fit(x, time, status, offsets = offsets, weights = weights,
                   strata = strata, init_coef = init_coef)

    expect_identical(list(x, time, status, offsets, weights, strata, init_coef), before)
    expect_identical(strata[s$n], 0L)

    # A last marker of 1 gives the same fit as a last marker of 0.
    marked <- cf6_fit(x, time, status, offsets = offsets, weights = weights,
                      strata = replace(strata, s$n, 1L), init_coef = init_coef)
    expect_identical(marked, fit)
})

test_that("each malformed argument is rejected with an error that names it", {
    s <- small_data()
    cases <- list(
        list(arg = "status", value = as.double(s$status)),
        list(arg = "status", value = s$status == 1L),
        list(arg = "times", value = as.integer(s$time), field = "time"),
        list(arg = "times", value = s$time[-1], field = "time"),
        list(arg = "offsets", value = rep(0L, s$n)),
        list(arg = "offsets", value = rep(0, s$n - 1L)),
        list(arg = "weights", value = rep(1L, s$n)),
        list(arg = "weights", value = rep(1, s$n - 1L)),
        list(arg = "strata", value = as.double(last_ends_stratum(s$n))),
        list(arg = "strata", value = last_ends_stratum(s$n - 1L)),
        list(arg = "covariates", value = {
            m <- s$x
            storage.mode(m) <- "integer"
            m
        }, field = "x"),
        list(arg = "covariates", value = as.double(s$x[, 1]), field = "x"),
        list(arg = "covariates", value = as.data.frame(s$x), field = "x"),
        list(arg = "covariates", value = s$x[-1, ], field = "x"),
        list(arg = "covariates", value = rbind(s$x, s$x), field = "x"),
        list(arg = "init_coef", value = 0),
        list(arg = "init_coef", value = c(0L, 0L)),
        list(arg = "ties", value = 2L),
        list(arg = "ties", value = -1L),
        list(arg = "ties", value = NA_integer_),
        list(arg = "ties", value = NA)
    )
    for (case in cases) {
        field <- if (is.null(case$field)) case$arg else case$field
        args <- cf6_args(s$x, s$time, s$status)
        args[field] <- list(case$value)
        expect_error(cf6_call_list(args), paste0("'", case$arg, "'"), fixed = TRUE,
                     info = paste(case$arg, deparse(case$value)[1]))
    }
})

test_that("vectors longer than n_obs and coercible scalars are accepted", {
    s <- small_data()
    base <- cf6_args(s$x, s$time, s$status, ties = 0L)
    expected <- cf6_call_list(base)
    cases <- list(
        list(time = c(s$time, NaN, -1)),
        list(offsets = c(base$offsets, 5)),
        list(weights = c(base$weights, -3)),
        list(strata = c(0L, 0L, 0L, 0L, 0L, 0L, 0L, 1L, 1L, 0L)),
        list(ties = 0),
        list(ties = FALSE),
        list(max_iter = 20),
        list(pivot_tol = 1L, conv_tol = TRUE)
    )
    for (case in cases) {
        args <- utils::modifyList(base, case)
        reference <- expected
        if (!is.null(case$conv_tol)) {
            reference <- cf6_call_list(utils::modifyList(base, list(pivot_tol = 1, conv_tol = 1)))
        }
        expect_identical(cf6_call_list(args), reference, info = names(case))
    }
})

test_that("no covariates: an empty fit with coef a copy of init_coef", {
    s <- small_data()
    x0 <- s$x[, 0, drop = FALSE]
    for (init in list(numeric(0), c(1.5, NaN, -Inf))) {
        fit <- cf6_fit(x0, s$time, s$status, init_coef = init)
        expect_identical(fit$coef, init)
        expect_identical(fit$u, numeric(0))
        expect_identical(fit$imat, numeric(0))
        expect_identical(fit$sctest, 0)
        expect_identical(fit$flag, 0L)
        expect_true(is.finite(fit$loglik[1]) && fit$loglik[1] < 0)
    }
})

test_that("init_coef longer than n_var: the extra elements come back unchanged", {
    s <- small_data()
    extra <- c(7.5, NA, -Inf, NaN)
    long <- cf6_fit(s$x, s$time, s$status, init_coef = c(0.1, -0.2, extra))
    exact <- cf6_fit(s$x, s$time, s$status, init_coef = c(0.1, -0.2))
    expect_identical(long$coef[3:6], extra)
    expect_identical(long$coef[1:2], exact$coef)
    long$coef <- long$coef[1:2]
    expect_identical(long, exact)
})

test_that("a start returned as it came has the bits of start * 1, and the extra elements their own", {
    # R's NA_real_ is a signalling NaN; arithmetic such as NA_real_ * 1
    # returns it quiet, with its payload (so still NA). The fitted
    # coefficients come back as such arithmetic leaves them, the elements
    # past n_var untouched. Compared byte for byte, as identical() takes any
    # two NAs for equal.
    s <- small_data()
    start <- c(NA_real_, 0.25, NA_real_)
    fit <- cf6_fit(s$x, s$time, s$status, init_coef = start, max_iter = 0L)
    expect_identical(writeBin(fit$coef, raw()),
                     writeBin(c(start[1:2] * 1, start[3]), raw()))
})

test_that("a shared and an unshared covariate matrix give identical results", {
    s <- small_data()
    a <- s$x[, 1]
    b <- s$x[, 2]
    x <- cbind(a, b)
    before <- serialize(x, NULL)
    named <- .Call("cf6", 20L, s$time, s$status, x, rep(0, s$n), rep(1, s$n),
                   last_ends_stratum(s$n), 1L, 1e-9, 1e-9, c(0, 0), 0L,
                   PACKAGE = "quillon")
    # Built inside the call, the matrix has no other reference (NAMED 0).
    # cf6 reads either in place (the engine only reads the covariates), and
    # changes neither.
    inline <- .Call("cf6", 20L, s$time, s$status, cbind(a, b), rep(0, s$n), rep(1, s$n),
                    last_ends_stratum(s$n), 1L, 1e-9, 1e-9, c(0, 0), 0L,
                    PACKAGE = "quillon")
    expect_identical(inline, named)
    expect_identical(x, cbind(a, b))
    expect_identical(serialize(x, NULL), before)
})

test_that("rescale has no effect", {
    s <- small_data()
    expected <- cf6_fit(s$x, s$time, s$status, rescale = 0L)
    for (value in list(1L, -4L, NA_integer_, TRUE, 2.5, NA)) {
        expect_identical(cf6_fit(s$x, s$time, s$status, rescale = value), expected,
                         info = deparse(value))
    }
})

test_that("no observations: accepted, nothing is summed and the fit runs to the limit", {
    for (p in 0:1) {
        x <- matrix(0, 0, p)
        init <- rep(0.5, p)
        fit <- cf6_fit(x, numeric(0), integer(0), strata = integer(0), init_coef = init,
                       max_iter = 7L)
        expect_identical(fit$loglik, c(0, 0))
        expect_identical(fit$u, rep(0, p))
        expect_identical(fit$imat, rep(0, p * p))
        expect_identical(fit$sctest, 0)
        expect_identical(fit$coef, init)
        # The relative change 0/0 is NaN: no convergence.
        expect_identical(fit$iter, 7L)
        expect_identical(fit$flag, 1000L)
    }
})
