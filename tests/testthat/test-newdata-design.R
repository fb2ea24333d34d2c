# newdata_design(): the design, offset, strata and response of new rows,
# rebuilt through the fit's terms, factor levels and contrasts.

newdata_design <- quillon:::newdata_design

newdata_frame <- function() {
    d <- rossi
    d$o <- d$prio / 7
    d$w <- (d$age %% 4) + 0.5
    d$site <- rep(c("north", "south", "east"), length.out = nrow(d))
    d
}

test_that("rows of the fitted data give the fitted design, offset and strata", {
    d <- newdata_frame()
    # poly() and ns() bases, an interaction and a factor: rebuilt on a few
    # rows, they must use the fit's basis, not one fitted to those rows
    fit <- ph_fit(cbind(week, arrest) ~ fin * prio + poly(age, 2) + splines::ns(educ, 2) +
                      offset(prio / 10), data = d, offset = o, weights = w,
                  strata = ~ race + site)
    rows <- c(17, 3, 250, 3, 90)
    nd <- d[rows, ]
    got <- newdata_design(fit, nd, need_response = TRUE)
    design <- model.matrix(fit)
    # (predict.poly() evaluates the fit's polynomials by their recurrence,
    # which can differ from poly()'s own columns in the last bits)
    expect_equal(unname(got$x), unname(design[rows, fit$prepared$kept]), tolerance = 1e-13)
    expect_identical(got$x[, c("finyes", "prio", "finyes:prio")],
                     design[rows, c("finyes", "prio", "finyes:prio")], ignore_attr = TRUE)
    expect_identical(colnames(got$x), names(coef(fit))[fit$prepared$kept])
    expect_identical(got$offset, d$o[rows] + d$prio[rows] / 10)
    expect_identical(got$time, as.double(d$week[rows]))
    expect_identical(got$status, as.double(d$arrest[rows]))
    expect_identical(got$weights, d$w[rows])
    stratum <- integer(fit$n)
    stratum[fit$prepared$order] <- fit$prepared$stratum
    expect_identical(got$stratum, stratum[rows])
    expect_identical(fit$strata_levels[got$stratum],
                     paste(as.character(nd$race), nd$site, sep = ", "))
    expect_identical(got$row_names, rownames(nd))
    # the linear predictor of the rows is the fitted one
    expect_equal(drop(got$x %*% coef(fit)[fit$prepared$kept]) + got$offset,
                 fitted(fit)[rows], tolerance = 1e-13)
    # factors given as text, in a different order of columns
    nd2 <- nd[rev(names(nd))]
    nd2$fin <- as.character(nd2$fin)
    expect_identical(newdata_design(fit, nd2)$x, got$x)
})

test_that("strata given as a column name or a list are found in new data", {
    d <- newdata_frame()
    rows <- c(8, 1, 400)
    for (fit in list(ph_fit(cbind(week, arrest) ~ age, data = d, strata = site),
                     ph_fit(cbind(week, arrest) ~ age, data = d, strata = list(site, fin)))) {
        got <- newdata_design(fit, d[rows, ])
        stratum <- integer(fit$n)
        stratum[fit$prepared$order] <- fit$prepared$stratum
        expect_identical(got$stratum, stratum[rows])
    }
    # strata from outside the data: newdata gives their labels in 'strata'
    outside <- d$site
    fit <- ph_fit(cbind(week, arrest) ~ age, data = d, strata = outside)
    expect_error(newdata_design(fit, d[rows, ]), "'newdata' lacks the strata")
    got <- newdata_design(fit, transform(d[rows, ], strata = site))
    expect_identical(fit$strata_levels[got$stratum], d$site[rows])
})

