#!/usr/bin/python3
"""Reference values for the baseline hazard and the predictions, from an
independent implementation.

Fits the bundled recidivism data (inst/extdata/rossi.csv) with statsmodels'
PHReg, Breslow ties, covariates fin, age, wexp, mar, paro, prio (0/1 dummies
for the factors), stratified by race (stratum 0 = "other", 1 = "black"),
and writes, every number with %.17g, the R file

    tests/testthat/reference_statsmodels_baseline.R

that tests/testthat/test-predict-statsmodels.R reads. Run once by hand from
the repository root; no test runs it:

    /usr/bin/python3 tools/reference/statsmodels_baseline.py

Needs Debian's python3-statsmodels. What statsmodels computes, and how the
script turns it into the usual right-continuous Breslow estimate:

- It does not centre: its baseline is at x = 0, its "lhr" is x'beta.
- Its cumulative hazard lags by one jump: at each event time it holds the
  sum of the earlier jumps only, and the last jump never appears. The script
  adds, in each stratum, one dummy event row after the stratum's last time
  that enters the risk set (entry) only after that time: it is at risk at
  its own time alone, so it changes neither the fit nor any earlier jump,
  and its own lagged value is the whole cumulative hazard of the stratum.
  The right-continuous value at a time t is then statsmodels' value at the
  first event time after t, which is what the script asks it for.
- It returns predictions in the order of the rows it was given; the script
  also checks every cumulative hazard against the Breslow sums written out
  with numpy from statsmodels' coefficients (to stderr), which would show a
  row-order or lag mistake.
- The coefficients are polished with Newton steps on statsmodels' own score
  and Hessian, so that they are its optimum far beyond the tests' tolerance.
"""
import os
import sys
import warnings

import numpy as np
import statsmodels
from statsmodels.duration.hazard_regression import PHReg

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import statsmodels_rossi  # noqa: E402  (the same reading of the data)

NAMES = ["finyes", "age", "wexpyes", "marmarried", "paroyes", "prio"]
OUT = "tests/testthat/reference_statsmodels_baseline.R"

# New rows: covariates, stratum, and the times at which to predict.
NEW_ROWS = np.array([[0.0, 20.0, 0.0, 0.0, 1.0, 5.0],
                     [1.0, 35.0, 1.0, 1.0, 0.0, 0.0],
                     [0.0, 25.0, 1.0, 0.0, 1.0, 2.0]])
NEW_STRATA = np.array([1, 0, 1])
NEW_TIMES = np.array([0.5, 5.0, 20.5, 52.0])


def read_rossi(path):
    """Times, status, the six covariates and race (0 = other, 1 = black)."""
    time, status, x7 = statsmodels_rossi.read_rossi(path)
    race = statsmodels_rossi.NAMES.index("race")
    return time, status, np.delete(x7, race, axis=1), x7[:, race].astype(int)


def fit(model):
    res = model.fit(method="newton", maxiter=200, tol=1e-14, disp=False)
    params = np.asarray(res.params, dtype=float)
    for _ in range(5):
        params = params + np.linalg.solve(-model.hessian(params), model.score(params))
    return params


def breslow(time, status, x, strata, params, s, t):
    """The right-continuous Breslow cumulative hazard of stratum s at t."""
    risk = np.exp(x @ params)
    total = 0.0
    for tk in np.unique(time[(strata == s) & (status == 1)]):
        if tk <= t:
            at_risk = (strata == s) & (time >= tk)
            events = (strata == s) & (time == tk) & (status == 1)
            total += events.sum() / risk[at_risk].sum()
    return total


def r_vector(values):
    return "c(" + ", ".join("%.17g" % v for v in values) + ")"


