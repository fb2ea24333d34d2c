# The ways a fit ends: no iteration, a negative or missing limit, convergence,
# and the iteration limit; and the data that steer the iteration to each of
# them (halving steps, no events, bounds of zero, monotone likelihood,
# singular designs, no covariates).
#
# A sweep at given coefficients is a pure function of them, so the results
# of every exit can be checked to the bit against a call that runs no
# iteration (max_iter = 0) at the starting or at the returned coefficients.

# Eight observations, one covariate, in one stratum. From -2 the first Newton
# step overshoots to about 7.4, where the log-likelihood is far below its
# starting value: the next iteration must halve.
overshoot_data <- function() {
    list(time = as.double(1:8), status = c(1L, 0L, 1L, 1L, 0L, 1L, 0L, 1L),
         x = matrix(c(0.5, 2, -1, 1.5, 0, 3, 1, -0.5), 8, 1))
}

# Three events followed by three censored observations; the covariate is 1
# exactly for the events, so the log-likelihood rises for ever with its
# coefficient.
monotone_data <- function() {
    status <- c(1L, 1L, 1L, 0L, 0L, 0L)
    list(time = as.double(1:6), status = status, x = matrix(as.double(status), 6, 1))
}

# The rossi data in two strata (educ above 3 or not), sorted by stratum and
# time, with the stratum indicator as a fourth covariate. Constant within
# every risk set, the indicator has a score and an information of exactly 0
# (x * risk is risk itself for x = 1), so its step bound is 20 * sqrt(0) = 0.
rossi_with_stratum_covariate <- function() {
    d <- rossi_data()
    group <- as.integer(d$educ > 3)
    ord <- order(group, d$time)
    group <- group[ord]
    x <- d$x[ord, ]
    list(time = d$time[ord], status = d$status[ord], strata = stratum_ends(group),
         x7 = x, x = cbind(x[, 1:3], stratum = as.double(group), x[, 4:7]))
}

with_args <- function(args, ...) utils::modifyList(args, list(...))

# Checks that follow from the exit alone, for a fit made from args.
expect_exit <- function(fit, args, finish, info) {
    start <- cf6_call_list(with_args(args, max_iter = 0L))
    # The starting log-likelihood and the score test never depend on how
    # the fit ends.
    expect_identical(fit$loglik[1], start$loglik[1], info = info)
    expect_identical(fit$sctest, start$sctest, info = info)
    if (finish == "none") {
        expect_identical(fit$iter, 0L, info = info)
        expect_identical(fit$coef, args$init_coef, info = info)
        expect_identical(fit$loglik[2], fit$loglik[1], info = info)
        return(invisible())
    }
    if (finish == "negative") {
        # No sweep runs: the starting score and inverse information, the
        # unbounded first candidate (the first candidate that one iteration
        # evaluates) and a final log-likelihood of 0.
        first <- cf6_call_list(with_args(args, max_iter = 1L))
        expect_identical(fit$iter, 1L, info = info)
        expect_identical(fit$flag, 1000L, info = info)
        expect_identical(fit$loglik[2], 0, info = info)
        expect_identical(fit$u, start$u, info = info)
        expect_identical(fit$imat, start$imat, info = info)
        expect_identical(fit$coef, first$coef, info = info)
        return(invisible())
    }
    # Converged or at the limit: everything describes the returned
    # coefficients, the last candidate.
    end <- cf6_call_list(with_args(args, max_iter = 0L, init_coef = fit$coef))
    expect_identical(fit$loglik[2], end$loglik[1], info = info)
    expect_identical(fit$u, end$u, info = info)
    expect_identical(fit$imat, end$imat, info = info)
    if (finish == "converged") {
        expect_identical(fit$flag, end$flag, info = info)
        expect_lte(fit$iter, args$max_iter)
    } else {
        expect_identical(fit$flag, 1000L, info = info)
        expect_identical(fit$iter, args$max_iter, info = info)
    }
}

