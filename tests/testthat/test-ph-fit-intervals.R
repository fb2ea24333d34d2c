# Fits of counting-process data: rows at risk on (start, stop], given as
# ph_fit(time = stop, entry = start) or as cbind(start, stop, status) ~ ...
#
# - against statsmodels' PHReg(entry = ...): delayed entry and a covariate
#   that changes at week 20.5, with strata, under both tie methods (values
#   recorded once by tools/reference/statsmodels_intervals.py);
# - the split identity: cutting every row of the bundled data into 2 or 3
#   pieces with the same covariates changes nothing;
# - entries below every time give the right-censored fit to the bit, and
#   moving every time by a constant (to negative times) changes no bit;
# - wrong input is refused by name, with the number of rows at fault;
# - the rule for coefficients that are probably infinite equals its
#   definition on random intervals.

source(test_path("reference_statsmodels_intervals.R"))

# The data sets of tools/reference/statsmodels_intervals.py, built again by
# its rules from the bundled data.
reference_delayed <- function() {
    d <- read_rossi()
    u <- ((37 * seq_len(nrow(d))) %% 100) / 100
    d$start <- pmax(0, floor(u * d$week) - 0.5)
    d
}

reference_split <- function(at = 20.5) {
    d <- read_rossi()
    d$id <- seq_len(nrow(d))
    late <- d[d$week > at, ]
    early <- d
    early$start <- 0
    early$stop <- pmin(d$week, at)
    early$arrest[d$week > at] <- 0L
    early$late <- 0
    late$start <- at
    late$stop <- late$week
    late$late <- 1
    out <- rbind(early, late)
    out$late_prio <- out$late * out$prio
    out[order(out$id, out$start), ]
}

test_that("fits agree with statsmodels' PHReg with entry times", {
    cases <- list(
        list(ref = "delayed", data = reference_delayed(),
             formula = cbind(start, week, arrest) ~ fin + age + prio, strata = ~ race),
        list(ref = "split", data = reference_split(),
             formula = cbind(start, stop, arrest) ~ fin + age + prio + late_prio,
             strata = ~ wexp))
    for (case in cases) {
        for (ties in c("breslow", "efron")) {
            ref <- statsmodels_intervals[[paste0(case$ref, "_", ties)]]
            label <- paste(case$ref, ties)
            fit <- ph_fit(case$formula, data = case$data, strata = case$strata, ties = ties,
                          conv_tol = 1e-12, max_iter = 50L)
            expect_true(fit$converged, label = label)
            expect_identical(names(coef(fit)), ref$names, label = label)
            expect_lt(max_rel_diff(unname(coef(fit)), ref$coef), 1e-9, label = label)
            expect_lt(max_rel_diff(unname(sqrt(diag(vcov(fit)))), ref$se), 1e-9, label = label)
            expect_lt(max_rel_diff(unname(vcov(fit)), ref$cov), 1e-8, label = label)
            expect_lt(max_rel_diff(fit$loglik[2], ref$loglik), 1e-12, label = label)
        }
    }
})

# Every row of the bundled data cut into 2 or 3 pieces at random times
# (whole weeks among them, which are event times: the piece that starts
# there is not at risk at that time, the piece that ends there is), the
# event on the last piece, the covariates, weight, offset and stratum of
# the row on every piece.
split_rows <- function(d, seed) {
    set.seed(seed)
    pieces <- lapply(seq_len(nrow(d)), function(i) {
        w <- d$week[i]
        k <- sample(1:2, 1)
        cuts <- if (w > 1) sort(unique(c(sample(seq_len(w - 1), min(k, w - 1)),
                                         runif(1, 0, w))))[seq_len(k)] else numeric()
        cuts <- unique(cuts[!is.na(cuts) & cuts > 0 & cuts < w])
        start <- c(0, cuts)
        stop <- c(cuts, w)
        data.frame(row = i, start = start, stop = stop,
                   event = c(rep(0L, length(cuts)), d$arrest[i]))
    })
    p <- do.call(rbind, pieces)
    cbind(p, d[p$row, setdiff(names(d), c("week", "arrest")), drop = FALSE])
}

