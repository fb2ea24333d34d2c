# The formula interface: the same fit as the matrix interface on the same
# design, the design of model.matrix(), na.action, update(), the methods
# that look at the model, and wrong inputs.

# The bundled data with a few more columns: an offset, weights, an ordered
# factor, a character column and a second stratum variable.
formula_data <- function() {
    d <- rossi
    d$o <- d$prio / 7 - 0.5
    d$w <- (d$age %% 4) + 0.5
    d$level <- factor(d$educ, ordered = TRUE)
    d$kind <- c("a", "b", "c")[(seq_len(nrow(d)) %% 3) + 1]
    d$site <- rep(c("north", "south"), length.out = nrow(d))
    d
}

fit_numbers <- function(fit) list(coef = coef(fit), vcov = vcov(fit), loglik = fit$loglik)

# A matrix without its names and other attributes.
bare <- function(m) matrix(as.vector(m), nrow(m), ncol(m))

test_that("a formula fit equals the matrix fit of the same design bit for bit", {
    d <- formula_data()
    dx <- d[d$educ > 2, ]
    cases <- list(
        list(label = "factors, Efron",
             formula = ph_fit(cbind(week, arrest) ~ fin + age + race + prio, data = d),
             matrix = ph_fit(d$week, d$arrest, model.matrix(~ fin + age + race + prio, d)[, -1])),
        list(label = "strata formula, weights, Breslow",
             formula = ph_fit(cbind(week, arrest) ~ fin + age + prio, data = d,
                              strata = ~ race + site, weights = w, ties = "breslow"),
             matrix = ph_fit(d$week, d$arrest, model.matrix(~ fin + age + prio, d)[, -1],
                             strata = list(d$race, d$site), weights = d$w,
                             ties = "breslow")),
        list(label = "offset term and offset argument, strata column",
             formula = ph_fit(cbind(week, arrest) ~ fin + age + offset(educ / 10), data = d,
                              offset = o, strata = educ),
             matrix = ph_fit(d$week, d$arrest, model.matrix(~ fin + age, d)[, -1],
                             offset = d$o + d$educ / 10, strata = d$educ)),
        list(label = "subset, interaction, character and ordered factors",
             formula = ph_fit(cbind(week, arrest) ~ fin * age + kind + level, data = d,
                              subset = educ > 2, weights = w),
             matrix = ph_fit(dx$week, dx$arrest,
                             model.matrix(~ fin * age + kind + droplevels(level), dx)[, -1],
                             weights = dx$w)),
        list(label = "start values",
             formula = ph_fit(cbind(week, arrest) ~ fin + prio, data = d, init = c(-0.2, 0.05)),
             matrix = ph_fit(d$week, d$arrest, model.matrix(~ fin + prio, d)[, -1],
                             init = c(-0.2, 0.05)))
    )
    for (case in cases) {
        a <- fit_numbers(case$formula)
        b <- fit_numbers(case$matrix)
        expect_identical(unname(a$coef), unname(b$coef), label = case$label)
        expect_identical(unname(a$vcov), unname(b$vcov), label = case$label)
        expect_identical(a$loglik, b$loglik, label = case$label)
        expect_identical(case$formula$prepared, case$matrix$prepared, label = case$label)
        expect_identical(case$formula$strata_levels, case$matrix$strata_levels,
                         label = case$label)
    }
    # the subset case really has fewer rows and both tie methods were used
    expect_identical(cases[[4]]$formula$n, nrow(dx))
    expect_identical(cases[[2]]$formula$ties, "breslow")
})

test_that("a cluster goes through the model frame as the strata do", {
    d <- formula_data()
    d$educ[c(5, 60)] <- NA
    keep <- d[-c(5, 60), ]
    robust <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = d, cluster = ~ educ,
                     subset = age < 40)
    keep <- keep[keep$age < 40, ]
    by_matrix <- ph_fit(keep$week, keep$arrest, model.matrix(~ fin + age + prio, keep)[, -1],
                        cluster = keep$educ)
    expect_true(robust$robust)
    expect_identical(robust$n, nrow(keep))
    expect_identical(unname(vcov(robust)), unname(vcov(by_matrix)))
    expect_identical(robust$n_clusters, by_matrix$n_clusters)
    # a column name works as well as a formula; robust = FALSE keeps the model variance
    expect_identical(vcov(ph_fit(cbind(week, arrest) ~ fin + age + prio, data = d,
                                 cluster = educ, subset = age < 40)), vcov(robust))
    plain <- ph_fit(cbind(week, arrest) ~ fin + age, data = d, cluster = educ, robust = FALSE)
    expect_false(plain$robust)
    expect_identical(vcov(plain), plain$var)
    expect_error(ph_fit(cbind(week, arrest) ~ fin, data = d, cluster = ~ county),
                 "'cluster' names a variable that is not in 'data': county")
    expect_error(ph_fit(cbind(week, arrest) ~ fin, data = d, cluster = educ[-1]),
                 "'cluster' has length 431")
})

