"""The peer of bench/predict.R: statsmodels' PHReg (Debian
python3-statsmodels), Breslow ties, on the data that predict.R writes:
the baseline cumulative hazard at the given coefficients, and survival for
the new rows at the given times. Prints one line per measurement:

    what <TAB> n_obs <TAB> n_var <TAB> seconds

    python3 bench/predict_peer.py DIR

statsmodels has no case weights and no way to skip the fit, so its results
object is made by a fit that runs no iteration from quillon's coefficients
(timed apart). Its survival predictions take one time per row: the m rows
are stacked T times.
"""
import os
import sys
import time
import warnings

import numpy as np
from statsmodels.duration.hazard_regression import PHReg


def read(path):
    with open(path, "rb") as f:
        n, p, m, T = np.fromfile(f, dtype="<i4", count=4)
        times = np.fromfile(f, dtype="<f8", count=n)
        status = np.fromfile(f, dtype="<i4", count=n)
        stratum = np.fromfile(f, dtype="<i4", count=n)
        x = np.fromfile(f, dtype="<f8", count=n * p).reshape(p, n).T
        coef = np.fromfile(f, dtype="<f8", count=p)
        new_x = np.fromfile(f, dtype="<f8", count=m * p).reshape(p, m).T
        new_stratum = np.fromfile(f, dtype="<i4", count=m)
        grid = np.fromfile(f, dtype="<f8", count=T)
    return int(n), int(p), times, status, stratum, x, coef, new_x, new_stratum, grid


def main(directory):
    path = os.path.join(directory, "predict_data.bin")
    n, p, times, status, stratum, x, coef, new_x, new_stratum, grid = read(path)
    t0 = time.perf_counter()
    model = PHReg(times, x, status=status, strata=stratum, ties="breslow")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        res = model.fit(method="newton", maxiter=0, start_params=coef, disp=False)
    print(f"model and results\t{n}\t{p}\t{time.perf_counter() - t0:.3f}", flush=True)
    t0 = time.perf_counter()
    base = res.baseline_cumulative_hazard
    print(f"baseline\t{n}\t{p}\t{time.perf_counter() - t0:.3f}", flush=True)
    m, T = new_x.shape[0], grid.shape[0]
    t0 = time.perf_counter()
    surv = res.predict(endog=np.repeat(grid, m), exog=np.tile(new_x, (T, 1)),
                       strata=np.tile(new_stratum, T), pred_type="surv").predicted_values
    print(f"survival {m} x {T}\t{n}\t{p}\t{time.perf_counter() - t0:.3f}", flush=True)
    del base, surv


if __name__ == "__main__":
    main(sys.argv[1])
