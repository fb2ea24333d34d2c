// quillon_residuals: the .Call entry point of the residuals of a fit.
//
//   time ... coef  the sorted data and the coefficients (see sorted_data.h)
//   type         "martingale", "deviance", "score" or "schoenfeld"
//   position     the caller's row of each sorted row (R's order vector, a
//                permutation of 1..n): the per-row types go to these rows,
//                "schoenfeld" has one row per event in this order
//   transform, mult, add, weighted  the map of each row's vector u:
//                (weighted ? w u : u) %*% transform, times mult, plus add
//                (NULL: identity, 1, 0); see row_output in postfit.h. Not
//                used by the martingale and deviance residuals.
//   entry        NULL, or the start time of each sorted row (counting-process
//                data: a row is at risk at t when entry < t <= time)
// Returns a double vector of length n (martingale, deviance) or an n x p
// (score) or d x p (schoenfeld) matrix; the last with the attributes "time"
// (each event's time) and "stratum" (its stratum, 1 for the first of the
// sorted data). Nothing with a destructor lives
// here: an R error leaves by longjmp.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../fit/postfit.h"
#include "../linalg/quillon.h"
#include "r_api.h"
#include "sorted_data.h"

namespace {

const char *const entry = "quillon_residuals";

enum class residual_type { martingale, deviance, score, schoenfeld };

residual_type read_type(SEXP type) {
    if (TYPEOF(type) != STRSXP || Rf_xlength(type) != 1 || STRING_ELT(type, 0) == NA_STRING)
        Rf_error("%s: 'type' must be a single string", entry);
    const char *t = CHAR(STRING_ELT(type, 0));
    if (std::strcmp(t, "martingale") == 0) return residual_type::martingale;
    if (std::strcmp(t, "deviance") == 0) return residual_type::deviance;
    if (std::strcmp(t, "score") == 0) return residual_type::score;
    if (std::strcmp(t, "schoenfeld") == 0) return residual_type::schoenfeld;
    Rf_error("%s: 'type' must be \"martingale\", \"deviance\", \"score\" or \"schoenfeld\"", entry);
}

}  // namespace

extern "C" QUILLON_API SEXP quillon_residuals(SEXP time, SEXP status, SEXP x, SEXP offset,
                                              SEXP weights, SEXP stratum_end, SEXP ties, SEXP coef,
                                              SEXP type, SEXP position, SEXP transform, SEXP mult,
                                              SEXP add, SEXP weighted, SEXP entry_times) {
    const residual_type kind = read_type(type);
    quillon::fit_data data;
    const double *b = nullptr;
    quillon_r::read_sorted_data(entry, time, status, x, offset, weights, stratum_end, ties, coef,
                                &data, &b);
    const int n = data.n_obs;
    const int p = data.n_var;
    const bool per_event = kind == residual_type::schoenfeld;
    const int n_out = per_event ? quillon_r::count_events(data) : n;
    quillon_r::check_permutation(entry, "position", position, n);
    const R_xlen_t pp = static_cast<R_xlen_t>(p) * p;
    const double *transform_data = quillon_r::optional_doubles(entry, "transform", transform, pp);
    const double *mult_data = quillon_r::optional_doubles(entry, "mult", mult, p);
    const double *add_data = quillon_r::optional_doubles(entry, "add", add, p);
    const bool is_weighted = quillon_r::read_flag(entry, "weighted", weighted);
    quillon::entry_times start;
    quillon_r::read_entry(entry, entry_times, n, data.times, data.strata, &start);

    double *work =
        reinterpret_cast<double *>(R_alloc(quillon::residual_work_size(p) + 1, sizeof(double)));
    SEXP out;
    if (kind == residual_type::martingale || kind == residual_type::deviance) {
        out = Rf_protect(Rf_allocVector(REALSXP, n));
        quillon::martingale_residuals(data, b, INTEGER(position), kind == residual_type::deviance,
                                      REAL(out), work, start);
    } else {
        out = Rf_protect(Rf_allocMatrix(REALSXP, n_out, p));
        const quillon::row_output to{REAL(out), n_out,    INTEGER(position), transform_data,
                                     mult_data, add_data, is_weighted};
        if (per_event) {
            const int words = quillon::event_rank_words(n);
            std::uint64_t *bits = reinterpret_cast<std::uint64_t *>(
                R_alloc(static_cast<std::size_t>(words), sizeof(std::uint64_t)));
            int *before =
                reinterpret_cast<int *>(R_alloc(static_cast<std::size_t>(words), sizeof(int)));
            quillon::mark_events(n, data.status, INTEGER(position), bits, before);
            // The symbols first: each new vector is attached (and so
            // protected) before anything else can allocate.
            SEXP time_symbol = Rf_install("time");
            SEXP stratum_symbol = Rf_install("stratum");
            SEXP time_out = Rf_allocVector(REALSXP, n_out);
            Rf_setAttrib(out, time_symbol, time_out);
            SEXP stratum_out = Rf_allocVector(INTSXP, n_out);
            Rf_setAttrib(out, stratum_symbol, stratum_out);
            const quillon::event_ranks ranks{bits, before};
            quillon::schoenfeld_residuals(data, b, to, ranks, REAL(time_out), INTEGER(stratum_out),
                                          work, start);
        } else {
            quillon::score_residuals(data, b, to, work, start);
        }
    }
    Rf_unprotect(1);
    return out;
}
