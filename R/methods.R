# Methods for the generics that R users apply to a fitted model.

coef.ph_fit <- function(object, ...) {
    object$coefficients
}

# complete = TRUE keeps the rows and columns of coefficients that could not
# be estimated (as NA), as vcov() does for lm fits; complete = FALSE leaves
# them out. type = "robust" gives the robust (sandwich) variance: the one kept in a robust
# fit, or for any other fit one computed now with the fit's clusters (each
# row its own cluster when it has none).
vcov.ph_fit <- function(object, complete = TRUE,
                        type = if (isTRUE(object$robust)) "robust" else "model", ...) {
    if (!is.character(type) || length(type) != 1L || !(type %in% c("model", "robust")))
        stop("'type' must be \"model\" or \"robust\"", call. = FALSE)
    v <- if (type == "model") object$var
         else if (!is.null(object$robust_var)) object$robust_var
         else robust_variance(object)
    if (complete) return(v)
    ok <- !is.na(object$coefficients)
    v[ok, ok, drop = FALSE]
}

logLik.ph_fit <- function(object, ...) {
    structure(object$loglik[2L], df = object$rank, nobs = object$n, class = "logLik")
}

nobs.ph_fit <- function(object, ...) {
    object$n
}

# A partial likelihood leaves no residual degrees of freedom, and its tests
# are asymptotic: Inf tells the tools that choose between t and normal
# reference distributions from df.residual() (as lmtest's coeftest() and
# emmeans do) to use the normal one, which is what summary() uses.
df.residual.ph_fit <- function(object, ...) {
    Inf
}

# Wald intervals for the coefficients, with the column names that
# confint() uses everywhere ("2.5 %", "97.5 %"). Coefficients are found by
# position: 'parm' given by name is matched to a position first. Intervals
# from the robust variance carry the attribute variance = "robust", which
# printing shows, so that they are not taken for model-based ones.
confint.ph_fit <- function(object, parm, level = 0.95,
                           type = if (isTRUE(object$robust)) "robust" else "model", ...) {
    if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
        stop("'level' must be a single number between 0 and 1", call. = FALSE)
    b <- coef(object)
    at <- seq_along(b)
    if (!missing(parm)) {
        if (is.character(parm)) {
            at <- match(parm, names(b))
            if (anyNA(at))
                stop("'parm' names no coefficient: ", paste(parm[is.na(at)], collapse = ", "),
                     call. = FALSE)
        } else {
            at <- at[parm]
            if (anyNA(at)) stop("'parm' is out of range", call. = FALSE)
        }
    }
    se <- sqrt(diag(vcov(object, type = type)))[at]
    a <- (1 - level) / 2
    probs <- c(a, 1 - a)
    z <- stats::qnorm(probs)
    ci <- array(NA_real_, dim = c(length(at), 2L),
                dimnames = list(names(b)[at], format_percent(probs)))
    ci[] <- unname(b[at]) + se %o% z
    if (type == "robust") attr(ci, "variance") <- "robust"
    ci
}

# "(3 observations deleted due to missingness)", as lm's summary says it.
print_na_action <- function(na_action) {
    if (length(na_action)) cat("  (", stats::naprint(na_action), ")\n", sep = "")
}

format_percent <- function(probs) {
    paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3), "%")
}

# The coefficient table: coef, exp(coef), se(coef), z and its p-value; for a
# robust fit also the robust standard error, from which z then comes.
coefficient_table <- function(object) {
    b <- coef(object)
    se <- sqrt(diag(vcov(object, type = "model")))
    if (!isTRUE(object$robust)) {
        z <- b / se
        return(cbind(coef = b, `exp(coef)` = exp(b), `se(coef)` = se, z = z,
                     `Pr(>|z|)` = 2 * stats::pnorm(-abs(z))))
    }
    robust_se <- sqrt(diag(vcov(object, type = "robust")))
    z <- b / robust_se
    cbind(coef = b, `exp(coef)` = exp(b), `se(coef)` = se, `robust se` = robust_se, z = z,
          `Pr(>|z|)` = 2 * stats::pnorm(-abs(z)))
}

# One line saying which standard errors a table uses, for a robust fit.
robust_note <- function(object) {
    if (!isTRUE(object$robust)) return(character())
    clusters <- if (is.null(object$prepared$cluster)) "each row its own cluster"
                else paste(object$n_clusters, "clusters")
    sprintf("Robust (sandwich) standard errors, %s; z, p and intervals use them.", clusters)
}

