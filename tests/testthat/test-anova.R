# Likelihood-ratio tests between fits: anova() of nested fits, anova() of
# one fit by term, drop1(), and the likelihood-based generics step() uses.

lr_p <- function(chisq, df) pchisq(chisq, df, lower.tail = FALSE)

test_that("anova() of nested fits: 2 x the loglik difference on the added coefficients", {
    small <- ph_fit(cbind(week, arrest) ~ fin, data = rossi, strata = ~ race)
    middle <- update(small, . ~ . + age + prio)
    large <- update(middle, . ~ . + wexp * mar)
    tab <- anova(small, middle, large)
    expect_s3_class(tab, "anova")
    expect_s3_class(tab, "data.frame")
    expect_identical(names(tab), c("loglik", "Chisq", "Df", "Pr(>|Chi|)"))
    expect_identical(rownames(tab), c("1", "2", "3"))
    ll <- c(small$loglik[2], middle$loglik[2], large$loglik[2])
    expect_identical(tab$loglik, ll)
    expect_identical(tab$Chisq, c(NA, 2 * (ll[2] - ll[1]), 2 * (ll[3] - ll[2])))
    expect_identical(tab$Df, c(NA, 2L, 3L))
    expect_identical(tab$`Pr(>|Chi|)`,
                     c(NA, lr_p(tab$Chisq[2], 2), lr_p(tab$Chisq[3], 3)))
    # the statistic of two fits is the deviance difference too
    expect_equal(tab$Chisq[2], deviance(small) - deviance(middle))
    heading <- attr(tab, "heading")
    expect_match(heading[2], "Model 2: cbind(week, arrest) ~ fin + age + prio", fixed = TRUE)
    expect_output(print(tab), "Pr\\(>\\|Chi\\|\\)")
    # the larger fit first: the signs turn, the p-value does not change
    back <- anova(middle, small)
    expect_identical(back$Df, c(NA, -2L))
    expect_identical(back$Chisq[2], -tab$Chisq[2])
    expect_identical(back$`Pr(>|Chi|)`[2], tab$`Pr(>|Chi|)`[2])
    # fits of the matrix interface compare as well, with formula fits too
    m <- ph_fit(rossi$week, rossi$arrest, rossi["fin"], strata = rossi$race)
    expect_identical(anova(m, middle)$Chisq, tab$Chisq[1:2])
    expect_match(attr(anova(m, middle), "heading")[2], "Model 1: x: finyes", fixed = TRUE)
})

test_that("anova() refuses fits on different rows, strata or ties", {
    d <- rossi
    d$age[5] <- NA
    fit <- ph_fit(cbind(week, arrest) ~ fin, data = d)
    cases <- list(
        list(ph_fit(cbind(week, arrest) ~ fin + age, data = d), "different rows"),
        list(ph_fit(cbind(week, arrest) ~ fin, data = d, subset = -5), "different rows"),
        list(ph_fit(cbind(week, arrest) ~ fin, data = d, weights = rep(2, 432)),
             "different rows"),
        list(ph_fit(cbind(week, arrest) ~ fin + prio, data = d, strata = ~ race),
             "different strata"),
        list(ph_fit(cbind(week, arrest) ~ fin + prio, data = d, ties = "breslow"),
             "handle ties differently"),
        list(lm(week ~ fin, data = d), "every argument must be one")
    )
    for (case in cases) expect_error(anova(fit, case[[1]]), case[[2]], fixed = TRUE)
    # rows dropped for missing values that both fits drop are the same rows
    same <- ph_fit(cbind(week, arrest) ~ fin + prio, data = d, subset = !is.na(age))
    expect_error(anova(fit, same), "different rows")
    expect_identical(anova(ph_fit(cbind(week, arrest) ~ fin, data = d, subset = !is.na(age)),
                           same)$Df, c(NA, 1L))
    expect_error(anova(fit, test = "F"), "'test' must be \"Chisq\"")
})

