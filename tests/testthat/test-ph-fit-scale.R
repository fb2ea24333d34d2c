# The units and the location of a covariate (or of the offset) do not change
# the fit: ph_fit() hands cf6 a centred, scaled design and maps back.

rel_diff <- function(actual, expected) max(abs(actual - expected) / abs(expected))

# The numbers of a fit without the names, for fits whose columns are named
# differently.
unnamed_numbers <- function(fit) lapply(ph_numbers(fit), unname)

test_that("a*x + b in any column of the bundled data gives coefficient/a and the same fit", {
    d <- ph_rossi()
    ref <- ph_fit(d$time, d$status, d$x)
    ref_se <- sqrt(diag(vcov(ref)))
    cases <- c(lapply(c(1e-6, 1e-4, 0.01, 1 / 25, 100, 1e4, 1e6),
                      function(a) list(a = a, b_sd = 0)),
               lapply(c(-1e6, 10, 1e3, 1e4, 1e6), function(b) list(a = 1, b_sd = b)))
    for (j in seq_len(ncol(d$x))) {
        for (case in cases) {
            x <- d$x
            x[, j] <- case$a * x[, j] + case$b_sd * sd(x[, j])
            info <- sprintf("column %s, a = %g, b = %g sd", colnames(x)[j], case$a, case$b_sd)
            out <- collect_warnings(ph_fit(d$time, d$status, x))
            fit <- out$value
            # no warning of any kind: in particular none that the
            # coefficient is probably infinite
            expect_identical(out$warnings, character(), info = info)
            expect_true(fit$converged, info = info)
            unit <- replace(rep(1, ncol(x)), j, case$a)
            expect_lt(rel_diff(coef(fit), coef(ref) / unit), 1e-9)
            expect_lt(rel_diff(sqrt(diag(vcov(fit))), ref_se / unit), 1e-9)
            expect_lt(rel_diff(fit$loglik, ref$loglik), 1e-9)
            expect_lt(rel_diff(fit$tests[, "statistic"], ref$tests[, "statistic"]), 1e-9)
        }
    }
})

test_that("Date and date-time covariates fit as their number of days or seconds", {
    d <- ph_rossi()
    # a made-up release date, 17 days apart per year of age
    release <- as.Date("1971-03-01") + 17 * d$data$age
    days <- as.double(release)
    frame <- data.frame(fin = d$data$fin, release = release, prio = d$data$prio)
    by_days <- ph_fit(d$time, d$status, data.frame(fin = d$data$fin, release = days,
                                                   prio = d$data$prio))
    expect_identical(ph_numbers(ph_fit(d$time, d$status, frame)), ph_numbers(by_days))
    expect_identical(unnamed_numbers(ph_fit(d$time, d$status, release)),
                     unnamed_numbers(ph_fit(d$time, d$status, days)))
    expect_identical(names(coef(ph_fit(d$time, d$status, release))), "release")
    # In seconds since 1970 (about 1e8, with a spread of about 1e7): the
    # coefficient per second is the one per day over 86400, as for age,
    # whose coefficient is 17 times the one per day.
    seconds <- as.POSIXct(release) + 3600
    per_second <- ph_fit(d$time, d$status, data.frame(fin = d$data$fin, seconds,
                                                      prio = d$data$prio))
    by_age <- ph_fit(d$time, d$status, d$data[c("fin", "age", "prio")])
    expect_lt(rel_diff(coef(per_second)[2] * 86400 * 17, coef(by_age)[2]), 1e-9)
    expect_lt(rel_diff(per_second$loglik, by_age$loglik), 1e-12)
    expect_identical(unnamed_numbers(ph_fit(d$time, d$status, as.POSIXlt(seconds))),
                     unnamed_numbers(ph_fit(d$time, d$status, as.double(seconds))))
})

test_that("an offset far from zero changes nothing, and init is on the caller's scale", {
    d <- ph_rossi()
    plain <- ph_fit(d$time, d$status, d$x)
    # a common offset is shifted away entirely (its midrange is itself)
    expect_identical(ph_numbers(ph_fit(d$time, d$status, d$x, offset = rep(750, d$n))),
                     ph_numbers(plain))
    varying <- d$data$educ / 10
    near <- ph_fit(d$time, d$status, d$x, offset = varying)
    far <- ph_fit(d$time, d$status, d$x, offset = varying + 750)
    expect_lt(rel_diff(coef(far), coef(near)), 1e-12)
    expect_lt(rel_diff(far$loglik, near$loglik), 1e-12)

    # The log partial likelihood at init is the same in any units when init
    # is given in those units, and iterating from there finds the same fit.
    init <- c(-0.3, -0.05, 0.3, -0.1, -0.4, -0.1, 0.1)
    unit <- c(1, 0.01, 1, 1, 1, 1, 1 / 25)
    at <- ph_fit(d$time, d$status, d$x, init = init, max_iter = 0L)
    scaled <- ph_fit(d$time, d$status, sweep(d$x, 2, unit, "*"), init = init / unit,
                     max_iter = 0L)
    expect_lt(rel_diff(scaled$loglik, at$loglik), 1e-13)
    expect_identical(unname(coef(scaled)), init / unit)
    tight <- function(...) ph_fit(d$time, d$status, d$x, conv_tol = 1e-14, max_iter = 50L, ...)
    from_init <- tight(init = init)
    expect_lt(rel_diff(coef(from_init), coef(tight())), 1e-10)
    expect_lt(rel_diff(at$loglik[1], from_init$loglik[1]), 1e-15)
})

