# Likelihood-ratio tests between fits: anova() of nested fits, anova() of
# one fit term by term, and drop1().

# anova(fit) adds the terms of the formula one at a time; anova(fit1,
# fit2, ...) compares the fits in the order given. The statistic of a row is
# twice the rise of the log partial likelihood from the row before, on as
# many degrees of freedom as coefficients were added.
anova.ph_fit <- function(object, ..., test = "Chisq") {
    if (!identical(test, "Chisq") && !identical(test, "LRT"))
        input_error("'test' must be \"Chisq\": the tests are likelihood-ratio tests")
    fits <- c(list(object), list(...))
    if (length(fits) == 1L) return(anova_terms(object))
    if (!all(vapply(fits, inherits, logical(1), "ph_fit")))
        input_error("anova() compares fits made by ph_fit(): every argument must be one")
    check_same_rows(fits)
    loglik <- vapply(fits, function(f) f$loglik[2L], numeric(1))
    df <- vapply(fits, function(f) as.integer(f$rank), integer(1))
    models <- vapply(fits, model_label, character(1))
    table <- lr_table(loglik, df, as.character(seq_along(fits)))
    structure(table, heading = c("Likelihood-ratio tests of proportional-hazards fits\n",
                                 paste0("Model ", seq_along(fits), ": ", models,
                                        collapse = "\n")),
              class = c("anova", "data.frame"))
}

# The table: the log partial likelihood of each model, and from the second
# row on the statistic 2 * (loglik - loglik of the row before), its degrees
# of freedom (the change in the number of estimated coefficients, negative
# when a model has fewer than the one before) and its p-value.
lr_table <- function(loglik, df, labels) {
    k <- length(loglik)
    chisq <- c(NA_real_, 2 * diff(loglik))
    change <- c(NA_integer_, diff(df))
    p <- rep(NA_real_, k)
    tested <- !is.na(change) & change != 0L
    p[tested] <- stats::pchisq(abs(chisq[tested]), abs(change[tested]), lower.tail = FALSE)
    data.frame(loglik = loglik, Chisq = chisq, Df = change, `Pr(>|Chi|)` = p,
               check.names = FALSE, row.names = labels)
}

model_label <- function(fit) {
    if (!is.null(fit$formula)) return(deparse1(fit$formula, collapse = " "))
    if (!length(fit$coefficients)) return("no covariates")
    paste("x:", paste(names(fit$coefficients), collapse = ", "))
}

# Likelihoods of fits are comparable only on the same rows (the same times,
# status and weights, in the same order), with the same strata and the same
# tie method.
check_same_rows <- function(fits) {
    first <- fits[[1L]]
    for (j in seq_along(fits)[-1L]) {
        fit <- fits[[j]]
        if (fit$n != first$n || !identical(fit$y, first$y) ||
            !identical(weights(fit), weights(first)) || !identical(fit$dropped, first$dropped))
            input_error("the fits were made on different rows (model 1 has ", first$n,
                        ", model ", j, " has ", fit$n, " rows used): their likelihoods cannot ",
                        "be compared; fit them to the same rows (see 'subset' and na.action)")
        if (!identical(fit$strata_levels, first$strata_levels) ||
            !identical(row_strata(fit), row_strata(first)))
            input_error("the fits have different strata (model 1 and model ", j, "): their ",
                        "likelihoods cannot be compared")
        if (!identical(fit$ties, first$ties))
            input_error("the fits handle ties differently (model 1: ", first$ties, ", model ", j,
                        ": ", fit$ties, "): their likelihoods cannot be compared")
    }
    invisible()
}

# The stratum of each row used, in the caller's order.
row_strata <- function(fit) {
    P <- fit$prepared
    out <- integer(length(P$stratum))
    out[P$order] <- P$stratum
    out
}

# The data of a formula fit again, from its model frame: what refits of
# some of its terms start from.
fit_inputs <- function(fit, what) {
    require_formula_fit(fit, what)
    frame_inputs(fit_frame(fit), fit$contrasts)
}

# The fit of the same rows with some columns of the design only, from 0,
# with the fit's settings.
refit_columns <- function(fit, inputs, columns) {
    settings <- list(max_iter = fit$max_iter, conv_tol = fit$conv_tol,
                     pivot_tol = fit$pivot_tol)
    sub <- fit_design(inputs$time, inputs$status, inputs$covariates[, columns, drop = FALSE],
                      inputs$weights, inputs$offset, inputs$strata, fit$ties, NULL, settings,
                      NULL, response_labels(inputs), entry = inputs$entry)
    fit_warnings(sub)
    sub
}

# Sequential tests: the null model, then the terms of the formula added in
# their order.
anova_terms <- function(fit) {
    inputs <- fit_inputs(fit, "anova() of one fit")
    labels <- attr(fit$terms, "term.labels")
    assign <- attr(inputs$covariates, "assign")
    k <- length(labels)
    loglik <- numeric(k + 1L)
    df <- integer(k + 1L)
    for (j in seq_len(k) - 1L) {
        sub <- refit_columns(fit, inputs, assign <= j)
        loglik[j + 1L] <- sub$loglik[2L]
        df[j + 1L] <- sub$rank
    }
    loglik[k + 1L] <- fit$loglik[2L]
    df[k + 1L] <- fit$rank
    table <- lr_table(loglik, df, c("NULL", labels))
    structure(table, heading = c("Likelihood-ratio tests of the terms added in sequence\n",
                                 paste("Model:", model_label(fit))),
              class = c("anova", "data.frame"))
}

# Each term of 'scope' (by default every term that can go without breaking
# the marginality of an interaction) left out in turn. Columns: the number
# of coefficients lost, the log partial likelihood, AIC and, with test =
# "Chisq", the likelihood-ratio statistic and its p-value. 'scale' and
# 'trace' are accepted for step(), which passes them on.
drop1.ph_fit <- function(object, scope, scale = 0, test = c("none", "Chisq"), k = 2,
                         trace = FALSE, ...) {
    test <- tryCatch(match.arg(test), error = function(e)
        input_error("'test' must be \"none\" or \"Chisq\""))
    inputs <- fit_inputs(object, "drop1()")
    labels <- attr(object$terms, "term.labels")
    if (missing(scope)) {
        scope <- stats::drop.scope(object)
    } else {
        if (!is.character(scope))
            scope <- attr(stats::terms(stats::update.formula(object, scope)), "term.labels")
        unknown <- setdiff(scope, labels)
        if (length(unknown))
            input_error("'scope' holds terms that are not in the model: ",
                        paste(unknown, collapse = ", "))
    }
    assign <- attr(inputs$covariates, "assign")
    loglik <- object$loglik[2L]
    df <- object$rank
    for (term in scope) {
        sub <- refit_columns(object, inputs, assign != match(term, labels))
        loglik <- c(loglik, sub$loglik[2L])
        df <- c(df, sub$rank)
    }
    table <- data.frame(Df = c(NA, object$rank - df[-1L]), loglik = loglik,
                        AIC = -2 * loglik + k * df, row.names = c("<none>", scope))
    if (test == "Chisq") {
        lrt <- 2 * (loglik[1L] - loglik)
        p <- rep(NA_real_, length(lrt))
        tested <- !is.na(table$Df) & table$Df > 0
        p[tested] <- stats::pchisq(lrt[tested], table$Df[tested], lower.tail = FALSE)
        lrt[1L] <- NA_real_
        table$LRT <- lrt
        table$`Pr(>Chi)` <- p
    }
    structure(table, heading = c("Single term deletions\n", paste("Model:", model_label(object))),
              class = c("anova", "data.frame"))
}