test_that("the generic reaches the right method however the arguments are given", {
    d <- formula_data()
    f <- cbind(week, arrest) ~ fin + age
    want <- fit_numbers(ph_fit(cbind(week, arrest) ~ fin + age, data = d))
    inside <- function(model, frame) ph_fit(model, frame)
    forms <- list(
        ph_fit(f, d),
        ph_fit(formula = f, data = d),
        ph_fit(data = d, formula = f),
        ph_fit(data = d, f),
        inside(f, d),
        ph_fit(d$week, d$arrest, d[c("fin", "age")]),
        ph_fit(x = d[c("fin", "age")], status = d$arrest, time = d$week),
        ph_fit(strata = NULL, x = d[c("fin", "age")], d$week, d$arrest)
    )
    for (k in seq_along(forms)) expect_identical(fit_numbers(forms[[k]]), want, label = k)
    # the call is kept as ph_fit(...), whichever method ran
    expect_identical(forms[[3]]$call[[1]], quote(ph_fit))
    expect_identical(forms[[6]]$call[[1]], quote(ph_fit))
    expect_identical(names(forms[[3]]$call)[2:3], c("formula", "data"))
})

test_that("the design is model.matrix() without its intercept", {
    d <- formula_data()
    designs <- list(
        ~ fin * age + race,
        ~ poly(age, 3) + prio,
        ~ splines::ns(age, df = 3) + fin:prio,
        ~ level + kind,
        ~ I(age^2) + log(prio + 1) + wexp * mar,
        ~ race + age - 1
    )
    for (rhs in designs) {
        label <- deparse(rhs)
        fit <- ph_fit(stats::update(rhs, cbind(week, arrest) ~ .), data = d)
        want <- stats::model.matrix(stats::update(rhs, ~ . + 1), d)
        assign <- attr(want, "assign")[-1]
        want <- want[, -1, drop = FALSE]
        got <- model.matrix(fit)
        expect_identical(bare(got), bare(want), label = label)
        expect_identical(colnames(got), colnames(want), label = label)
        expect_identical(names(coef(fit)), colnames(want), label = label)
        expect_identical(attr(got, "assign"), assign, label = label)
        expect_identical(fit$assign, assign, label = label)
        expect_identical(fit$term_labels, attr(terms(fit), "term.labels"), label = label)
        expect_identical(fit_numbers(fit),
                         fit_numbers(ph_fit(d$week, d$arrest, `colnames<-`(want, colnames(want)))),
                         label = label)
    }
})

test_that("ordered factors follow the contrasts options, and '- 1' changes nothing", {
    d <- formula_data()
    poly_coded <- ph_fit(cbind(week, arrest) ~ level, data = d)
    expect_identical(names(coef(poly_coded)), c("level.L", "level.Q", "level.C", "level^4"))
    old <- options(contrasts = c("contr.treatment", "contr.treatment"))
    on.exit(options(old))
    treatment <- ph_fit(cbind(week, arrest) ~ level, data = d)
    expect_identical(names(coef(treatment)), paste0("level", 3:6))
    # the same model, so the same likelihood, in other coordinates
    expect_equal(treatment$loglik, poly_coded$loglik, tolerance = 1e-12)
    # the matrix interface codes a data frame's ordered factor the same way
    expect_identical(fit_numbers(ph_fit(d$week, d$arrest, d["level"])),
                     fit_numbers(treatment))
    options(old)
    expect_identical(fit_numbers(ph_fit(cbind(week, arrest) ~ race + fin - 1, data = d)),
                     fit_numbers(ph_fit(cbind(week, arrest) ~ race + fin, data = d)))
})

