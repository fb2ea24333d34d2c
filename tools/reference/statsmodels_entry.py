#!/usr/bin/python3
"""Reference values with delayed entry, from an independent implementation.

Fits the bundled recidivism data (inst/extdata/rossi.csv, all 432 rows) with
statsmodels' PHReg on fin (0/1), age and prio, stratified by race (0 other,
1 black), with a delayed entry for two rows in three: row r (1-based)
enters at

    entry_r = 0                                  when r %% 3 == 0,
    entry_r = min((7 r) %% 13 + 0.5, week_r - 0.5)   otherwise,

always a half week, so that no entry equals an event time (the weeks are
whole): statsmodels counts a row at risk at t when entry <= t, quillon when
entry < t, and the two rules agree on these data. Two cases:

  tied      time = week (tied weeks);
  tie_free  time = week + r / 1000 (no two times equal, so Breslow and
            Efron agree).

For each case and tie method it prints the coefficients, their standard
errors and covariance matrix (the inverse of minus statsmodels' Hessian)
and the final log partial likelihood; for Breslow ties (statsmodels'
residuals are Breslow's whatever the tie method) also the baseline
cumulative hazard of each stratum, the score residuals (one row per row),
the Schoenfeld residuals (one row per event, in row order) and the robust
standard errors with groups = age and with every row its own group. The
output is R code for tests/testthat/helper-statsmodels-entry.R.

Conversions and checks (to stderr):

- statsmodels' cumulative hazard lags by one jump. As in
  statsmodels_baseline.py, each stratum gets one dummy event row after its
  last time that enters just before it: at risk at its own time alone, it
  moves neither the fit nor any earlier jump, and statsmodels' value at the
  next event time is the right-continuous value at t.
- the score and Schoenfeld residuals are checked against Breslow's forms
  written out with numpy from statsmodels' coefficients, with the rows at
  risk at t those with entry < t <= time, which would show if statsmodels
  ignored the entry times there.

Run once by hand from the repository root; no test runs it:

    /usr/bin/python3 tools/reference/statsmodels_entry.py \\
        > tests/testthat/helper-statsmodels-entry.R

Needs Debian's python3-statsmodels. Newton's method with a tight tolerance,
then a few Newton steps from statsmodels' own score and Hessian.
"""
import csv
import os
import sys
import warnings

import numpy as np
import statsmodels
from statsmodels.duration.hazard_regression import PHReg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import statsmodels_residuals  # noqa: E402  (the polished fit and the R output)


def read_data(path, case):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    week = np.array([float(r["week"]) for r in rows])
    status = np.array([float(r["arrest"]) for r in rows])
    x = np.array([[1.0 if r["fin"] == "yes" else 0.0, float(r["age"]), float(r["prio"])]
                  for r in rows])
    strata = np.array([1.0 if r["race"] == "black" else 0.0 for r in rows])
    age = np.array([float(r["age"]) for r in rows])
    row = np.arange(1, len(rows) + 1)
    entry = np.where(row % 3 == 0, 0.0, np.minimum((7 * row) % 13 + 0.5, week - 0.5))
    time = week if case == "tied" else week + row / 1000.0
    return dict(time=time, status=status, x=x, strata=strata, entry=entry, age=age,
                row=row.astype(float))


polished = statsmodels_residuals.polished_fit


def model_of(d, ties):
    return PHReg(d["time"], d["x"], status=d["status"], strata=d["strata"], entry=d["entry"],
                 ties=ties)


def breslow_residuals(d, params):
    """Score and Schoenfeld residuals (Breslow) written out from the definitions."""
    t, entry, status, x = d["time"], d["entry"], d["status"], d["x"]
    risk = np.exp(x @ params)
    score = np.zeros_like(x)
    sch = np.full_like(x, np.nan)
    for s in np.unique(d["strata"]):
        rows = np.flatnonzero(d["strata"] == s)
        for u in np.unique(t[rows][status[rows] == 1]):
            at = rows[(t[rows] >= u) & (entry[rows] < u)]
            ev = rows[(t[rows] == u) & (status[rows] == 1)]
            s0 = risk[at].sum()
            xbar = (risk[at, None] * x[at]).sum(0) / s0
            h = len(ev) / s0
            score[at] -= risk[at, None] * h * (x[at] - xbar)
            score[ev] += x[ev] - xbar
            sch[ev] = x[ev] - xbar
    return score, sch