test_that("each exit returns what its finish defines", {
    d <- rossi_data()
    rossi <- cf6_args(d$x, d$time, d$status)
    o <- overshoot_data()
    overshoot <- cf6_args(o$x, o$time, o$status, ties = 0L, init_coef = -2)
    optimum <- cf6_call_list(with_args(rossi, conv_tol = 1e-12, max_iter = 50L))$coef

    cases <- list(
        list(name = "max_iter 0", args = with_args(rossi, max_iter = 0L),
             finish = "none", flag = 7L),
        list(name = "max_iter 0, overshoot", args = with_args(overshoot, max_iter = 0L),
             finish = "none", flag = 1L),
        list(name = "max_iter 1, at the limit", args = with_args(overshoot, max_iter = 1L),
             finish = "limit", iter = 1L),
        list(name = "max_iter 1, converged",
             args = with_args(rossi, max_iter = 1L, init_coef = optimum),
             finish = "converged", iter = 1L, flag = 7L),
        list(name = "max_iter -1", args = with_args(rossi, max_iter = -1L), finish = "negative"),
        list(name = "max_iter -3", args = with_args(overshoot, max_iter = -3L),
             finish = "negative"),
        list(name = "max_iter NA", args = with_args(rossi, max_iter = NA_integer_),
             finish = "negative"),
        list(name = "max_iter NA (logical)", args = with_args(rossi, max_iter = NA),
             finish = "negative"),
        # Unbounded, this fit converges in iteration 4.
        list(name = "converged in the last allowed iteration",
             args = with_args(rossi, max_iter = 4L), finish = "converged", iter = 4L,
             flag = 7L),
        list(name = "one iteration short", args = with_args(rossi, max_iter = 3L),
             finish = "limit"),
        list(name = "conv_tol negative", args = with_args(rossi, max_iter = 8L, conv_tol = -1),
             finish = "limit"),
        list(name = "conv_tol -Inf", args = with_args(rossi, max_iter = 8L, conv_tol = -Inf),
             finish = "limit"),
        list(name = "conv_tol NaN", args = with_args(rossi, max_iter = 8L, conv_tol = NaN),
             finish = "limit"),
        list(name = "conv_tol NA", args = with_args(rossi, max_iter = 8L, conv_tol = NA_real_),
             finish = "limit"),
        list(name = "conv_tol Inf", args = with_args(rossi, conv_tol = Inf),
             finish = "converged", iter = 1L, flag = 7L)
    )
    for (case in cases) {
        fit <- cf6_call_list(case$args)
        expect_exit(fit, case$args, case$finish, info = case$name)
        if (!is.null(case$iter)) expect_identical(fit$iter, case$iter, info = case$name)
        if (!is.null(case$flag)) expect_identical(fit$flag, case$flag, info = case$name)
    }

    # At the limit the last candidate is returned even when its
    # log-likelihood lies far below the start.
    at_limit <- cf6_call_list(with_args(overshoot, max_iter = 1L))
    expect_lt(at_limit$loglik[2], at_limit$loglik[1] - 40)

    # The bound on max_iter changes nothing else on the way.
    expect_identical(cf6_call_list(with_args(rossi, max_iter = 4L)),
                     cf6_call_list(with_args(rossi, max_iter = 20L)))
    # conv_tol -0.0 is 0.0.
    expect_identical(cf6_call_list(with_args(rossi, max_iter = 30L, conv_tol = -0.0)),
                     cf6_call_list(with_args(rossi, max_iter = 30L, conv_tol = 0.0)))
})

test_that("one covariate: the score test and first candidate are u * (u / I) and u / I", {
    o <- overshoot_data()
    for (ties in 0:1) {
        args <- cf6_args(o$x, o$time, o$status, ties = ties, init_coef = 0)
        # max_iter < 0 returns the first candidate beside the starting score.
        first <- cf6_call_list(with_args(args, max_iter = -1L))
        step <- first$coef
        expect_identical(first$sctest, first$u * step)
        # The inverse of a 1 x 1 information is 1 / I, and u / I is the step.
        expect_equal(step, first$u * first$imat, tolerance = 1e-15)
    }
})

