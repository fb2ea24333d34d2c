// Reading the sorted data that the computations after a fit share (the
// data as the fit's final cf6 call read them) from their SEXPs, with the
// structural checks that keep every read inside its vector.
#ifndef QUILLON_SORTED_DATA_H
#define QUILLON_SORTED_DATA_H

#include "../fit/engine.h"
#include "../fit/entry_times.h"
#include "../fit/event_neighbours.h"
#include "r_api.h"

namespace quillon_r {

// Checks time, status, x, offset, weights, stratum_end (each exactly n
// long, x an n-row double matrix), ties (0 or 1) and coef (one value per
// column of x), then fills *data and *coef. Errors name the entry point
// and the argument. Allocates only the covariates' row pointers (R_alloc).
void read_sorted_data(const char *entry, SEXP time, SEXP status, SEXP x, SEXP offset, SEXP weights,
                      SEXP stratum_end, SEXP ties, SEXP coef, quillon::fit_data *data,
                      const double **b);

// The start times of counting-process data: NULL (right-censored data:
// *out stays empty) or a double vector of n finite values, each below the
// row's time in times (the stop); an error names the entry point, the
// argument and the number of rows that break the rule. Then their order by
// start within each stratum of the markers in strata (R_alloc'd) goes into
// *out with them, and n doubles of scratch for the passes (out->exp_eta).
void read_entry(const char *entry, SEXP start, int n, const double *times, const int *strata,
                quillon::entry_times *out);

// Stops unless v is an integer vector of length n holding each of 1..n once.
void check_permutation(const char *entry, const char *name, SEXP v, int n);

// NULL, or a double vector of exactly `length` elements: its data or null.
const double *optional_doubles(const char *entry, const char *name, SEXP v, R_xlen_t length);

// A single TRUE or FALSE.
bool read_flag(const char *entry, const char *name, SEXP v);

// The rows that event_neighbours() reads: time and weights double, status
// and stratum_end integer, each of exactly n elements, and entry NULL or
// double of n.
quillon::neighbour_rows read_neighbour_rows(const char *entry_point, R_xlen_t n, SEXP time,
                                            SEXP status, SEXP weights, SEXP stratum_end,
                                            SEXP entry);

// The number of events (status 1) in the sorted data.
int count_events(const quillon::fit_data &data);

}  // namespace quillon_r

#endif
