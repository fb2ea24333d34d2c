# The standardization of one design column, written out in R as its
# algorithm states it (src/fit/standardize_design.cpp): an oracle for the
# native pass, operation by operation, so that the two agree to the bit.
# Slow (a loop over the elements); for tests on a few thousand rows.
#
# Returns list(kind, center, scale, max_abs, x) with kind "spread",
# "constant", "not_finite" or "too_large".

# The exponent e of x = f * 2^e with f in [1/2, 1), for x > 0 (C's frexp).
frexp_exponent <- function(x) {
    e <- floor(log2(x)) + 1
    if (x / 2^e >= 1) e <- e + 1
    if (x / 2^e < 0.5) e <- e - 1
    e
}

# Neumaier's compensated addition of x into c(sum, compensation).
add_compensated <- function(acc, x) {
    t <- acc[1] + x
    acc[2] <- acc[2] + if (abs(acc[1]) >= abs(x)) (acc[1] - t) + x else (x - t) + acc[1]
    acc[1] <- t
    acc
}

# Sums over blocks of 512 rows in four lanes (row k of a block goes to lane
# k %% 4), each block's lanes added as (1 + 2) + (3 + 4). term(x) is what a
# row adds; 'pad' says whether a block's last rows are padded to four with
# 'origin' (as the one-pass sums do).
lane_sums <- function(v, term, compensated, pad = FALSE, origin = 0) {
    acc <- c(0, 0)
    for (start in seq(1L, length(v), by = 512L)) {
        rows <- v[start:min(length(v), start + 511L)]
        if (pad && length(rows) %% 4L) rows <- c(rows, rep(origin, 4L - length(rows) %% 4L))
        s <- c(0, 0, 0, 0)
        for (k in seq_along(rows)) {
            l <- (k - 1L) %% 4L + 1L
            s[l] <- s[l] + term(rows[k])
        }
        b <- (s[1] + s[2]) + (s[3] + s[4])
        acc <- if (compensated) add_compensated(acc, b) else c(acc[1] + b, 0)
    }
    acc[1] + acc[2]
}

# k with the standard deviation sqrt(squares / (n - 1)) * unit in
# [2^(k - 1/2), 2^(k + 1/2)), clamped to [-1022, 1023].
scale_exponent <- function(squares, n, unit) {
    e_unit <- frexp_exponent(unit)
    f_unit <- unit / 2^e_unit
    e <- frexp_exponent(f_unit * f_unit * (squares / (n - 1)))
    min(max(floor((e + 2 * e_unit) / 2), -1022), 1023)
}

standardize_column_oracle <- function(v) {
    n <- length(v)
    origin <- v[1]
    lows <- highs <- rep(origin, 4)
    padded <- v
    if (n %% 4L) padded <- c(v, rep(origin, 4L - n %% 4L))
    for (k in seq_along(padded)) {
        l <- (k - 1L) %% 4L + 1L
        x <- padded[k]
        lows[l] <- if (x < lows[l]) x else lows[l]
        highs[l] <- if (x > highs[l]) x else highs[l]
    }
    low <- lows[1]
    high <- highs[1]
    for (l in 2:4) {
        low <- if (lows[l] < low) lows[l] else low
        high <- if (highs[l] > high) highs[l] else high
    }
    deviations <- lane_sums(v, function(x) x - origin, TRUE, pad = TRUE, origin = origin)
    squares <- lane_sums(v, function(x) (x - origin) * (x - origin), FALSE, pad = TRUE,
                         origin = origin)
    if (!(is.finite(deviations) && is.finite(squares))) {
        if (!all(is.finite(v))) return(list(kind = "not_finite"))
        if (low == high) return(list(kind = "constant", center = origin, scale = 1, max_abs = 0,
                                     x = rep(0, n)))
        if (is.finite(deviations)) {
            center <- origin + deviations / n
        } else {
            down <- 2^-64
            scaled <- lane_sums(v, function(x) x * down - origin * down, TRUE)
            center <- (origin * down + scaled / n) * 2^64
        }
    } else {
        center <- origin + deviations / n
    }
    if (low == high) return(list(kind = "constant", center = origin, scale = 1, max_abs = 0,
                                 x = rep(0, n)))
    below <- low - center
    above <- high - center
    if (!is.finite(center) || !is.finite(below) || !is.finite(above))
        return(list(kind = "too_large", center = center))
    about_center <- squares - deviations * (deviations / n)
    if (is.finite(squares) && about_center > squares * 2^-20 && about_center > 2^-900) {
        k <- scale_exponent(about_center, n, 1)
    } else {
        largest <- if (above > -below) above else -below
        k <- scale_exponent(lane_sums(v, function(x) ((x - center) / largest)^2, FALSE), n,
                            largest)
    }
    inverse <- 2^-k
    list(kind = "spread", center = center, scale = 2^k,
         max_abs = max(abs(below * inverse), abs(above * inverse)),
         x = (v - center) * inverse)
}