test_that("the iteration right after a halving step cannot converge", {
    o <- overshoot_data()
    args <- cf6_args(o$x, o$time, o$status, ties = 0L, init_coef = -2)
    start <- cf6_call_list(with_args(args, max_iter = 0L))$loglik[1]
    first <- cf6_call_list(with_args(args, max_iter = 1L))
    expect_lt(first$loglik[2], start)
    # The halving step goes halfway back to the starting coefficient.
    midpoint <- (first$coef + -2) * 0.5
    at_midpoint <- cf6_call_list(with_args(args, max_iter = 0L, init_coef = midpoint))
    # A tolerance that the first change misses and the second one meets.
    change <- abs(1 - start / at_midpoint$loglik[1])
    expect_gt(abs(1 - start / first$loglik[2]), change)

    fit <- cf6_call_list(with_args(args, max_iter = 2L, conv_tol = change))
    expect_identical(fit$coef, midpoint)
    expect_identical(fit$loglik[2], at_midpoint$loglik[1])
    expect_identical(fit$iter, 2L)
    expect_identical(fit$flag, 1000L)

    # Given room, it halves once more, takes a Newton step and converges.
    fit <- cf6_call_list(with_args(args, max_iter = 50L, conv_tol = change))
    expect_identical(fit$flag, 1L)
    expect_gt(fit$iter, 3L)
})

test_that("no events: the relative change is 0/0 and the fit runs to the limit", {
    o <- overshoot_data()
    args <- cf6_args(o$x, o$time, rep(0L, 8), init_coef = 0.7, max_iter = 6L)
    fit <- cf6_call_list(args)
    expect_exit(fit, args, "limit", info = "no events")
    expect_identical(fit$loglik, c(0, 0))
    expect_identical(fit$coef, 0.7)
    expect_identical(fit$u, 0)
    expect_identical(fit$imat, 0)
    expect_identical(fit$sctest, 0)
})

test_that("a covariate with zero information keeps its start: its bound is infinite", {
    r <- rossi_with_stratum_covariate()
    args <- cf6_args(r$x, r$time, r$status, strata = r$strata)
    start <- cf6_call_list(with_args(args, max_iter = 0L))
    expect_identical(start$u[4], 0)
    expect_identical(start$flag, 7L)

    # Its pivot is rejected, so every step component is 0, and its bound
    # 20 * sqrt(W / 0) is infinite: the coefficient never moves, at any
    # iteration, from either side.
    for (init4 in c(-3, 3)) {
        for (max_iter in 1:3) {
            init <- replace(numeric(8), 4, init4)
            case <- with_args(args, max_iter = max_iter, init_coef = init)
            fit <- cf6_call_list(case)
            info <- sprintf("init %g, max_iter %d", init4, max_iter)
            expect_exit(fit, case, "limit", info = info)
            expect_identical(fit$coef[4], init4, info = info)
        }
    }

    # Converged, the row and column of the rejected pivot are 0, and the
    # rest is the fit without the indicator: to the bit from a start of 0,
    # where the indicator adds exact zeros everywhere.
    without <- cf6_fit(r$x7, r$time, r$status, strata = r$strata)
    fit <- cf6_call_list(args)
    expect_exit(fit, args, "converged", info = "stratum covariate")
    expect_identical(fit$flag, 7L)
    v <- imat_matrix(fit)
    expect_identical(v[4, ], rep(0, 8))
    expect_identical(v[, 4], rep(0, 8))
    expect_identical(fit$coef[-4], without$coef)
    expect_identical(v[-4, -4], imat_matrix(without))
    expect_identical(fit$loglik, without$loglik)

    # From a start of 3 it stays at 3; constant within strata, it shifts
    # each stratum's linear predictor by the same amount, which cancels.
    fit <- cf6_call_list(with_args(args, init_coef = replace(numeric(8), 4, 3)))
    expect_identical(fit$coef[4], 3)
    expect_lt(max_rel_diff(fit$coef[-4], without$coef), 1e-8)
})