test_that("cutting every row into pieces gives the unsplit fit (the split identity)", {
    d <- read_rossi()
    set.seed(7)
    d$w <- sample(1:3, nrow(d), replace = TRUE)
    d$off <- round(rnorm(nrow(d), sd = 0.3), 2)
    s <- split_rows(d, 11)
    expect_gt(nrow(s), 1.6 * nrow(d))
    expect_true(any(s$start %in% d$week[d$arrest == 1]))  # cuts at event times
    model <- ~ fin + age + race + wexp + mar + paro + prio
    for (ties in c("breslow", "efron")) {
        for (case in list(list(strata = NULL, weights = FALSE),
                          list(strata = ~ educ, weights = TRUE))) {
            label <- paste(ties, if (is.null(case$strata)) "no strata" else "strata, weights")
            w_d <- if (case$weights) d$w else NULL
            w_s <- if (case$weights) s$w else NULL
            whole <- ph_fit(update(model, cbind(week, arrest) ~ .), data = d,
                            strata = case$strata, weights = w_d, offset = off, ties = ties,
                            conv_tol = 1e-12)
            pieces <- ph_fit(update(model, cbind(start, stop, event) ~ .), data = s,
                             strata = case$strata, weights = w_s, offset = off, ties = ties,
                             conv_tol = 1e-12)
            expect_lt(max(abs(coef(pieces) - coef(whole))), 1e-10, label = label)
            expect_lt(max(abs(pieces$loglik - whole$loglik)), 1e-10, label = label)
            expect_lt(max(abs(sqrt(diag(vcov(pieces))) - sqrt(diag(vcov(whole))))), 1e-10,
                      label = label)
            expect_identical(pieces$nevent, whole$nevent)
            # The matrix interface fits the same pieces to the bit.
            x <- model.matrix(model, s)[, -1L]
            matrix_fit <- ph_fit(s$stop, s$event, x, entry = s$start,
                                 strata = if (!is.null(case$strata)) s$educ,
                                 weights = w_s, offset = s$off, ties = ties, conv_tol = 1e-12)
            expect_identical(ph_numbers(matrix_fit), ph_numbers(pieces), label = label)
        }
    }
})

test_that("entries below every time give the right-censored fit to the bit", {
    r <- ph_rossi()
    for (ties in c("breslow", "efron")) {
        plain <- ph_fit(r$time, r$status, r$x, strata = r$data$educ, ties = ties)
        for (below in c(0, -1e6, min(r$time) - 0.5)) {
            entered <- ph_fit(r$time, r$status, r$x, strata = r$data$educ, ties = ties,
                              entry = rep(below, r$n))
            expect_identical(ph_numbers(entered), ph_numbers(plain), info = below)
        }
    }
})

test_that("times may be negative: moving every time by a constant changes no bit", {
    d <- reference_delayed()
    f <- cbind(start, week, arrest) ~ fin + age + prio
    for (ties in c("breslow", "efron")) {
        fit <- ph_fit(f, data = d, strata = ~ race, ties = ties)
        moved <- transform(d, start = start - 100, week = week - 100)
        expect_identical(ph_numbers(ph_fit(f, data = moved, strata = ~ race, ties = ties)),
                         ph_numbers(fit))
    }
})

test_that("an entry equal to an event time is outside the risk set at that time", {
    # Two rows start at 2, when the row of x = 0 has its event: they join the
    # risk set only after 2, so the first event's risk set is that row alone
    # and its term is log(1) = 0; the later event (x = 1 at 3) has both of
    # them at risk: log(e^b / (e^b + 1)).
    time <- c(2, 3, 4)
    status <- c(1, 1, 0)
    x <- c(0, 1, 0)
    entry <- c(0, 2, 2)
    b <- 0.7
    fit <- ph_fit(time, status, x, entry = entry, init = b, max_iter = 0L)
    expect_equal(fit$loglik[1], b - log(exp(b) + 1), tolerance = 1e-14)
    # Entering just before 2 puts both late rows in the first risk set too.
    fit <- ph_fit(time, status, x, entry = c(0, 1.999, 1.999), init = b, max_iter = 0L)
    expect_equal(fit$loglik[1], -log(1 + exp(b) + 1) + b - log(exp(b) + 1), tolerance = 1e-14)
})

test_that("the fit keeps the start times in fit order, and the clusters of the rows", {
    s <- reference_split()
    fit <- ph_fit(cbind(start, stop, arrest) ~ fin + age + prio, data = s, strata = ~ race,
                  cluster = ~ id, robust = FALSE)
    P <- fit$prepared
    expect_identical(P$entry, s$start[P$order])
    expect_identical(P$time, s$stop[P$order])
    expect_true(all(P$entry < P$time))
    expect_identical(P$cluster, match(s$id, unique(s$id))[P$order])
    expect_identical(colnames(fit$y), c("start", "stop", "status"))
    # Overlapping intervals of one cluster are separate rows of the risk
    # sets: the clusters do not change the fit.
    dup <- rbind(s, transform(s[s$id == 3, ], start = 1))
    a <- ph_fit(cbind(start, stop, arrest) ~ fin + age + prio, data = dup, cluster = ~ id,
                robust = FALSE)
    b <- ph_fit(cbind(start, stop, arrest) ~ fin + age + prio, data = dup)
    expect_identical(ph_numbers(a), ph_numbers(b))
})

test_that("anova and drop1 refit counting-process data as counting-process data", {
    s <- reference_split()
    d <- read_rossi()
    f_s <- ph_fit(cbind(start, stop, arrest) ~ fin + age + prio, data = s)
    f_d <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = d)
    expect_equal(anova(f_s)[["loglik"]], anova(f_d)[["loglik"]], tolerance = 1e-12)
    expect_equal(drop1(f_s)[["AIC"]], drop1(f_d)[["AIC"]], tolerance = 1e-12)
})

