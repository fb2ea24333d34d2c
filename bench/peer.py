"""The benchmark's peer: statsmodels' PHReg on the data sets that
sweep_bench dumps, Breslow and Efron. Prints one line per fit:
n_obs n_var ties seconds loglik (ties 0 = Breslow, 1 = Efron).

    python3 bench/peer.py DIR > DIR/peer.tsv
"""
import glob
import os
import sys
import time

import numpy as np
from statsmodels.duration.hazard_regression import PHReg


def read(path):
    with open(path, "rb") as f:
        n, p = np.fromfile(f, dtype="<i4", count=2)
        times = np.fromfile(f, dtype="<f8", count=n)
        status = np.fromfile(f, dtype="<i4", count=n)
        stratum = np.fromfile(f, dtype="<i4", count=n)
        np.fromfile(f, dtype="<i4", count=n)  # stratum-end markers, not needed here
        x = np.fromfile(f, dtype="<f8", count=n * p).reshape(p, n).T
    return int(n), int(p), times, status, stratum, x


def main(directory):
    for path in sorted(glob.glob(os.path.join(directory, "n*_p*.bin"))):
        n, p, times, status, stratum, x = read(path)
        if n < 10000:
            continue  # the per-call data set is not the peer's
        for code, ties in ((0, "breslow"), (1, "efron")):
            t0 = time.perf_counter()
            model = PHReg(times, x, status=status, strata=stratum, ties=ties)
            result = model.fit()
            seconds = time.perf_counter() - t0
            print(f"{n}\t{p}\t{code}\t{seconds:.6f}\t{result.llf:.17g}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1])
