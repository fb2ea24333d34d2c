#!/usr/bin/python3
"""statsmodels' residuals and clustered robust variance, timed (bench/postfit.R).

    /usr/bin/python3 bench/postfit_peer.py DATA.csv

DATA.csv has the columns time, status, strata (0..K-1), cluster, optionally
entry (start times, for counting-process data), and the covariates. The
model is fitted once (not timed); then each residual type is
computed on a fresh results object, best of 3, and the clustered robust
covariance at the fitted coefficients. Prints one line per computation:
name, a tab, seconds.
"""
import csv
import sys
import time

import numpy as np
from statsmodels.duration.hazard_regression import PHReg


def read(path):
    with open(path, newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        data = np.array([[float(v) for v in row] for row in reader])
    col = {name: k for k, name in enumerate(header)}
    x = data[:, [k for name, k in col.items() if name not in ("time", "status", "strata",
                                                              "cluster", "entry")]]
    entry = data[:, col["entry"]] if "entry" in col else None
    return data[:, col["time"]], data[:, col["status"]], data[:, col["strata"]], \
        data[:, col["cluster"]], entry, x


def best_of(f, repeats=3):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        f()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    t, status, strata, cluster, entry, x = read(sys.argv[1])
    model = PHReg(t, x, status=status, strata=strata, entry=entry, ties="breslow")
    res = model.fit(disp=False)
    params = res.params

    def fresh():
        # The residuals are cached on a results object; evaluate a new one.
        return model.fit(start_params=params, maxiter=0, disp=False)

    for name, attr in (("martingale", "martingale_residuals"),
                       ("schoenfeld", "schoenfeld_residuals"), ("score", "score_residuals")):
        objects = [fresh() for _ in range(3)]
        it = iter(objects)
        seconds = best_of(lambda: getattr(next(it), attr))
        print("%s\t%.6f" % (name, seconds))
    model.groups = cluster
    seconds = best_of(lambda: model.robust_covariance(params))
    print("robust, clusters of 5\t%.6f" % seconds)


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore")
    main()
