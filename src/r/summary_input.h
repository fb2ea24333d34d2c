// Reading what the summary of a cf6 result (src/fit/fit_summary.h) needs
// from its SEXPs, shared by the entry points that summarize a fit
// (quillon_fit_summary, quillon_fit_object).
#ifndef QUILLON_SUMMARY_INPUT_H
#define QUILLON_SUMMARY_INPUT_H

#include "../fit/fit_summary.h"
#include "r_api.h"

namespace quillon_r {

// Checks cf6's coef, imat and u on k columns, their scale, init and
// max_abs (double, k each; imat k * k), the standardized design x (an
// n-row double matrix of at least k columns) and the rows (see
// read_neighbour_rows()), then fills *fit. kept holds the k columns of x
// fitted (1-based, checked here), or is null for the first k columns.
// Errors name entry_point and the argument. Allocates only the column
// pointers (R_alloc), after every check but that of kept's values.
void read_fitted_design(const char *entry_point, SEXP coef, SEXP imat, SEXP u, SEXP scale,
                        SEXP init, SEXP max_abs, SEXP x, const int *kept, int k, SEXP time,
                        SEXP status, SEXP weights, SEXP stratum_end, SEXP entry,
                        quillon::fitted_design *fit);

// summarize_fit() with its scratch (R_alloc), into the k-element arrays of
// out that the caller allocated.
void summarize_read(const quillon::fitted_design &fit, quillon::fit_summary &out);

}  // namespace quillon_r

#endif