def baseline(d, params):
    """Right-continuous Breslow cumulative hazard of each stratum at its event times."""
    levels = np.unique(d["strata"])
    n, p = d["x"].shape
    last = np.array([d["time"][d["strata"] == s].max() for s in levels])
    padded = PHReg(np.concatenate([d["time"], last + 1.0]),
                   np.vstack([d["x"], np.zeros((len(levels), p))]),
                   status=np.concatenate([d["status"], np.ones(len(levels))]),
                   strata=np.concatenate([d["strata"], levels]),
                   entry=np.concatenate([d["entry"], last + 0.5]), ties="breslow")
    res = padded.fit(method="newton", maxiter=0, start_params=params, disp=False)
    stratum, time, cumhaz = [], [], []
    for s, (tt, H, _) in zip(levels, res.baseline_cumulative_hazard):
        stratum += [s] * (len(tt) - 1)
        time += list(tt[:-1])
        cumhaz += list(H[1:])
    return np.array(stratum), np.array(time), np.array(cumhaz)


def r_vector(values):
    return statsmodels_residuals.r_vector(values, 17)


def r_matrix(m):
    return statsmodels_residuals.r_matrix(m, 17)


def main():
    # maxiter=0 (results at given coefficients) always warns that the
    # optimisation did not converge.
    warnings.simplefilter("ignore")
    print("# Made by tools/reference/statsmodels_entry.py (statsmodels %s, numpy %s);"
          % (statsmodels.__version__, np.__version__))
    print("# do not edit. Read that script's docstring for the data and the conversions.")
    print("statsmodels_entry <- function() list(")
    items = []
    for case in ("tied", "tie_free"):
        d = read_data("inst/extdata/rossi.csv", case)
        for ties in ("breslow", "efron"):
            sys.stderr.write("%s, %s:\n" % (case, ties))
            model = model_of(d, ties)
            res, params = polished(model)
            sys.stderr.write("  max |score| = %.3g\n" % np.max(np.abs(model.score(params))))
            cov = np.linalg.inv(-model.hessian(params))
            parts = ["coef = %s" % r_vector(params), "se = %s" % r_vector(res.bse),
                     "cov = %s" % r_matrix(cov), "loglik = %.17g" % model.loglike(params)]
            if ties == "breslow":
                score = np.asarray(res.score_residuals)
                sch = np.asarray(res.schoenfeld_residuals)
                own_score, own_sch = breslow_residuals(d, params)
                events = d["status"] == 1
                sys.stderr.write("  score residuals vs numpy with entry < t: %.3g\n"
                                 % np.max(np.abs(score - own_score)))
                sys.stderr.write("  Schoenfeld residuals vs numpy with entry < t: %.3g\n"
                                 % np.max(np.abs(sch[events] - own_sch[events])))
                b_stratum, b_time, b_cumhaz = baseline(d, params)
                by_age = polished(model, groups=d["age"])[0].bse
                by_row = polished(model, groups=d["row"])[0].bse
                parts += ["base_stratum = %s" % r_vector(b_stratum),
                          "base_time = %s" % r_vector(b_time),
                          "base_cumhaz = %s" % r_vector(b_cumhaz),
                          "score = %s" % r_matrix(score),
                          "schoenfeld = %s" % r_matrix(sch[events]),
                          "robust_se_age = %s" % r_vector(by_age),
                          "robust_se_row = %s" % r_vector(by_row)]
            items.append("  %s_%s = list(\n    %s\n  )" % (case, ties, ",\n    ".join(parts)))
    print(",\n".join(items))
    print(")")


if __name__ == "__main__":
    main()
