# Monotone likelihood: the partial likelihood that rises for ever along a
# coefficient, whose maximum is therefore at infinity.
#
# Along a direction v of the linear predictor (here one column of the
# design), each event i adds -log(sum over its risk set R_i of
# exp(eta_k - eta_i)) to the log partial likelihood, and under Efron's
# method the same with some of the tied events' terms scaled down. If every
# event's v is the largest in its risk set, then moving the coefficient up
# makes no exponent larger, and makes some smaller when a row at risk has a
# smaller v: the log partial likelihood then rises strictly, from every
# point, and stays bounded. If instead some row at risk has a larger v than
# an event, that event's term falls without bound, so the likelihood has a
# finite maximum in that direction. The rule is thus exact, and a property
# of the data alone: it holds for a column, with one sign, exactly when its
# coefficient's estimate is infinite whatever the others are. Rows of
# weight 0 add nothing and are left out. Under strata a risk set is that of
# the event's own stratum; with entry times it holds the rows whose interval
# (entry, time] contains the event's time.
#
# The rule is checked on the data as cf6 read them (prepared: fit order,
# 'x' the standardized design), which orders each column as the caller's
# design does.

# For each column 'columns' of x, +1 or -1 when the likelihood rises for
# ever as its coefficient goes to +Inf or -Inf, and 0 otherwise. 'seen' is
# the first test when it was made already (see below).
rising_directions <- function(prepared, x, columns, seen = NULL) {
    p <- length(columns)
    out <- integer(p)
    if (p == 0L) return(out)
    # A cheap necessary condition first: an event's next row in fit order,
    # when it is in the same stratum and of weight > 0, is at risk at the
    # event's time, so its value can be no larger (no smaller for -Inf).
    # Real data fail it within their first few events (the native pass stops
    # there); only columns that pass are checked in full.
    # seen[1, j]: a row follows an event with a larger value; seen[2, j]:
    # with a smaller one.
    if (is.null(seen))
        seen <- .Call("quillon_event_neighbours", x, as.integer(columns), prepared$time,
                      prepared$status, prepared$weights, prepared$stratum_end, prepared$entry,
                      PACKAGE = "quillon")
    if (all(seen)) return(out)
    weighted <- prepared$weights > 0
    event <- prepared$status == 1L & weighted
    rises <- if (is.null(prepared$entry)) rises_along else rises_along_intervals
    for (j in which(!(seen[1L, ] & seen[2L, ]))) {
        col <- columns[j]
        up <- !seen[1L, j] && rises(x[, col], prepared, event, weighted)
        down <- !up && !seen[2L, j] && rises(-x[, col], prepared, event, weighted)
        out[j] <- if (up) 1L else if (down) -1L else 0L
    }
    out
}

# The full check for the direction +v: every event's value is the largest
# among the rows at risk at its time (those of its stratum from its tied
# group on), and some event's risk set holds a smaller value.
rises_along <- function(v, prepared, event, weighted) {
    n <- length(v)
    ends <- which(prepared$stratum_end == 1L)
    starts <- c(1L, ends[-length(ends)] + 1L)
    # the first row of each tied group: the risk set of its events begins there
    first <- c(TRUE, prepared$time[-1L] != prepared$time[-n] | prepared$stratum_end[-n] == 1L)
    group_start <- cummax(ifelse(first, seq_len(n), 0L))
    high <- ifelse(weighted, v, -Inf)
    low <- ifelse(weighted, v, Inf)
    largest <- numeric(n)
    smallest <- numeric(n)
    for (s in seq_along(ends)) {
        rows <- starts[s]:ends[s]
        largest[rows] <- rev(cummax(rev(high[rows])))
        smallest[rows] <- rev(cummin(rev(low[rows])))
    }
    at <- group_start[event]
    all(v[event] >= largest[at]) && any(smallest[at] < v[event])
}

