# Forest plot of the hazard ratios: one row per coefficient, a point at
# exp(coef) and a line over its confidence interval, on a log axis with a
# reference line at 1. Aliased coefficients are left out. Interval ends that
# fall outside the axis (or are infinite) are drawn as arrows at its edge.
plot.ph_fit <- function(x, level = 0.95, main = "Hazard ratios", xlab = NULL,
                        xlim = NULL, pch = 15, col = "black", ...) {
    ci <- exp(confint(x, level = level))
    robust <- identical(attr(ci, "variance"), "robust")
    hr <- exp(coef(x))
    shown <- is.finite(hr) & hr > 0
    if (!any(shown)) stop("there is no finite hazard ratio to plot", call. = FALSE)
    hr <- hr[shown]
    ci <- ci[shown, , drop = FALSE]
    if (is.null(xlab))
        xlab <- sprintf("Hazard ratio (%s%% %sinterval, log scale)", format(100 * level),
                        if (robust) "robust " else "")
    if (is.null(xlim)) {
        ends <- c(hr, ci[is.finite(ci) & ci > 0], 1)
        xlim <- range(ends)
        # keep the axis readable when an interval is extremely wide
        xlim[1L] <- max(xlim[1L], min(hr, 1) / 1e3)
        xlim[2L] <- min(xlim[2L], max(hr, 1) * 1e3)
    }
    k <- length(hr)
    rows <- rev(seq_len(k))
    # The left margin holds the names, but never more than 40% of the
    # figure: longer names are cut short with a trailing "...".
    room <- 0.4 * graphics::par("fin")[1L]
    labels <- fitting_labels(names(hr), room)
    width <- max(graphics::strwidth(labels, units = "inches"), 0)
    # The labels end one line from the plot (axis()'s default); one more
    # line keeps their first letters inside the figure.
    lines <- width / graphics::par("csi") + 2
    old <- graphics::par(mar = c(5, max(4, lines), 4, 2) + 0.1)
    on.exit(graphics::par(old))
    graphics::plot(hr, rows, log = "x", xlim = xlim, ylim = c(0.5, k + 0.5), type = "n",
                   yaxt = "n", xlab = xlab, ylab = "", main = main, ...)
    graphics::axis(2L, at = rows, labels = labels, las = 1L, tick = FALSE)
    graphics::abline(v = 1, lty = 2L, col = "grey40")
    lower <- ci[, 1L]
    upper <- ci[, 2L]
    lower[!is.finite(lower) | lower <= 0] <- 0
    upper[!is.finite(upper)] <- Inf
    clipped_low <- lower < xlim[1L]
    clipped_high <- upper > xlim[2L]
    from <- pmax(lower, xlim[1L])
    to <- pmin(upper, xlim[2L])
    graphics::segments(from, rows, to, rows, col = col)
    if (any(clipped_low))
        graphics::arrows(to[clipped_low], rows[clipped_low], from[clipped_low],
                         rows[clipped_low], length = 0.08, col = col)
    if (any(clipped_high))
        graphics::arrows(from[clipped_high], rows[clipped_high], to[clipped_high],
                         rows[clipped_high], length = 0.08, col = col)
    graphics::points(hr, rows, pch = pch, col = col)
    invisible(cbind(`hazard ratio` = hr, ci))
}

# The labels, each cut to the longest prefix (with "...") that is at most
# 'room' inches wide on the current device.
fitting_labels <- function(labels, room) {
    fits <- function(text) graphics::strwidth(text, units = "inches") <= room
    for (i in seq_along(labels)) {
        if (fits(labels[i])) next
        chars <- nchar(labels[i])
        while (chars > 1L && !fits(paste0(substr(labels[i], 1L, chars), "..."))) chars <- chars - 1L
        labels[i] <- paste0(substr(labels[i], 1L, chars), "...")
    }
    labels
}
