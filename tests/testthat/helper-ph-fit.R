# Shared fixtures for the tests of ph_fit() and its methods.

# The bundled recidivism data in the file's own row order, with the seven
# covariates of the usual analysis as a double matrix of 0/1 dummies and
# numbers, named as ph_fit() names the columns it expands from read_rossi().
ph_rossi <- function() {
    rossi <- read_rossi()
    x <- cbind(finyes = rossi$fin == "yes", age = rossi$age,
               raceblack = rossi$race == "black", wexpyes = rossi$wexp == "yes",
               marmarried = rossi$mar == "married", paroyes = rossi$paro == "yes",
               prio = rossi$prio) * 1.0
    list(data = rossi, x = x, time = rossi$week, status = rossi$arrest,
         n = nrow(rossi))
}

# The parts of a fit that come from the native fitter and the tests built on
# them; the call differs between otherwise identical fits.
ph_numbers <- function(fit) {
    fit[c("coefficients", "var", "loglik", "score", "tests", "iter", "flag", "n",
          "nevent", "n_strata")]
}

# A small data set of 24 rows: tied event times, censored times tied with
# events, two covariates and a grouping into three strata (values drawn once
# with a fixed seed and written out).
ph_small <- function() {
    data.frame(time = c(3, 5, 18, 2, 15, 9, 9, 15, 3, 3, 7, 2, 8, 2, 1, 2, 15, 7, 10,
                        5, 4, 5, 1, 34),
               status = c(1, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1,
                          0, 0, 0, 1),
               a = c(2.3, -1.2, -0.7, -0.4, -1, -0.9, 0.7, -0.1, 0.2, 2.2, 0.4, 2.7,
                     2.3, 0.3, 1.9, 0.5, -0.9, -0.3, 0, 1, 0.8, 0.7, 1.3, -1.4),
               b = c(1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 0, 0,
                     0, 0, 1),
               group = rep(1:3, 8))
}

# The value of expr and the messages of the warnings it gave, muffled.
collect_warnings <- function(expr) {
    messages <- character()
    value <- withCallingHandlers(expr, warning = function(w) {
        messages <<- c(messages, conditionMessage(w))
        invokeRestart("muffleWarning")
    })
    list(value = value, warnings = messages)
}

# The rule for a coefficient that is probably infinite, written out as its
# definition: every event of positive weight has the largest value among
# the rows of positive weight at risk at its time (same stratum, time at
# least its own, and for counting-process data an entry before it), and
# some such risk set holds a smaller value. O(n^2) on a fit's prepared
# data; +1, -1 or 0 as in rising_directions().
rising_by_definition <- function(prep, v) {
    n <- length(v)
    stratum <- prep$stratum
    holds <- function(v) {
        strict <- FALSE
        for (i in seq_len(n)) {
            if (prep$status[i] != 1L || prep$weights[i] <= 0) next
            for (k in seq_len(n)) {
                if (stratum[k] != stratum[i] || prep$time[k] < prep$time[i] ||
                    prep$weights[k] <= 0) next
                if (!is.null(prep$entry) && prep$entry[k] >= prep$time[i]) next
                if (v[k] > v[i]) return(FALSE)
                if (v[k] < v[i]) strict <- TRUE
            }
        }
        strict
    }
    if (holds(v)) 1L else if (holds(-v)) -1L else 0L
}