test_that("a rare indicator's estimate beyond the old bound 20 sqrt(I / d) is reached", {
    # 600 rows, 8 of them with the indicator, whose hazard ratio is e^4
    # (drawn once with a fixed seed).
    set.seed(11)
    n <- 600
    rare <- as.numeric(seq_len(n) %in% sample(n, 8))
    age <- round(rnorm(n, 40, 10))
    event_time <- rexp(n, 0.01 * exp(4 * rare + 0.02 * (age - 40)))
    censor_time <- rexp(n, 0.01)
    time <- round(pmin(event_time, censor_time), 2)
    status <- as.integer(event_time <= censor_time)
    x <- cbind(rare, age)
    out <- collect_warnings(ph_fit(time, status, x))
    fit <- out$value
    expect_identical(out$warnings, character())
    expect_true(fit$converged)

    # On the caller's own design, written out independently: the bound
    # that an unstandardized fit clamped this coefficient to, from the
    # information at 0, lies far below the estimate, and the estimate is a
    # stationary point, above the likelihood at the bound.
    o <- order(time)
    sweep_at <- function(b) literal_sweep(b, time[o], status[o], x[o, ], rep(0, n), rep(1, n),
                                          last_ends_stratum(n), 1L)
    old_bound <- 20 * sqrt(sweep_at(c(0, 0))$info[1, 1] / sum(status))
    expect_gt(coef(fit)[["rare"]], 3 * old_bound)
    at_fit <- sweep_at(unname(coef(fit)))
    expect_lt(max(abs(at_fit$u) * sqrt(diag(vcov(fit)))), 1e-6)
    expect_lt(abs(at_fit$loglik / fit$loglik[2] - 1), 1e-12)
    expect_gt(at_fit$loglik, sweep_at(c(old_bound, coef(fit)[["age"]]))$loglik)
})

test_that("fit$prepared holds the standardized design that cf6 read, and its identities", {
    d <- ph_rossi()
    # an aliased column in the middle, so that the kept columns skip one
    design <- cbind(d$x[, 1:3], twice_age = 2 * d$x[, "age"], d$x[, 4:7])
    offset <- d$data$educ / 10 + 3
    weights <- (d$data$age %% 3) + 0.5
    fit <- suppressWarnings(ph_fit(d$time, d$status, design, strata = d$data$educ,
                                   weights = weights, offset = offset, ties = "breslow"))
    prep <- fit$prepared
    kept <- prep$kept
    expect_identical(kept, c(1:3, 5:8))
    expect_identical(names(fit$center), colnames(design))
    expect_identical(unname(fit$center[kept]), prep$center)
    expect_identical(unname(fit$scale[kept]), prep$scale)
    # the design and offset, exactly as documented
    sorted <- design[prep$order, kept]
    expect_identical(prep$x, unname(sweep(sweep(sorted, 2, prep$center), 2, prep$scale, "/")))
    expect_identical(prep$offset, offset[prep$order] - prep$offset_shift)
    expect_identical(prep$time, as.double(d$time[prep$order]))
    expect_identical(prep$weights, weights[prep$order])
    # each column centred at its mean, with a spread within a factor
    # sqrt(2) of 1, since the scale is the nearest power of two
    expect_lt(max(abs(colMeans(prep$x))), 1e-14)
    spread <- apply(prep$x, 2, sd)
    expect_true(all(spread >= 2^-0.5 & spread <= 2^0.5))
    expect_true(all(log2(prep$scale) == round(log2(prep$scale))))
    # coefficients and variances on the two scales
    expect_identical(prep$coef, unname(coef(fit)[kept]) * prep$scale)
    expect_identical(prep$var, unname(vcov(fit)[kept, kept]) * prep$scale *
                         rep(prep$scale, each = length(kept)))
    # the linear predictor: the caller's less one constant
    caller <- drop(design[, kept] %*% coef(fit)[kept]) + offset
    here <- drop(prep$x %*% prep$coef) + prep$offset
    constant <- sum(coef(fit)[kept] * prep$center) + prep$offset_shift
    expect_equal(here, caller[prep$order] - constant, tolerance = 1e-13)
    # and cf6 on that layout gives the fit
    again <- .Call("cf6", 20L, prep$time, prep$status, prep$x, prep$offset, prep$weights,
                   prep$stratum_end, prep$ties, 1e-9, 1e-9, numeric(7), 0L,
                   PACKAGE = "quillon")
    expect_identical(again$coef, prep$coef)
    expect_identical(again$loglik, fit$loglik)
})

test_that("a constant column is aliased, with its value as centre", {
    s <- ph_small()
    x <- cbind(a = s$a, seven = 7, b = s$b)
    fit <- suppressWarnings(ph_fit(s$time, s$status, x))
    expect_identical(unname(fit$aliased), c(FALSE, TRUE, FALSE))
    expect_identical(fit$center[["seven"]], 7)
    expect_identical(fit$scale[["seven"]], 1)
    expect_identical(fit$prepared$kept, c(1L, 3L))
    expect_identical(ph_numbers(ph_fit(s$time, s$status, x[, -2]))[c("loglik", "iter")],
                     ph_numbers(fit)[c("loglik", "iter")])
})
