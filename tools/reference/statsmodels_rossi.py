#!/usr/bin/python3
"""Reference values for the fitter's tests, from an independent implementation.

Fits the bundled recidivism data (inst/extdata/rossi.csv) with statsmodels'
PHReg, all seven covariates fin, age, race, wexp, mar, paro, prio (0/1
dummies for the factors), once with Breslow and once with Efron ties, and
prints the coefficients, the final log partial likelihood, the norm of the
score there and the covariance matrix (row by row), every number with
%.17g, as R code to paste into tests/testthat/test-cf6-reference.R.

Run once by hand from the repository root; no test runs it:

    /usr/bin/python3 tools/reference/statsmodels_rossi.py

Needs Debian's python3-statsmodels. Newton's method with a tight tolerance,
then a few extra Newton steps from statsmodels' own score and Hessian, so
that the recorded optimum is accurate far beyond the tests' 1e-8.
"""
import csv
import sys

import numpy as np
import statsmodels
from statsmodels.duration.hazard_regression import PHReg

NAMES = ["fin", "age", "race", "wexp", "mar", "paro", "prio"]


def read_rossi(path):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    time = np.array([float(r["week"]) for r in rows])
    status = np.array([float(r["arrest"]) for r in rows])
    x = np.array([[1.0 if r["fin"] == "yes" else 0.0,
                   float(r["age"]),
                   1.0 if r["race"] == "black" else 0.0,
                   1.0 if r["wexp"] == "yes" else 0.0,
                   1.0 if r["mar"] == "married" else 0.0,
                   1.0 if r["paro"] == "yes" else 0.0,
                   float(r["prio"])] for r in rows])
    return time, status, x


def fit(time, status, x, ties):
    return polished_fit(PHReg(time, x, status=status, ties=ties))


def polished_fit(model):
    """The coefficients, log-likelihood, score and covariance at the optimum
    of a PHReg model, polished beyond statsmodels' own tolerance."""
    res = model.fit(method="newton", maxiter=200, tol=1e-14, disp=False)
    params = np.asarray(res.params, dtype=float)
    # Polish: plain Newton steps on statsmodels' own derivatives until the
    # step no longer shrinks the score.
    for _ in range(5):
        step = np.linalg.solve(-model.hessian(params), model.score(params))
        params = params + step
    score = model.score(params)
    cov = np.linalg.inv(-model.hessian(params))
    return params, model.loglike(params), score, cov


def r_vector(values):
    return "c(" + ", ".join("%.17g" % v for v in values) + ")"


def main():
    time, status, x = read_rossi("inst/extdata/rossi.csv")
    print("# statsmodels %s, numpy %s" % (statsmodels.__version__, np.__version__))
    for ties in ("breslow", "efron"):
        params, loglik, score, cov = fit(time, status, x, ties)
        sys.stderr.write("%s: max |score| = %.3g\n" % (ties, np.max(np.abs(score))))
        print("%s = list(" % ties)
        print("  coef = %s," % r_vector(params))
        print("  loglik = %.17g," % loglik)
        print("  max_abs_score = %.3g," % np.max(np.abs(score)))
        print("  cov = matrix(c(")
        print(",\n".join("    " + ", ".join("%.17g" % v for v in row) for row in cov))
        print("  ), 7, 7, byrow = TRUE)")
        print(")")


if __name__ == "__main__":
    main()