def main():
    time, status, x, strata = read_rossi("inst/extdata/rossi.csv")
    n, p = x.shape
    plain = PHReg(time, x, status=status, strata=strata, ties="breslow")
    params = fit(plain)
    cov = np.linalg.inv(-plain.hessian(params))

    # The dummies: one event per stratum after its last time, entering then.
    levels = np.unique(strata)
    last = np.array([time[strata == s].max() for s in levels])
    d_time = np.concatenate([time, last + 1.0])
    d_status = np.concatenate([status, np.ones(len(levels))])
    d_x = np.vstack([x, np.zeros((len(levels), p))])
    d_strata = np.concatenate([strata, levels])
    d_entry = np.concatenate([np.zeros(n), last + 0.5])
    padded = PHReg(d_time, d_x, status=d_status, strata=d_strata, entry=d_entry, ties="breslow")
    d_params = fit(padded)
    sys.stderr.write("dummies move the coefficients by %.3g\n" % np.max(np.abs(d_params - params)))
    # The results object at exactly these coefficients: no iteration (which
    # statsmodels reports as a failure to converge).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = padded.fit(method="newton", maxiter=0, start_params=params, disp=False)
    assert np.array_equal(np.asarray(res.params), params)

    # The baseline: drop the leading 0 and the dummy's time.
    base = res.baseline_cumulative_hazard
    base_stratum, base_time, base_cumhaz = [], [], []
    for s, (t, H, _) in zip(levels, base):
        base_stratum += [s] * (len(t) - 1)
        base_time += list(t[:-1])
        base_cumhaz += list(H[1:])

    def next_event_time(s, t):
        times = np.unique(d_time[(d_strata == s) & (d_status == 1)])
        return times[times > t][0]

    # Predictions on the fitted rows, in their input order, at their own
    # times (cumhaz, surv) by way of the next event time.
    query = np.array([next_event_time(s, t) for s, t in zip(strata, time)])
    pred = {}
    for kind in ("lhr", "hr", "cumhaz", "surv"):
        out = res.predict(endog=query, exog=x, strata=strata, pred_type=kind)
        pred[kind] = np.asarray(out.predicted_values)
        if kind == "lhr":
            pred["lhr_se"] = np.asarray(out.standard_errors)
    own = np.array([breslow(time, status, x, strata, params, s, t) for s, t in zip(strata, time)])
    sys.stderr.write("fitted rows, cumhaz vs numpy Breslow: max rel diff %.3g\n" %
                     np.max(np.abs(pred["cumhaz"] / np.exp(x @ params) - own) / own.clip(1e-300)))

    # Predictions for the new rows at each of NEW_TIMES.
    new = {"cumhaz": [], "surv": []}
    for t in NEW_TIMES:
        q = np.array([next_event_time(s, t) for s in NEW_STRATA])
        for kind in new:
            out = res.predict(endog=q, exog=NEW_ROWS, strata=NEW_STRATA, pred_type=kind)
            new[kind].append(np.asarray(out.predicted_values))
    check = np.array([[breslow(time, status, x, strata, params, s, t) for t in NEW_TIMES]
                      for s in NEW_STRATA]) * np.exp(NEW_ROWS @ params)[:, None]
    sys.stderr.write("new rows, cumhaz vs numpy Breslow: max abs diff %.3g\n" %
                     np.max(np.abs(np.array(new["cumhaz"]).T - check)))
    new_lhr = res.predict(exog=NEW_ROWS, strata=NEW_STRATA, pred_type="lhr")

    with open(OUT, "w") as f:
        w = f.write
        w("# Written by tools/reference/statsmodels_baseline.py (statsmodels %s, numpy %s):\n"
          % (statsmodels.__version__, np.__version__))
        w("# PHReg, Breslow ties, rossi.csv stratified by race (0 = other, 1 = black).\n")
        w("# Do not edit; run the script again instead.\n")
        w("statsmodels_baseline <- list(\n")
        w("  names = c(%s),\n" % ", ".join('"%s"' % v for v in NAMES))
        w("  coef = %s,\n" % r_vector(params))
        w("  cov = matrix(%s, %d, %d),\n" % (r_vector(cov.flatten(order="F")), p, p))
        w("  baseline = data.frame(stratum = %s,\n    time = %s,\n    cumhaz = %s),\n"
          % (r_vector(base_stratum), r_vector(base_time), r_vector(base_cumhaz)))
        for kind in ("lhr", "lhr_se", "hr", "cumhaz", "surv"):
            w("  %s = %s,\n" % (kind, r_vector(pred[kind])))
        w("  new_x = matrix(%s, %d, %d),\n" % (r_vector(NEW_ROWS.flatten(order="F")),
                                               NEW_ROWS.shape[0], p))
        w("  new_strata = %s,\n" % r_vector(NEW_STRATA))
        w("  new_times = %s,\n" % r_vector(NEW_TIMES))
        w("  new_lhr = %s,\n" % r_vector(new_lhr.predicted_values))
        w("  new_lhr_se = %s,\n" % r_vector(new_lhr.standard_errors))
        w("  new_cumhaz = matrix(%s, %d),\n" % (r_vector(np.array(new["cumhaz"]).T.flatten(order="F")),
                                               len(NEW_STRATA)))
        w("  new_surv = matrix(%s, %d)\n" % (r_vector(np.array(new["surv"]).T.flatten(order="F")),
                                             len(NEW_STRATA)))
        w(")\n")


if __name__ == "__main__":
    main()
