# The score test of proportional hazards (documented in man/ph_test.Rd):
# theta = 0 in the model whose coefficient j at time t is
# beta_j + theta_j g(t), one test per term and one for all of them.

ph_transforms <- c("km", "rank", "identity", "log")

ph_test <- function(fit, transform = "km", exact = TRUE) {
    if (!inherits(fit, "ph_fit")) stop("'fit' must be a \"ph_fit\" object", call. = FALSE)
    if (!is.character(transform) || length(transform) != 1L || is.na(transform) ||
        !(transform %in% ph_transforms))
        stop("'transform' must be one of ", paste0('"', ph_transforms, '"', collapse = ", "),
             call. = FALSE)
    if (!is.logical(exact) || length(exact) != 1L || is.na(exact))
        stop("'exact' must be TRUE or FALSE", call. = FALSE)
    d <- fit_prepared(fit)
    terms <- coefficient_terms(fit)
    r <- tryCatch(native_ph_test(d, match(transform, ph_transforms) - 1L, terms$code, exact,
                                 1e-9),
                  error = function(e)
                      stop(sub("^quillon_ph_test: ", "", conditionMessage(e)), call. = FALSE))
    p <- stats::pchisq(r$chisq, r$df, lower.tail = FALSE)
    p[r$df == 0L] <- NA_real_
    table <- data.frame(chisq = r$chisq, df = r$df, p = p,
                        row.names = make.unique(c(terms$labels, "GLOBAL")))
    structure(table, class = c("ph_test", "data.frame"), transform = transform, exact = exact,
              fit = fit, g = data.frame(time = r$times, g = r$g))
}

transform_label <- function(transform) {
    switch(transform, km = "1 - KM(t-)", rank = "rank of t", identity = "t", log = "log(t)")
}

print.ph_test <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    transform <- attr(x, "transform")
    exact <- attr(x, "exact")
    if (!is.null(transform) && !is.null(exact))
        cat(if (exact) "Score test" else "Approximate score test",
            " of proportional hazards, g(t) = ", transform_label(transform), "\n\n", sep = "")
    table <- data.frame(chisq = format(round(x$chisq, 2L), nsmall = 2L), df = x$df,
                        p = format.pval(x$p, digits = digits), row.names = row.names(x),
                        check.names = FALSE)
    print(table, right = TRUE)
    invisible(x)
}

# The scaled Schoenfeld residuals of each column against g(t) at the events,
# with a smoothing spline and a pointwise band of about level coverage. A
# scaled residual estimates the column's coefficient at its event time;
# under the model each has variance about D V_jj (D the events' weight),
# which with the smoother's leverages gives the band (on the wide side).
plot.ph_test <- function(x, which = NULL, df = 4, level = 0.95, band = TRUE, col = "grey40",
                         ask = NULL, ...) {
    fit <- attr(x, "fit")
    transform <- attr(x, "transform")
    if (is.null(fit) || is.null(transform) || is.null(attr(x, "g")))
        stop("'x' holds no fit to plot; use the whole result of ph_test()", call. = FALSE)
    if (!is.numeric(level) || length(level) != 1L || !(level > 0 && level < 1))
        stop("'level' must be a single number between 0 and 1", call. = FALSE)
    d <- fit_prepared(fit)
    residuals <- residuals(fit, type = "scaled_schoenfeld")
    columns <- colnames(residuals)
    if (is.null(which)) which <- seq_along(columns)
    if (is.character(which)) which <- match(which, columns)
    if (!is.numeric(which) || anyNA(which) || any(which < 1 | which > length(columns)))
        stop("'which' must name or number columns of the fit: ",
             paste(columns, collapse = ", "), call. = FALSE)
    # g at each event (in the residuals' row order), from the table of g at
    # the distinct event times that ph_test() kept.
    g_table <- attr(x, "g")
    g <- g_table$g[match(attr(residuals, "time"), g_table$time)]
    events <- seq_along(d$status)[d$status == 1L]
    w <- d$weights[events][order(d$order[events], method = "radix")]
    total <- sum(w)
    v <- vcov(fit, type = "model")[columns, columns, drop = FALSE]
    z <- stats::qnorm(1 - (1 - level) / 2)
    if (is.null(ask)) ask <- length(which) > prod(graphics::par("mfcol")) && grDevices::dev.interactive()
    if (ask) {
        old <- grDevices::devAskNewPage(TRUE)
        on.exit(grDevices::devAskNewPage(old))
    }
    smooths <- list()
    for (j in which) {
        y <- residuals[, j]
        graphics::plot(g, y, col = col, xlab = paste0("g(t) = ", transform_label(transform)),
                       ylab = paste0("coefficient of ", columns[j], " at t"), ...)
        graphics::abline(h = stats::coef(fit)[[columns[j]]], lty = 3L)
        smooth <- NULL
        if (length(unique(g)) >= 4L) {
            spline <- stats::smooth.spline(g, y, w = w, df = df)
            weight_u <- spline$w * total / sum(spline$w)
            se <- sqrt(total * v[j, j] * spline$lev / weight_u)
            smooth <- data.frame(g = spline$x, fit = spline$y, lower = spline$y - z * se,
                                 upper = spline$y + z * se)
            graphics::lines(smooth$g, smooth$fit, lwd = 2)
            if (band) {
                graphics::lines(smooth$g, smooth$lower, lty = 2L)
                graphics::lines(smooth$g, smooth$upper, lty = 2L)
            }
        }
        smooths[[columns[j]]] <- smooth
    }
    invisible(smooths)
}