test_that("a missing variable, a new level or stratum, a changed class are errors", {
    d <- newdata_frame()
    fit <- ph_fit(cbind(week, arrest) ~ fin + age + offset(o), data = d, strata = ~ site)
    nd <- d[1:4, ]
    cases <- list(
        list(nd[setdiff(names(nd), "age")], "'newdata' lacks the variable 'age'"),
        list(nd[setdiff(names(nd), "o")], "'newdata' lacks the variable 'o'"),
        list(transform(nd, fin = factor(c("no", "maybe", "yes", "no"))),
             "factor fin has new levels maybe"),
        list(transform(nd, fin = as.numeric(fin)),
             "variable 'fin' was fitted with type \"factor\""),
        list(transform(nd, site = c("north", "west", "west", "up")),
             "'newdata' has strata that the fit has not seen: 'west', 'up'"),
        list(nd[setdiff(names(nd), "site")], "'newdata' lacks the stratum variable 'site'"),
        list(list(fin = "no", age = 30), "'newdata' must be a data frame")
    )
    for (case in cases) expect_error(newdata_design(fit, case[[1]]), case[[2]], fixed = TRUE)
    expect_error(newdata_design(fit, nd[c("fin", "age", "o", "site")], need_time = TRUE),
                 "needs the response (each row's time): it lacks the variables 'week', 'arrest'",
                 fixed = TRUE)
    # without the strata the linear predictor can still be formed
    got <- newdata_design(fit, nd[c("fin", "age", "o")], need_strata = FALSE)
    expect_identical(got$stratum, rep(NA_integer_, 4))
    expect_error(newdata_design(fit, transform(nd, site = "west"), need_strata = FALSE),
                 "has a stratum that the fit has not seen: 'west'")
    got <- newdata_design(fit, transform(nd, site = "west"), new_strata = TRUE)
    expect_identical(got$strata, list(site = rep("west", 4)))
    # an offset argument made of data variables is evaluated in new data;
    # one given from outside cannot be
    outside <- d$o
    fit <- ph_fit(cbind(week, arrest) ~ age, data = d, offset = outside)
    expect_error(newdata_design(fit, nd), "'newdata' lacks the fit's 'offset'")
})

test_that("na.action decides the rows kept, on the values used", {
    d <- newdata_frame()
    fit <- ph_fit(cbind(week, arrest) ~ fin + age, data = d, strata = ~ site)
    nd <- d[1:5, ]
    nd$age[2] <- NA
    nd$site[4] <- NA
    nd$educ[5] <- NA     # not used by the fit
    passed <- newdata_design(fit, nd)
    expect_identical(nrow(passed$x), 5L)
    expect_true(is.na(passed$x[2, "age"]) && is.na(passed$stratum[4]))
    omitted <- newdata_design(fit, nd, na.action = stats::na.omit)
    expect_identical(omitted$row_names, c("1", "3", "5"))
    expect_identical(as.integer(omitted$na_action), c(2L, 4L))
})

test_that("the concordance of new rows works for formula fits", {
    d <- newdata_frame()
    fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio + offset(o), data = d,
                  strata = ~ race, weights = w)
    numbers <- function(ci) unlist(unclass(ci)[c("estimate", "se", "concordant", "discordant",
                                                  "tied", "comparable")])
    expect_identical(numbers(concordance_index(fit, d)), numbers(concordance_index(fit)))
    set.seed(3)
    shuffled <- d[sample(nrow(d)), ]
    expect_equal(numbers(concordance_index(fit, shuffled)), numbers(concordance_index(fit)),
                 tolerance = 1e-12)
    # new strata only group the new rows
    d$race <- factor(ifelse(d$race == "black", "b", "o"))
    expect_identical(concordance_index(fit, d)$n, 432L)
    expect_error(concordance_index(fit, d[setdiff(names(d), "week")]),
                 "needs the response (time and status): it lacks the variable 'week'",
                 fixed = TRUE)
})

test_that("predictions for rows of the data equal those of the fitted rows", {
    d <- newdata_frame()
    d$age[c(4, 30)] <- NA
    fit <- ph_fit(cbind(week, arrest) ~ fin + poly(prio, 2) + age + offset(o), data = d,
                  strata = ~ site, na.action = na.exclude, ties = "breslow")
    # (under Efron's method a fitted event of a tied group sees only its
    # share of the group's increment, so expected events differ there)
    rows <- c(12, 4, 200, 31)
    for (type in c("link", "expected_events")) {
        got <- predict(fit, d[rows, ], type = type)
        expect_equal(unname(got), predict(fit, type = type)[rows], tolerance = 1e-12,
                     label = type)
        expect_true(is.na(got[2]), label = type)
    }
    S <- predict(fit, d[rows, ], type = "survival", times = c(5, 20), na.action = na.omit)
    expect_identical(rownames(S), c("12", "200", "31"))
    expect_equal(unname(S), unname(predict(fit, type = "survival", times = c(5, 20))[rows[-2], ]),
                 tolerance = 1e-12)
})
