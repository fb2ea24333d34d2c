// The result list of the fitters' entry points (cf6, quillon_fit,
// quillon_fit_intervals): one owner for its names, order and codes.
#ifndef QUILLON_FIT_RESULT_LIST_H
#define QUILLON_FIT_RESULT_LIST_H

#include "../fit/engine.h"
#include "r_api.h"

// The list "coef", "means", "u", "imat", "loglik", "sctest", "iter",
// "flag" of the vectors the caller holds (protected) and the fit's outcome,
// which becomes R's codes: iter the iterations taken, flag the rank of the
// inverted information, or 1000 when the iteration limit ended the fit. The
// list comes back unprotected, as named_list's does.
SEXP fit_result_list(const quillon::fit_status &outcome, SEXP coef, SEXP means, SEXP u, SEXP imat,
                     SEXP loglik, SEXP sctest);

#endif
