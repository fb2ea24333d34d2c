#!/usr/bin/python3
"""Reference residuals and robust standard errors from an independent implementation.

Fits the first 120 rows of the bundled recidivism data (inst/extdata/rossi.csv)
with statsmodels' PHReg on fin (0/1), age and prio, in three cases:

  breslow   time = week (tied), Breslow ties;
  tie_free  time = week + row / 1000 (no two times equal, so Breslow and
            Efron agree), strata = race (0 other, 1 black), offset =
            0.25 * (mar == married);
  weighted  time = week, Breslow, each row r repeated 1 + r %% 3 times
            (r = 1..120): statsmodels has no case weights, and under Breslow
            ties an integer weight is that many copies of the row.

and prints, as R code for tests/testthat/helper-statsmodels-residuals.R:
the coefficients; the martingale residuals (one per row); the Schoenfeld
residuals (one row per event, in row order); the score residuals (one row
per row); the robust standard errors with groups = age and with every row
(in the weighted case: every original row) its own group.

Where statsmodels' definitions differ from the usual ones (see the notes
on statsmodels that come with the project), the script converts, and checks
the conversion:

- its martingale residuals lag by one jump of the cumulative hazard (row i
  gets exp(eta_i) times the hazard up to, but not including, the last event
  time at or before t_i) and are NaN before a stratum's first event, where
  the value is 0. Its baseline cumulative hazard has the same lag, and
  loses its digits when a huge jump is appended, so the missing jump cannot
  be read off it. The script writes the Breslow jumps out by hand, checks
  that with them the lagged form reproduces statsmodels' residuals (to
  rounding) wherever those are not NaN, and records the usual form.
- the weighted case's values are those of each original row's first copy.

Run once by hand from the repository root; no test runs it:

    /usr/bin/python3 tools/reference/statsmodels_residuals.py \\
        > tests/testthat/helper-statsmodels-residuals.R

Needs Debian's python3-statsmodels. Newton's method with a tight tolerance,
then a few Newton steps from statsmodels' own score and Hessian.
"""
import csv
import sys
import warnings

import numpy as np
import statsmodels
from statsmodels.duration.hazard_regression import PHReg

N_ROWS = 120
NAMES = ["fin", "age", "prio"]


def read_rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))[:N_ROWS]


def polished_fit(model, groups=None):
    res = model.fit(method="newton", maxiter=200, tol=1e-14, disp=False)
    params = np.asarray(res.params, dtype=float)
    for _ in range(5):
        params = params + np.linalg.solve(-model.hessian(params), model.score(params))
    res = model.fit(method="newton", start_params=params, maxiter=0, disp=False, groups=groups)
    return res, params


def case_data(rows, case):
    week = np.array([float(r["week"]) for r in rows])
    status = np.array([float(r["arrest"]) for r in rows])
    x = np.array([[1.0 if r["fin"] == "yes" else 0.0, float(r["age"]), float(r["prio"])]
                  for r in rows])
    age = np.array([float(r["age"]) for r in rows])
    row = np.arange(1, len(rows) + 1)
    strata = np.zeros(len(rows))
    offset = np.zeros(len(rows))
    copies = np.ones(len(rows), dtype=int)
    time = week
    if case == "tie_free":
        time = week + row / 1000.0
        strata = np.array([1.0 if r["race"] == "black" else 0.0 for r in rows])
        offset = np.array([0.25 if r["mar"] == "married" else 0.0 for r in rows])
    if case == "weighted":
        copies = 1 + row % 3
    rep = np.repeat(np.arange(len(rows)), copies)
    return dict(time=time[rep], status=status[rep], x=x[rep], strata=strata[rep],
                offset=offset[rep], age=age[rep], original=rep, first=np.r_[True, rep[1:] != rep[:-1]])


def martingale_unlagged(d, res, params):
    """statsmodels' martingale residuals with the missing jump put back.

    The Breslow jumps d_k / sum(exp(eta) over the risk set) are written out
    here; with them the lagged form (the hazard before the last event time
    at or before t_i) must reproduce statsmodels' residuals wherever those
    are not NaN, and the usual form adds the jump at that time.
    """
    lagged = np.asarray(res.martingale_residuals)
    eta = d["x"] @ params + d["offset"]
    risk = np.exp(eta)
    out = np.empty(len(d["time"]))
    worst = 0.0
    for s in np.unique(d["strata"]):
        rows = np.flatnonzero(d["strata"] == s)
        t, status = d["time"][rows], d["status"][rows]
        times = np.unique(t[status == 1])
        jumps = np.array([status[t == u].sum() / risk[rows][t >= u].sum() for u in times])
        before = np.r_[0.0, np.cumsum(jumps)]  # before[k]: the jumps at times[:k]
        for i in rows:
            k = np.searchsorted(times, d["time"][i], side="right")  # event times <= t_i
            out[i] = d["status"][i] - risk[i] * before[k]
            if k > 0:
                worst = max(worst, abs(d["status"][i] - risk[i] * before[k - 1] - lagged[i]))
            elif not np.isnan(lagged[i]):
                worst = np.inf
    sys.stderr.write("  hand-made lagged form vs statsmodels: max difference %.3g\n" % worst)
    # Under Breslow ties a stratum's residuals sum to 0 at any coefficients.
    sums = [abs(out[d["strata"] == s].sum()) for s in np.unique(d["strata"])]
    sys.stderr.write("  largest |sum| of a stratum's martingale residuals: %.3g\n" % max(sums))
    return out


def r_vector(values, digits=15):
    return "c(" + ", ".join("%.*g" % (digits, v) for v in values) + ")"


def r_matrix(m, digits=15):
    m = np.atleast_2d(m)
    return "matrix(%s, %d, %d, byrow = TRUE)" % (r_vector(m.ravel(), digits), m.shape[0],
                                                  m.shape[1])


def main():
    # maxiter=0 (evaluating at given coefficients) always warns that the
    # optimisation did not converge.
    warnings.simplefilter("ignore")
    rows = read_rows("inst/extdata/rossi.csv")
    print("# Made by tools/reference/statsmodels_residuals.py (statsmodels %s, numpy %s);"
          % (statsmodels.__version__, np.__version__))
    print("# do not edit. Read that script's docstring for the cases and conversions.")
    print("statsmodels_residuals <- function() list(")
    cases = ["breslow", "tie_free", "weighted"]
    for c, case in enumerate(cases):
        sys.stderr.write("%s:\n" % case)
        d = case_data(rows, case)
        model = PHReg(d["time"], d["x"], status=d["status"], strata=d["strata"],
                      offset=d["offset"], ties="breslow")
        res, params = polished_fit(model)
        sys.stderr.write("  max |score| = %.3g\n" % np.max(np.abs(model.score(params))))
        first = d["first"]
        mart = martingale_unlagged(d, res, params)[first]
        score = np.asarray(res.score_residuals)[first]
        sch = np.asarray(res.schoenfeld_residuals)[first]
        events = d["status"][first] == 1
        sch = sch[events]
        by_age = polished_fit(model, groups=d["age"])[0].bse
        by_row = polished_fit(model, groups=d["original"])[0].bse
        print("  %s = list(" % case)
        print("    coef = %s," % r_vector(params))
        print("    martingale = %s," % r_vector(mart))
        print("    schoenfeld = %s," % r_matrix(sch))
        print("    score = %s," % r_matrix(score))
        print("    robust_se_age = %s," % r_vector(by_age))
        print("    robust_se_row = %s" % r_vector(by_row))
        print("  )%s" % ("," if c + 1 < len(cases) else ""))
    print(")")


if __name__ == "__main__":
    main()