test_that("monotone likelihood: the coefficient runs on until the information vanishes", {
    m <- monotone_data()
    args <- cf6_args(m$x, m$time, m$status, ties = 0L, conv_tol = -1)
    # Each Newton step adds about 1; near 38 the information underflows to
    # 0, its pivot is rejected and the steps stop. The bound, 20 * sqrt(W / I)
    # with I the information at 0 (about 42), is never reached.
    information <- 0 + 1 * (1 - (1 / 4) * 1) / 4 + 1 * (2 - (2 / 5) * 2) / 5 +
        1 * (3 - (3 / 6) * 3) / 6
    bound <- 20 * sqrt(3 / information)
    stuck <- with_args(args, max_iter = 60L)
    fit <- cf6_call_list(stuck)
    expect_exit(fit, stuck, "limit", info = "monotone, no convergence")
    expect_gt(fit$coef, 35)
    expect_lt(fit$coef, bound)
    expect_identical(fit$u, 0)
    expect_identical(fit$imat, 0)
    # The same from below with the covariate negated.
    expect_identical(cf6_call_list(with_args(stuck, x = -m$x))$coef, -fit$coef)

})

test_that("a Newton step beyond 20 * sqrt(W / I) is held at that bound", {
    # The monotone data with one more censored row far below the rest: at
    # the start it dominates the spread of the covariate, so I is large and
    # the bound small (about 0.05); as the coefficient grows the row's risk
    # vanishes, the steps lengthen and one of them passes the bound. The
    # candidate is then evaluated twice at the bound, and the second time the
    # relative change is exactly 0, which converges.
    m <- monotone_data()
    x <- matrix(c(m$x, -1000), 7, 1)
    time <- c(m$time, 7)
    for (case in list(list(name = "censored 0", status = c(m$status, 0L)),
                      list(name = "status 2", status = c(m$status, 2L)))) {
        args <- cf6_args(x, time, case$status, ties = 0L)
        # A status of 2 is censored, in the sweep and in the total event
        # weight W of the bound: 3, not 3 + 2.
        information <- literal_sweep(0, time, case$status, x, args$offsets, args$weights,
                                     args$strata, 0L)$info[1, 1]
        bound <- 20 * sqrt(3 / information)
        fit <- cf6_call_list(args)
        expect_exit(fit, args, "converged", info = case$name)
        expect_identical(fit$coef, bound, info = case$name)
        expect_lt(bound, 0.1)
        # The bound is reached by a step, not by the first candidate.
        expect_lt(cf6_call_list(with_args(args, max_iter = 2L))$coef, bound / 2)
        # The same from below with the covariate negated.
        expect_identical(cf6_call_list(with_args(args, x = -x))$coef, -bound, info = case$name)
    }
})

test_that("an unchanged log-likelihood is no fall: the Newton step is taken", {
    # On the monotone data the log-likelihood reaches its supremum to the
    # last bit near 35, while the coefficient still moves: iterations there
    # evaluate new coefficients whose log-likelihood equals, bit for bit,
    # that of the last accepted ones. Each takes the Newton step, so the
    # coefficient keeps rising; a halving step would take it back down.
    m <- monotone_data()
    args <- cf6_args(m$x, m$time, m$status, ties = 0L, conv_tol = -1)
    at <- lapply(1:40, function(k) cf6_call_list(with_args(args, max_iter = k)))
    flat <- which(vapply(2:40, function(k) identical(at[[k]]$loglik[2], at[[k - 1L]]$loglik[2]) &&
                                               at[[k]]$coef != at[[k - 1L]]$coef, NA)) + 1L
    expect_gt(length(flat), 0L)
    k <- flat[1]
    expect_gt(at[[k + 1L]]$coef, at[[k]]$coef)

    # A zero covariate alone: the information 0 is a rejected pivot (rank
    # 0, no NaN), the step is 0 and the bound infinite, so the coefficient
    # keeps its start and the log-likelihood never changes.
    o <- overshoot_data()
    zero <- cf6_args(matrix(0, 8, 1), o$time, o$status, init_coef = 3, max_iter = 5L)
    fit <- cf6_call_list(zero)
    expect_exit(fit, zero, "converged", info = "flat log-likelihood")
    expect_identical(fit$flag, 0L)
    expect_identical(fit$coef, 3)
    expect_identical(fit$imat, 0)
    expect_identical(fit$loglik[2], fit$loglik[1])
})