print.ph_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    cat("Call:\n")
    print(x$call)
    cat("\n")
    if (length(x$coefficients)) {
        stats::printCoefmat(coefficient_table(x), digits = digits, P.values = TRUE,
                            has.Pvalue = TRUE, signif.stars = FALSE, na.print = "NA")
    } else {
        cat("Null model: no covariates\n")
    }
    lr <- x$tests["likelihood ratio", ]
    cat("\nLikelihood ratio test = ", format(lr[["statistic"]], digits = digits),
        " on ", lr[["df"]], " df, p = ", format.pval(lr[["p"]], digits = digits), "\n", sep = "")
    cat("n = ", x$n, ", number of events = ", x$nevent, "\n", sep = "")
    print_na_action(x$na.action)
    if (length(robust_note(x))) cat(robust_note(x), "\n", sep = "")
    if (!x$converged && x$max_iter > 0L) cat("The fit did not converge.\n")
    invisible(x)
}

summary.ph_fit <- function(object, conf.level = 0.95, ...) {
    if (!is.numeric(conf.level) || length(conf.level) != 1L ||
        !(conf.level > 0 && conf.level < 1))
        stop("'conf.level' must be a single number between 0 and 1", call. = FALSE)
    coefficients <- coefficient_table(object)
    ci <- exp(confint(object, level = conf.level))
    level_label <- format(conf.level)
    conf_int <- cbind(exp(coefficients[, "coef"]), exp(-coefficients[, "coef"]),
                      ci[, 1L], ci[, 2L])
    dimnames(conf_int) <- list(rownames(coefficients),
                               c("exp(coef)", "exp(-coef)", paste0("lower ", level_label),
                                 paste0("upper ", level_label)))
    tests <- object$tests
    if (isTRUE(object$robust)) tests <- rbind(tests, `robust Wald` = robust_wald(object))
    structure(list(call = object$call, coefficients = coefficients, conf.int = conf_int,
                   tests = tests, robust = robust_note(object), loglik = object$loglik, n = object$n,
                   nevent = object$nevent, n_strata = object$n_strata, ties = object$ties,
                   iter = object$iter, converged = object$converged,
                   max_iter = object$max_iter, conf.level = conf.level,
                   na.action = object$na.action),
              class = "summary.ph_fit")
}

print.summary.ph_fit <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    cat("Call:\n")
    print(x$call)
    cat("\n  n = ", x$n, ", number of events = ", x$nevent, ", strata = ", x$n_strata,
        ", ties: ", x$ties, "\n", sep = "")
    print_na_action(x$na.action)
    cat("\n")
    if (nrow(x$coefficients)) {
        stats::printCoefmat(x$coefficients, digits = digits, P.values = TRUE,
                            has.Pvalue = TRUE, signif.stars = FALSE, na.print = "NA")
        cat("\n")
        print(x$conf.int, digits = digits, na.print = "NA")
        if (length(x$robust)) cat("\n", x$robust, "\n", sep = "")
        cat("\n")
    } else {
        cat("Null model: no covariates\n\n")
    }
    cat("Log partial likelihood: start ", format(x$loglik[1L], digits = digits + 3L),
        ", end ", format(x$loglik[2L], digits = digits + 3L), "\n", sep = "")
    tests <- x$tests
    for (k in seq_len(nrow(tests))) {
        name <- rownames(tests)[k]
        name <- paste0(toupper(substring(name, 1L, 1L)), substring(name, 2L))
        label <- formatC(paste0(name, " test"), width = -22L)
        cat(label, "= ", format(round(tests[k, "statistic"], 2L), nsmall = 2L),
            " on ", tests[k, "df"], " df,   p = ",
            format.pval(tests[k, "p"], digits = digits), "\n", sep = "")
    }
    if (x$converged) {
        cat("Converged in ", x$iter, " iteration", if (x$iter == 1L) "" else "s", "\n",
            sep = "")
    } else if (x$max_iter > 0L) {
        cat("Did not converge within ", x$max_iter, " iterations\n", sep = "")
    } else {
        cat("No iterations were run (max_iter = 0)\n")
    }
    invisible(x)
}

# The Wald test of coefficients = init with the robust variance.
robust_wald <- function(object) {
    df <- object$rank
    ok <- !object$aliased
    stat <- if (df > 0L) {
        delta <- object$coefficients[ok] - object$init[ok]
        info <- tryCatch(solve(vcov(object, complete = FALSE, type = "robust")),
                         error = function(e) NULL)
        if (is.null(info)) NA_real_ else drop(crossprod(delta, info %*% delta))
    } else 0
    p <- if (df > 0L) stats::pchisq(stat, df, lower.tail = FALSE) else NA_real_
    c(statistic = stat, df = df, p = p)
}
