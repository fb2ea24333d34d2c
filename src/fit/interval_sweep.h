// The risk-set sweep of counting-process data: (entry, stop] intervals.
#ifndef QUILLON_INTERVAL_SWEEP_H
#define QUILLON_INTERVAL_SWEEP_H

#include "engine.h"
#include "interval_rows.h"
#include "sweep_isa.h"
#include "work_block.h"

namespace quillon {

// risk_set_sweep (risk_set_sweep.h) with the risk set at t holding the
// rows with entry < t <= stop: rows join at their stop time and leave once
// the sweep reaches their entry (interval_exits.h). With no row ever leaving
// (every entry below every event time) it gives risk_set_sweep's bits.
void interval_sweep(const fit_data &data, const interval_rows &rows, const double *b, double *u,
                    double **imat, double *loglik, const work_block &w);

// The same on a chosen instruction set, which must be available; every one
// gives the same bits.
void interval_sweep_isa(sweep_isa isa, const fit_data &data, const interval_rows &rows,
                        const double *b, double *u, double **imat, double *loglik,
                        const work_block &w);

}  // namespace quillon

#endif