test_that("na.exclude pads fitted() and weights() with NA where na.omit leaves rows out", {
    d <- formula_data()
    d$age[c(3, 50)] <- NA
    d$w[7] <- NA
    d$race[400] <- NA
    n <- nrow(d)
    dropped <- c(3L, 7L, 50L, 400L)
    omit <- ph_fit(cbind(week, arrest) ~ fin + age, data = d, weights = w, strata = ~ race)
    exclude <- ph_fit(cbind(week, arrest) ~ fin + age, data = d, weights = w, strata = ~ race,
                      na.action = na.exclude)
    expect_identical(fit_numbers(exclude), fit_numbers(omit))
    expect_identical(omit$n, n - 4L)
    expect_identical(omit$dropped, dropped)
    expect_s3_class(omit$na.action, "omit")
    expect_s3_class(exclude$na.action, "exclude")
    expect_length(fitted(omit), n - 4L)
    expect_length(fitted(exclude), n)
    expect_identical(which(is.na(fitted(exclude))), dropped)
    expect_identical(fitted(exclude)[-dropped], fitted(omit))
    expect_identical(which(is.na(weights(exclude))), dropped)
    expect_identical(weights(omit), d$w[-dropped])
    # the fit of the complete rows, through the matrix interface
    keep <- d[-dropped, ]
    expect_identical(fit_numbers(omit),
                     fit_numbers(ph_fit(keep$week, keep$arrest, keep[c("fin", "age")],
                                        weights = keep$w, strata = keep$race)))
    expect_output(print(omit), "4 observations deleted due to missingness")
    expect_output(print(summary(exclude)), "4 observations deleted due to missingness")
    expect_error(ph_fit(cbind(week, arrest) ~ fin + age, data = d, na.action = na.fail),
                 "missing values")
})

test_that("fitted() is x'beta + offset on the caller's scale, not centred", {
    d <- formula_data()
    d$age_days <- d$age * 365.25 + 1e4
    fit <- ph_fit(cbind(week, arrest) ~ fin + age_days + prio + offset(o), data = d,
                  strata = ~ race)
    expect_true(all(fit$center != 0) && any(fit$scale != 1))
    x <- model.matrix(fit)
    want <- drop(x %*% coef(fit)) + d$o
    expect_equal(fitted(fit), unname(want), tolerance = 1e-13)
    # the matrix interface gives the same
    m <- ph_fit(d$week, d$arrest, x, offset = d$o, strata = d$race)
    expect_identical(fitted(m), fitted(fit))
    expect_identical(weights(m), rep(1, nrow(d)))
})

test_that("update() adds and drops terms and changes arguments", {
    d <- formula_data()
    fit <- ph_fit(cbind(week, arrest) ~ fin + age, data = d, strata = ~ race)
    cases <- list(
        list(update(fit, . ~ . + prio),
             ph_fit(cbind(week, arrest) ~ fin + age + prio, data = d, strata = ~ race)),
        list(update(fit, . ~ . - age),
             ph_fit(cbind(week, arrest) ~ fin, data = d, strata = ~ race)),
        list(update(fit, ties = "breslow", strata = NULL),
             ph_fit(cbind(week, arrest) ~ fin + age, data = d, ties = "breslow")),
        list(update(fit, subset = educ != 3),
             ph_fit(cbind(week, arrest) ~ fin + age, data = d, strata = ~ race,
                    subset = educ != 3))
    )
    for (k in seq_along(cases)) {
        expect_identical(fit_numbers(cases[[k]][[1]]), fit_numbers(cases[[k]][[2]]), label = k)
        expect_identical(formula(cases[[k]][[1]]), formula(cases[[k]][[2]]), label = k)
    }
    expect_identical(names(coef(cases[[1]][[1]])), c("finyes", "age", "prio"))
    expect_identical(names(coef(cases[[2]][[1]])), "finyes")
    # update() of a matrix fit changes its arguments too
    m <- ph_fit(d$week, d$arrest, d[c("fin", "age")])
    expect_identical(fit_numbers(update(m, ties = "breslow")),
                     fit_numbers(ph_fit(d$week, d$arrest, d[c("fin", "age")], ties = "breslow")))
})

test_that("terms, formula, model.frame and model.matrix return what the fit used", {
    d <- formula_data()
    fit <- ph_fit(cbind(week, arrest) ~ fin + poly(age, 2), data = d, subset = prio < 10,
                  strata = ~ race, weights = w)
    frame <- model.frame(fit)
    expect_identical(nrow(frame), fit$n)
    expect_identical(frame, fit$model)
    expect_identical(terms(fit), attr(frame, "terms"))
    expect_identical(formula(fit), cbind(week, arrest) ~ fin + poly(age, 2),
                     ignore_formula_env = TRUE)
    expect_identical(bare(fit$y), bare(stats::model.response(frame)) * 1)
    expect_identical(colnames(fit$y), c("time", "status"))
    expect_identical(levels(frame[["(strata:race)"]]), levels(d$race))
    expect_identical(fit$xlevels, list(fin = c("no", "yes")))
    expect_identical(fit$contrasts, list(fin = "contr.treatment"))
    # kept without the frame, it is built again from the call: the same
    lean <- update(fit, model = FALSE)
    expect_null(lean$model)
    expect_identical(model.frame(lean), frame)
    expect_identical(model.matrix(lean), model.matrix(fit))
    expect_identical(fit_numbers(lean), fit_numbers(fit))
    # with other data, the frame of those data
    expect_identical(nrow(model.frame(fit, data = d[1:50, ])), sum(d$prio[1:50] < 10))
})

