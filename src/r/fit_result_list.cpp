// The fitters' result list (see fit_result_list.h).
#include "fit_result_list.h"

#include "named_list.h"

// Boxes the iteration count and flag code as R integers, protected while named_list allocates, and
// joins them to the caller's six vectors.
SEXP fit_result_list(const quillon::fit_status &outcome, SEXP coef, SEXP means, SEXP u, SEXP imat,
                     SEXP loglik, SEXP sctest) {
    SEXP iter = Rf_protect(Rf_ScalarInteger(outcome.iterations));
    // A rank 3 fit stopped by the iteration limit gives 1000, hiding its rank.
    SEXP flag = Rf_protect(
        Rf_ScalarInteger(outcome.end == quillon::fit_end::iteration_limit ? 1000 : outcome.rank));
    const char *const names[8] = {"coef", "means", "u", "imat", "loglik", "sctest", "iter", "flag"};
    const SEXP parts[8] = {coef, means, u, imat, loglik, sctest, iter, flag};
    SEXP list = named_list(8, names, parts);
    // The list now keeps both integers reachable.
    Rf_unprotect(2);
    return list;
}