test_that("singular designs: flag is the rank and rejected rows and columns are 0", {
    d <- rossi_data()
    full <- cf6_fit(d$x, d$time, d$status)
    cases <- list(
        list(name = "duplicated column", x = cbind(d$x, prio2 = d$x[, 7]), rejected = 8L),
        list(name = "zero column", x = cbind(d$x[, 1:2], zero = 0, d$x[, 3:7]),
             rejected = 3L)
    )
    for (case in cases) {
        args <- cf6_args(case$x, d$time, d$status)
        fit <- cf6_call_list(args)
        expect_exit(fit, args, "converged", info = case$name)
        expect_identical(fit$flag, 7L, info = case$name)
        v <- imat_matrix(fit)
        k <- case$rejected
        expect_identical(v[k, ], rep(0, 8), info = case$name)
        expect_identical(v[, k], rep(0, 8), info = case$name)
        # The rejected coefficient keeps its start of 0, so the linear
        # predictor, and with it the rest of the fit, is that of the full-rank
        # design to the bit.
        expect_identical(fit$coef[k], 0, info = case$name)
        expect_identical(fit$coef[-k], full$coef, info = case$name)
        expect_identical(v[-k, -k], imat_matrix(full), info = case$name)
        expect_identical(fit$loglik, full$loglik, info = case$name)
        expect_identical(fit$iter, full$iter, info = case$name)
    }
})

# The log partial likelihood without covariates, summed in the order of the
# backward sweep: each group's events add weight * offset as they are met,
# then the group's logarithm terms are subtracted.
loglik_without_covariates <- function(time, status, offsets, weights, strata, ties) {
    n <- length(time)
    loglik <- 0
    q <- n
    while (q >= 1L) {
        if (q == n || strata[q] == 1L) risk_total <- 0
        event_count <- 0L
        event_weight <- 0
        event_risk <- 0
        t <- time[q]
        repeat {
            eta <- offsets[q]
            risk <- exp(eta) * weights[q]
            risk_total <- risk_total + risk
            if (status[q] == 1L) {
                event_count <- event_count + 1L
                event_weight <- event_weight + weights[q]
                event_risk <- event_risk + risk
                loglik <- loglik + weights[q] * eta
            }
            if (q > 1L && strata[q - 1L] != 1L && time[q - 1L] == t) q <- q - 1L else break
        }
        if (event_count > 0L) {
            if (ties == 0L) {
                loglik <- loglik - event_weight * log(risk_total)
            } else {
                count <- as.double(event_count)
                w_avg <- event_weight / count
                for (k in seq_len(event_count) - 1L) {
                    f <- k / count
                    loglik <- loglik - w_avg * log(risk_total - f * event_risk)
                }
            }
        }
        q <- q - 1L
    }
    loglik
}

test_that("no covariates: loglik is the offsets' and logarithm terms, and one iteration converges", {
    # Two strata; tied events (one of weight 0) and a status of 2 (censored).
    time <- c(1, 2, 2, 2, 4, 1, 3, 3, 5)
    status <- c(1L, 1L, 1L, 0L, 1L, 1L, 2L, 1L, 1L)
    offsets <- c(0.3, -0.2, 0.1, 0.5, -1.1, 0.25, 0, 0.7, -0.4)
    weights <- c(1, 2.5, 0, 1, 0.5, 1.5, 1, 2, 1)
    strata <- c(0L, 0L, 0L, 0L, 1L, 0L, 0L, 0L, 0L)
    x0 <- matrix(0, 9, 0)
    for (ties in 0:1) {
        expected <- loglik_without_covariates(time, status, offsets, weights, strata, ties)
        fit <- cf6_fit(x0, time, status, offsets = offsets, weights = weights,
                       strata = strata, ties = ties, init_coef = c(2, -1))
        expect_identical(fit$loglik, c(expected, expected))
        expect_identical(fit$iter, 1L)
        expect_identical(fit$flag, 0L)
        expect_identical(fit$sctest, 0)
        expect_identical(fit$coef, c(2, -1))
        none <- cf6_fit(x0, time, status, offsets = offsets, weights = weights,
                        strata = strata, ties = ties, max_iter = 0L)
        expect_identical(none$loglik, c(expected, expected))
        expect_identical(none$iter, 0L)
    }
})