test_that("a matrix fit says that it has no formula", {
    d <- formula_data()
    m <- ph_fit(d$week, d$arrest, d[c("fin", "age")])
    for (f in list(terms, formula, model.frame, model.matrix))
        expect_error(f(m), "needs a fit made from a formula")
    expect_error(anova(m), "needs a fit made from a formula")
    expect_error(drop1(m), "needs a fit made from a formula")
})

test_that("wrong inputs are refused with an error that names the problem", {
    d <- formula_data()
    d$status_factor <- factor(d$arrest)
    d$status_text <- as.character(d$arrest)
    cases <- list(
        list(quote(ph_fit(week ~ fin, data = d)), "the response must be cbind(time, status)"),
        list(quote(ph_fit(week ~ fin, data = d)), "it has one column"),
        list(quote(ph_fit(cbind(week, week, arrest) ~ fin, data = d)),
             "the start of the response must be less than the stop of the response in every row (a row is at risk on (start, stop]); 432 rows are not"),
        list(quote(ph_fit(cbind(week, arrest, arrest, age) ~ fin, data = d)), "it has 4 columns"),
        list(quote(ph_fit(cbind(week, status_factor) ~ fin, data = d)),
             "status in the response cbind(time, status) must be 0/1 or logical, but status_factor is factor"),
        list(quote(ph_fit(cbind(week, status_text) ~ fin, data = d)), "status_text is character"),
        list(quote(ph_fit(cbind(fin, arrest) ~ age, data = d)), "time in the response"),
        list(quote(ph_fit(cbind(week, arrest + 1) ~ fin, data = d)),
             "the status of the response must be 0/1 or logical"),
        list(quote(ph_fit(fin ~ age, data = d)), "not factor"),
        list(quote(ph_fit(~ age, data = d)), "'formula' must be a formula with a response"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, strata = ~ county)),
             "'strata' names a variable that is not in 'data': county"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, strata = county)),
             "'strata' cannot be evaluated"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, strata = cbind ~ race)),
             "'strata' must be a one-sided formula"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, strata = d$race[-1])),
             "'strata' has length 431, but 'data' has 432 rows"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, strata = list(d$race, list(1)))),
             "'strata' must be a vector, a factor"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, weights = w[-1])),
             "variable lengths differ (found for 'weights')"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, weights = kind)),
             "'weights'"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, offset = o[1:3])),
             "variable lengths differ (found for 'offset')"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, weights = -w)),
             "'weights' must be finite and non-negative"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, subset = arrest == 0)),
             "no event is left in the rows that 'subset' kept"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, subset = week > 60)),
             "no row of the data is left to fit"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin + county, data = d)),
             "object 'county' not found"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = as.matrix(d[1:3]))),
             "'data' must be a data frame"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, wieghts = w)),
             "unused argument 'wieghts'"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, model = NA)),
             "'model' must be TRUE or FALSE"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, ties = "exact")),
             "'ties' must be one of"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d, init = 1:2)),
             "'init' must be a numeric vector of length 1"),
        list(quote(ph_fit(cbind(week, arrest) ~ I(fin == "yes") + I(age * Inf), data = d)),
             "the design must be finite"),
        list(quote(ph_fit(cbind(week, arrest) ~ fin, data = d[d$fin == "no", ])),
             "the design cannot be built from the formula"),
        list(quote(ph_fit(d$week, d$arrest, d["age"], data = d)), "'data' goes with a formula"),
        list(quote(ph_fit(d$week, d$arrest, d["age"], wieghts = 1)), "unused argument 'wieghts'"),
        list(quote(ph_fit()), "ph_fit() needs a model")
    )
    for (case in cases)
        expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, info = deparse1(case[[1]]))
    # a subset that keeps only censored rows after missing values went too
    d$age[d$arrest == 1][1] <- NA
    expect_error(ph_fit(cbind(week, arrest) ~ age, data = d, subset = arrest == 0 | is.na(age)),
                 "rows that 'subset' and 'na.action' kept")
})

test_that("the bundled data set equals the file read by read_rossi()", {
    expect_identical(rossi, read_rossi())
    expect_identical(quillon::rossi, read_rossi())
    expect_identical(dim(rossi), c(432L, 10L))
})