test_that("wrong start times are refused by name, with the number of rows", {
    s <- reference_split()
    n <- nrow(s)
    x <- cbind(age = s$age)
    s$status2 <- s$arrest * 2
    s$start_text <- as.character(s$start)
    cases <- list(
        list(quote(ph_fit(s$stop, s$arrest, x, entry = s$stop)),
             "'entry' must be less than 'time' in every row (a row is at risk on (start, stop]); 824 rows are not"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = replace(s$start, 1:2, c(50, 60)))),
             "2 rows are not"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = replace(s$start, 5, -Inf))),
             "'entry' must be finite; 1 row is not"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = replace(s$start, c(5, 9), Inf))),
             "'entry' must be finite; 2 rows are not"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = s$start[-1])),
             "'entry' has length 823, but 'time' has length 824"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = as.character(s$start))),
             "'entry' must be a numeric vector"),
        list(quote(ph_fit(s$stop, s$arrest, x, entry = cbind(s$start))),
             "'entry' must be a numeric vector"),
        list(quote(ph_fit(cbind(stop, start, arrest) ~ age, data = s)),
             "the start of the response must be less than the stop of the response in every row (a row is at risk on (start, stop]); 824 rows are not"),
        list(quote(ph_fit(cbind(start, stop, status2) ~ age, data = s)),
             "the status of the response must be 0/1 or logical"),
        list(quote(ph_fit(cbind(start_text, stop, arrest) ~ age, data = s)),
             "the start in the response cbind(start, stop, status) must be numeric, but start_text is character"),
        list(quote(ph_fit(cbind(start, stop, arrest) ~ age, data = s, na.action = na.fail,
                          subset = replace(rep(TRUE, n), 1, TRUE), weights = NULL,
                          offset = replace(numeric(n), 1, NA))),
             "cannot build the model frame"))
    for (case in cases)
        expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
    # A missing start is a missing value like any other: the row is left out
    # (with the warning of the matrix interface, by na.action for formulas).
    na_start <- replace(s$start, 4, NA)
    out <- collect_warnings(ph_fit(s$stop, s$arrest, x, entry = na_start))
    expect_identical(out$warnings, "ph_fit: dropped 1 row with missing values")
    expect_identical(out$value$n, n - 1L)
    expect_identical(ph_numbers(out$value),
                     ph_numbers(ph_fit(s$stop[-4], s$arrest[-4], x[-4, , drop = FALSE],
                                       entry = s$start[-4])))
    s$na_start <- na_start
    expect_error(ph_fit(cbind(na_start, stop, arrest) ~ age, data = s, na.action = na.fail),
                 "missing values in object")
    expect_identical(ph_fit(cbind(na_start, stop, arrest) ~ age, data = s)$n, n - 1L)
})

# The rule for a coefficient that is probably infinite against its
# definition (rising_by_definition() of helper-ph-fit.R), over the rows
# whose intervals hold each event's time.
test_that("the per-column rule of infinite coefficients equals its definition on intervals", {
    set.seed(20240620)
    found <- integer()
    for (case in 1:150) {
        n <- sample(4:25, 1)
        time <- sample(2:7, n, replace = TRUE)
        entry <- time - sample(1:4, n, replace = TRUE) + sample(c(0, 0.5), n, replace = TRUE)
        status <- rbinom(n, 1, 0.7)
        status[1] <- 1
        strata <- sample(1:sample(1:3, 1), n, replace = TRUE)
        weights <- sample(c(0, 0.5, 1, 2), n, replace = TRUE, prob = c(0.15, 0.25, 0.4, 0.2))
        weights[1] <- 1
        x <- cbind(a = -time + rbinom(n, 1, 0.1) * sample(-3:3, n, replace = TRUE),
                   b = round(rnorm(n), 1), c = sample(0:2, n, replace = TRUE),
                   d = entry)
        fit <- suppressWarnings(ph_fit(time, status, x, strata = strata, weights = weights,
                                       entry = entry, max_iter = 1L))
        prep <- fit$prepared
        got <- quillon:::rising_directions(prep, prep$x, seq_along(prep$kept))
        want <- vapply(seq_along(prep$kept), function(j)
            rising_by_definition(prep, prep$x[, j]), integer(1))
        expect_identical(got, want, info = paste("case", case))
        found <- c(found, got)
    }
    expect_true(all(c(-1L, 0L, 1L) %in% found))
})

test_that("a coefficient made infinite by late entries is reported as such", {
    # Each event's x is the largest at risk only because the rows of larger
    # x enter after it: without the entry times the likelihood would have a
    # finite maximum.
    time <- c(1, 2, 3, 4, 5, 6)
    status <- c(1, 1, 1, 0, 0, 0)
    x <- c(3, 2, 1, 0, 5, 4)
    entry <- c(0, 0, 0, 0, 3, 3)
    out <- collect_warnings(ph_fit(time, status, x, entry = entry))
    expect_identical(out$value$infinite, "x")
    expect_true(any(grepl("keeps rising along x", out$warnings)))
    out <- collect_warnings(ph_fit(time, status, x))
    expect_identical(out$value$infinite, character())
})