test_that("anova() of one fit tests the terms added in sequence", {
    fit <- ph_fit(cbind(week, arrest) ~ fin + poly(age, 2) + race:prio, data = rossi,
                  strata = ~ educ, ties = "breslow")
    tab <- anova(fit)
    expect_identical(rownames(tab), c("NULL", "fin", "poly(age, 2)", "race:prio"))
    # each row is the fit of the terms so far, made by hand
    steps <- list(cbind(week, arrest) ~ 1, cbind(week, arrest) ~ fin,
                  cbind(week, arrest) ~ fin + poly(age, 2))
    by_hand <- lapply(steps, function(f) ph_fit(f, data = rossi, strata = ~ educ,
                                                ties = "breslow"))
    ll <- c(vapply(by_hand, function(f) f$loglik[2], 0), fit$loglik[2])
    expect_identical(tab$loglik, ll)
    expect_identical(tab$Df, c(NA, 1L, 2L, 2L))
    expect_identical(tab$Chisq, c(NA, 2 * diff(ll)))
    expect_identical(tab$`Pr(>|Chi|)`[-1], lr_p(2 * diff(ll), c(1, 2, 2)))
    # the null model's likelihood is the likelihood at zero
    expect_identical(tab$loglik[1], fit$loglik[1])
    # an aliased term adds nothing and gets no p-value
    d <- rossi
    d$age2 <- 2 * d$age
    aliased <- suppressWarnings(ph_fit(cbind(week, arrest) ~ age + age2 + prio, data = d))
    tab <- suppressWarnings(anova(aliased))
    expect_identical(tab$Df, c(NA, 1L, 0L, 1L))
    expect_true(is.na(tab$`Pr(>|Chi|)`[3]))
})

test_that("drop1() leaves out each term in turn, keeping interactions marginal", {
    fit <- ph_fit(cbind(week, arrest) ~ fin * age + prio + race, data = rossi,
                  weights = rep(c(1, 2), 216), strata = ~ mar)
    tab <- drop1(fit, test = "Chisq")
    expect_s3_class(tab, "anova")
    # fin and age stay while fin:age is in the model
    expect_identical(rownames(tab), c("<none>", "prio", "race", "fin:age"))
    expect_identical(names(tab), c("Df", "loglik", "AIC", "LRT", "Pr(>Chi)"))
    for (term in c("prio", "race", "fin:age")) {
        without <- update(fit, as.formula(paste(". ~ . -", term)))
        expect_identical(tab[term, "loglik"], without$loglik[2], label = term)
        expect_identical(tab[term, "Df"], 1L, label = term)
        expect_identical(tab[term, "LRT"], 2 * (fit$loglik[2] - without$loglik[2]), label = term)
        expect_identical(tab[term, "AIC"], AIC(without), label = term)
        expect_identical(tab[term, "Pr(>Chi)"], lr_p(tab[term, "LRT"], 1), label = term)
    }
    expect_identical(tab["<none>", "AIC"], AIC(fit))
    expect_identical(names(drop1(fit)), c("Df", "loglik", "AIC"))
    expect_identical(rownames(drop1(fit, ~ prio + fin:age)), c("<none>", "prio", "fin:age"))
    expect_identical(rownames(drop1(fit, "race")), c("<none>", "race"))
    expect_error(drop1(fit, "educ"), "'scope' holds terms that are not in the model: educ")
    expect_error(drop1(fit, test = "F"), "'test' must be")
})

test_that("logLik, AIC, BIC, nobs and extractAIC of a formula fit; step() drops a term", {
    fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
    ll <- logLik(fit)
    expect_identical(as.numeric(ll), fit$loglik[2])
    expect_identical(attr(ll, "df"), 3L)
    expect_identical(nobs(fit), 432L)
    expect_equal(AIC(fit), -2 * fit$loglik[2] + 6)
    expect_equal(BIC(fit), -2 * fit$loglik[2] + 3 * log(432))
    expect_identical(extractAIC(fit), c(edf = 3, AIC = AIC(fit)))
    expect_identical(deviance(fit), -2 * fit$loglik[2])
    # a covariate unrelated to the times, drawn once with a fixed seed
    d <- rossi
    set.seed(7)
    d$noise <- rnorm(nrow(d))
    chosen <- step(ph_fit(cbind(week, arrest) ~ fin + age + prio + noise, data = d),
                   trace = 0)
    expect_s3_class(chosen, "ph_fit")
    expect_false("noise" %in% attr(terms(chosen), "term.labels"))
    expect_lt(AIC(chosen), AIC(ph_fit(cbind(week, arrest) ~ fin + age + prio + noise,
                                      data = d)))
})
