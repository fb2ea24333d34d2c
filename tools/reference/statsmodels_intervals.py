#!/usr/bin/python3
"""Reference values for fits of counting-process data, from an independent
implementation.

Fits two data sets made from the bundled recidivism data
(inst/extdata/rossi.csv) with statsmodels' PHReg(entry = ...), under
Breslow and under Efron ties, and writes the coefficients, their standard
errors and covariance and the final log partial likelihood, every number
with %.17g, as the R file

    tests/testthat/reference_statsmodels_intervals.R

that tests/testthat/test-ph-fit-intervals.R reads. Run once by hand from the
repository root; no test runs it:

    /usr/bin/python3 tools/reference/statsmodels_intervals.py

Needs Debian's python3-statsmodels. The data sets (the test builds them
again from the same file, by the same rules):

- "delayed": one row per man, entering follow-up late: with r the row's
  number (1-based) and u = ((37 r) mod 100) / 100, entry = max(0,
  floor(u * week) - 0.5). Covariates fin, age, prio (fin a 0/1 dummy),
  stratified by race (0 = other, 1 = black).
- "split": every row whose week is past 20.5 split into (0, 20.5] (censored)
  and (20.5, week], with the covariate late_prio = prio on the second piece
  and 0 on the first (prio's effect after week 20.5); covariates fin, age,
  prio, late_prio, stratified by wexp (0 = no, 1 = yes).

statsmodels counts a row at risk at t when entry <= t, quillon when entry <
t; the two agree here because no entry time (a half-integer, or 0) equals an
event time (a whole week from 1 on). statsmodels has no case weights; the
rows have none. The coefficients are polished with Newton steps on
statsmodels' own score and Hessian, so that they are its optimum far beyond
the tests' tolerance.
"""
import os
import sys

import numpy as np
import statsmodels
from statsmodels.duration.hazard_regression import PHReg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import statsmodels_rossi  # noqa: E402  (the same reading of the data)

OUT = "tests/testthat/reference_statsmodels_intervals.R"
SPLIT = 20.5


def delayed(time, status, x7):
    r = np.arange(1, len(time) + 1)
    u = ((37 * r) % 100) / 100.0
    entry = np.maximum(0.0, np.floor(u * time) - 0.5)
    x = x7[:, [0, 1, 6]]  # fin, age, prio
    strata = x7[:, 2]  # race: 1 = black
    return entry, time, status, x, strata, ["finyes", "age", "prio"]


def split(time, status, x7):
    entry, stop, event, rows, late = [], [], [], [], []
    for i in range(len(time)):
        if time[i] > SPLIT:
            entry += [0.0, SPLIT]
            stop += [SPLIT, time[i]]
            event += [0.0, status[i]]
            rows += [i, i]
            late += [0.0, 1.0]
        else:
            entry.append(0.0)
            stop.append(time[i])
            event.append(status[i])
            rows.append(i)
            late.append(0.0)
    rows = np.array(rows)
    late = np.array(late)
    x = np.column_stack([x7[rows, 0], x7[rows, 1], x7[rows, 6], late * x7[rows, 6]])
    strata = x7[rows, 3]  # wexp: 1 = yes
    names = ["finyes", "age", "prio", "late_prio"]
    return np.array(entry), np.array(stop), np.array(event), x, strata, names


def fit(entry, stop, status, x, strata, ties):
    assert not np.any(np.isin(entry, stop[status == 1])), "an entry equals an event time"
    return statsmodels_rossi.polished_fit(
        PHReg(stop, x, status=status, entry=entry, strata=strata, ties=ties))


def main():
    time, status, x7 = statsmodels_rossi.read_rossi("inst/extdata/rossi.csv")
    lines = [
        "# Written by tools/reference/statsmodels_intervals.py (statsmodels %s, numpy %s):"
        % (statsmodels.__version__, np.__version__),
        "# PHReg(entry = ...) on counting-process data made from rossi.csv (see the script).",
        "# Do not edit; run the script again instead.",
        "statsmodels_intervals <- list(",
    ]
    sets = [("delayed", delayed), ("split", split)]
    entries = []
    for name, make in sets:
        entry, stop, event, x, strata, names = make(time, status, x7)
        for ties in ("breslow", "efron"):
            params, loglik, score, cov = fit(entry, stop, event, x, strata, ties)
            sys.stderr.write("%s, %s: max |score| = %.3g\n" % (name, ties, np.max(np.abs(score))))
            k = len(params)
            entries.append("\n".join([
                "  %s_%s = list(" % (name, ties),
                "    names = c(%s)," % ", ".join('"%s"' % v for v in names),
                "    coef = %s," % statsmodels_rossi.r_vector(params),
                "    se = %s," % statsmodels_rossi.r_vector(np.sqrt(np.diag(cov))),
                "    loglik = %.17g," % loglik,
                "    max_abs_score = %.3g," % np.max(np.abs(score)),
                "    cov = matrix(%s, %d, %d)" % (statsmodels_rossi.r_vector(cov.ravel()), k, k),
                "  )",
            ]))
    lines.append(",\n".join(entries))
    lines.append(")")
    with open(OUT, "w") as f:
        f.write("\n".join(lines) + "\n")
    sys.stderr.write("wrote %s\n" % OUT)


if __name__ == "__main__":
    main()