# The same check for counting-process data, seen from the rows: row k is at
# risk at the events of its stratum with entry[k] < time <= time[k], a run
# of the events in fit order (its window). The direction +v rises for ever
# when, for every row of weight > 0, the smallest value of v over the
# events of weight > 0 in its window is at least its own, and for some row
# the largest is above its own. The windows' smallest and largest values
# come from a sparse table of the events' values (range_extremes()).
rises_along_intervals <- function(v, prepared, event, weighted) {
    rows <- which(weighted)
    w <- event_windows(prepared, event)
    open <- rows[w$first[rows] <= w$last[rows]]
    if (!length(open)) return(FALSE)
    ends <- range_extremes(v[event], w$first[open], w$last[open])
    all(ends$min >= v[open]) && any(ends$max > v[open])
}

# The window of each row among the events (the rows where 'event' holds,
# in fit order, which is by stratum, then time): first..last are the events
# of the row's stratum with entry < time <= the row's time (first > last
# when there are none). Times are replaced by their ranks among all the
# times and entries, so that (stratum, rank) is one exact number that
# sorts as the fit's order does.
event_windows <- function(prepared, event) {
    values <- sort(unique(c(prepared$time, prepared$entry)))
    base <- (prepared$stratum - 1) * (length(values) + 1)
    stop_key <- base + match(prepared$time, values)
    entry_key <- base + match(prepared$entry, values)
    event_key <- stop_key[event]
    list(first = findInterval(entry_key, event_key) + 1L,
         last = findInterval(stop_key, event_key))
}

# The smallest and largest of values[first[i]..last[i]] for each i (first
# <= last): a sparse table built one level at a time, level L holding the
# extremes of the runs of 2^L values from each position, and each range
# read from the level of the largest power of two within its length, as
# two runs that cover it. O((length(values) + length(first)) log n).
range_extremes <- function(values, first, last) {
    len <- last - first + 1L
    level <- floor(log2(len))
    level <- level + (2^(level + 1) <= len) - (2^level > len)
    lo <- hi <- values
    out_min <- out_max <- numeric(length(first))
    for (L in 0:max(level)) {
        if (L > 0L) {
            m <- length(lo) - 2^(L - 1)
            lo <- pmin(lo[seq_len(m)], lo[seq_len(m) + 2^(L - 1)])
            hi <- pmax(hi[seq_len(m)], hi[seq_len(m) + 2^(L - 1)])
        }
        at <- which(level == L)
        if (!length(at)) next
        second <- last[at] - 2^L + 1
        out_min[at] <- pmin(lo[first[at]], lo[second])
        out_max[at] <- pmax(hi[first[at]], hi[second])
    }
    list(min = out_min, max = out_max)
}

# The likelihood can also rise for ever along a combination of columns (one
# column's coefficient going up while another's goes down), which no single
# column shows. The log partial likelihood is concave, so along any
# direction from the returned coefficients it either rises without end or
# turns down for good once past its maximum. The fit's own next Newton step
# points along such a ridge, and is nil at a true maximum; when it would
# still move some linear predictor by more than 0.1, the likelihood is
# evaluated (by one call of cf6 that runs no iteration) after moving on
# along the step until the largest change of a linear predictor is 30. A
# finite maximum that far out would mean hazard ratios of e^30 within the
# data; a likelihood that has not fallen by then keeps rising. The columns
# named are those that carry at least a tenth of the step.
#
# Returns, for each fitted column, whether its coefficient is probably
# infinite along a combination; columns in 'settled' (already known to be
# infinite along their own column, or with vanished information) are left
# out of the step.
rising_combination <- function(sorted, std, run, settings, settled) {
    kept <- run$kept
    k <- length(kept)
    out <- logical(k)
    if (k < 2L) return(out)
    raw <- run$raw
    b <- raw$coef[seq_len(k)]
    step <- drop(matrix(raw$imat, k, k) %*% raw$u)
    step[settled] <- 0
    if (!all(is.finite(step)) || !any(step != 0)) return(out)
    full <- numeric(ncol(std$x))
    full[kept] <- step
    moved <- max(abs(std$x %*% full))
    if (!is.finite(moved) || moved <= 0.1) return(out)
    further <- b + step * (30 / moved)
    init <- numeric(ncol(std$x))
    init[kept] <- further
    there <- cf6_standardized(sorted, std, kept, init, settings, max_iter = 0L)
    if (isTRUE(there$loglik[1L] >= raw$loglik[2L])) out <- abs(step) >= 0.1 * max(abs(step))
    out
}
