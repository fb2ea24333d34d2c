#!/usr/bin/python3
"""statsmodels' PHReg on counting-process data, timed (bench/intervals.R).

    /usr/bin/python3 bench/intervals_peer.py DATA.csv TIES

DATA.csv has the columns entry, time, status, strata and the covariates.
Fits PHReg(time, x, status, entry=entry, strata=strata, ties=TIES) once
from zero and prints the seconds of the fit. statsmodels counts a row at
risk at t when entry <= t, quillon when entry < t: the times agree only in
cost, not in value, where an entry equals an event time.
"""
import csv
import sys
import time

import numpy as np
from statsmodels.duration.hazard_regression import PHReg


def main():
    with open(sys.argv[1], newline="") as f:
        reader = csv.reader(f)
        header = next(reader)
        data = np.array([[float(v) for v in row] for row in reader])
    col = {name: k for k, name in enumerate(header)}
    x = data[:, [k for name, k in col.items() if name not in ("entry", "time", "status",
                                                              "strata")]]
    t0 = time.perf_counter()
    model = PHReg(data[:, col["time"]], x, status=data[:, col["status"]],
                  entry=data[:, col["entry"]], strata=data[:, col["strata"]],
                  ties=sys.argv[2])
    model.fit(disp=False)
    print("%.3f" % (time.perf_counter() - t0))


if __name__ == "__main__":
    main()
