"""The fit-path table's peer: statsmodels' PHReg on the data sets that
fit_data writes, both tie methods, with the same strata. Prints one line per
fit: file ties seconds (the best of a few fits; small data sets over many).

    python3 bench/fit_peer.py FILE...
"""
import os
import sys
import time

from peer import read  # the data files' reader (bench/peer.py, beside this one)
from statsmodels.duration.hazard_regression import PHReg


def main(paths):
    for path in paths:
        n, _, times, status, stratum, x = read(path)
        calls = max(1, 2000 // n) if n <= 1000 else 1
        reps = 5 if n <= 1000 else 2 if n <= 10000 else 1
        for ties in ("breslow", "efron"):
            best = float("inf")
            for _ in range(reps):
                t0 = time.perf_counter()
                for _ in range(calls):
                    PHReg(times, x, status=status, strata=stratum, ties=ties).fit()
                best = min(best, (time.perf_counter() - t0) / calls)
            print(f"{os.path.basename(path)}\t{ties}\t{best:.6f}", flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
