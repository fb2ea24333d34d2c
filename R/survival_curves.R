# Survival curves with confidence bands (documented in man/survival_curves.Rd)
# and the methods of their class, "ph_curves".
survival_curves <- function(fit, newdata, times = NULL, conf.level = 0.95) {
    P <- fit_prepared(fit)
    if (!is.numeric(conf.level) || length(conf.level) != 1L ||
        !(conf.level > 0 && conf.level < 1))
        input_error("'conf.level' must be a single number between 0 and 1")
    tab <- baseline_table(P)
    if (missing(newdata) || is.null(newdata)) {
        # One curve per stratum at the fitted rows' column means, with a
        # zero offset: the centred baseline of each stratum.
        n_strata <- length(fit$strata_levels)
        x <- matrix(tab$means, n_strata, length(tab$means), byrow = TRUE)
        offset <- rep(-P$offset_shift, n_strata)
        stratum <- seq_len(n_strata)
        labels <- rep("means", n_strata)
        na_action <- NULL
    } else {
        d <- newdata_design(fit, newdata)
        x <- sweep(sweep(d$x, 2L, P$center, "-"), 2L, P$scale, "/")
        dimnames(x) <- NULL
        offset <- d$offset - P$offset_shift
        stratum <- d$stratum
        labels <- if (is.null(d$row_names)) as.character(seq_len(nrow(x))) else d$row_names
    }
    if (is.null(times)) {
        times <- sort(unique(tab$time[tab$stratum %in% stratum]))
    } else {
        times <- sort(unique(check_times(times, P)))
    }
    check_cells(nrow(x), length(times))
    eta <- linear_predictor(x, offset, P)$fit
    z <- stats::qnorm((1 + conf.level) / 2)
    res <- curves(tab, P, x, eta, stratum, times, FALSE, NULL, 1L, TRUE, z)
    structure(list(time = times, surv = res$fit, std.err = res$se.fit, lower = res$lower,
                   upper = res$upper, curve = labels,
                   stratum = fit$strata_levels[stratum], n_strata = length(fit$strata_levels),
                   conf.level = conf.level, call = match.call()),
              class = "ph_curves")
}

# The label of each curve in legends and tables: the row's label, with its
# stratum when the fit has several.
curve_labels <- function(x) {
    if (x$n_strata > 1L) paste(x$curve, x$stratum, sep = ", ") else x$curve
}

print.ph_curves <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
    cat("Survival curves of a proportional-hazards fit: ", length(x$curve), " curve",
        if (length(x$curve) == 1L) "" else "s", " at ", length(x$time), " time",
        if (length(x$time) == 1L) "" else "s", ", ", format(100 * x$conf.level),
        "% bands\n\n", sep = "")
    med <- stats::median(x)
    print(med, digits = digits, row.names = FALSE)
    invisible(x)
}

as.data.frame.ph_curves <- function(x, row.names = NULL, optional = FALSE, ...) {
    m <- length(x$curve)
    n_times <- length(x$time)
    # Curve by curve, each in time order.
    long <- function(v) as.vector(t(v))
    data.frame(curve = rep(x$curve, each = n_times), stratum = rep(x$stratum, each = n_times),
               time = rep(x$time, times = m), survival = long(x$surv),
               std.err = long(x$std.err), lower = long(x$lower), upper = long(x$upper),
               row.names = row.names, stringsAsFactors = FALSE)
}

# The time at which each curve first falls to 1 - p or below, for each
# probability p, with limits from the bands (the lower band falls first):
# the smallest of the curve's times that qualifies, NA when none does.
quantile.ph_curves <- function(x, probs = c(0.25, 0.5, 0.75), ...) {
    if (!is.numeric(probs) || anyNA(probs) || any(probs <= 0 | probs >= 1))
        input_error("'probs' must be numbers between 0 and 1")
    first_time <- function(s, p) {
        below <- s <= 1 - p
        below[is.na(below)] <- FALSE
        # The first TRUE of each row; the added column catches rows without one.
        hit <- max.col(cbind(below, TRUE) + 0, ties.method = "first")
        out <- x$time[hit]
        out[hit > length(x$time)] <- NA_real_
        out[rowSums(is.na(s)) > 0L] <- NA_real_
        out
    }
    m <- length(x$curve)
    one <- function(p) {
        s <- matrix(x$surv, m)
        data.frame(curve = x$curve, stratum = x$stratum, probability = p,
                   quantile = first_time(s, p), lower = first_time(matrix(x$lower, m), p),
                   upper = first_time(matrix(x$upper, m), p), stringsAsFactors = FALSE)
    }
    do.call(rbind, lapply(probs, one))
}

median.ph_curves <- function(x, na.rm = FALSE, ...) {
    q <- stats::quantile(x, probs = 0.5)
    names(q)[names(q) == "quantile"] <- "median"
    q$probability <- NULL
    q
}
