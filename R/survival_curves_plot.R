# Step curves of a "ph_curves" object, each with its band, in base graphics.
plot.ph_curves <- function(x, conf.int = TRUE, col = NULL, lty = 1, lwd = 1.5,
                           xlab = "Time", ylab = "Survival probability", main = NULL,
                           xlim = NULL, ylim = c(0, 1), legend = "bottomleft", ...) {
    m <- length(x$curve)
    surv <- matrix(x$surv, m)
    shown <- if (length(x$time)) which(!is.na(surv[, 1L])) else seq_len(m)
    if (!length(shown)) input_error("there is no curve to plot: every row has missing values")
    if (is.null(col)) col <- if (m == 1L) "black" else grDevices::hcl.colors(m, "Dark 3")
    col <- rep_len(col, m)
    lty <- rep_len(lty, m)
    # Every curve starts at 1 at the time origin (0, or the earliest time
    # when the fit's times go below 0).
    origin <- min(0, x$time)
    grid <- c(origin, x$time)
    if (is.null(xlim)) xlim <- range(grid)
    graphics::plot(NA, xlim = xlim, ylim = ylim, xlab = xlab, ylab = ylab, main = main, ...)
    lower <- matrix(x$lower, m)
    upper <- matrix(x$upper, m)
    for (i in shown) {
        if (conf.int) {
            lo <- step_path(grid, c(1, lower[i, ]))
            hi <- step_path(grid, c(1, upper[i, ]))
            graphics::polygon(c(hi$x, rev(lo$x)), c(hi$y, rev(lo$y)), border = NA,
                              col = grDevices::adjustcolor(col[i], alpha.f = 0.2))
        }
        path <- step_path(grid, c(1, surv[i, ]))
        graphics::lines(path$x, path$y, col = col[i], lty = lty[i], lwd = lwd)
    }
    if (!isFALSE(legend) && !is.null(legend) && length(shown) <= 20L)
        graphics::legend(legend, legend = curve_labels(x)[shown], col = col[shown],
                         lty = lty[shown], lwd = lwd, bty = "n")
    invisible(x)
}

# The corners of a right-continuous step function with value v[k] from
# t[k] to t[k + 1] (and v[L] at t[L]).
step_path <- function(t, v) {
    L <- length(t)
    if (L < 2L) return(list(x = t, y = v))
    list(x = c(t[1L], rep(t[-1L], each = 2L)), y = c(rep(v[-L], each = 2L), v[L]))
}
