// A named R list for the entry points' results (see named_list.h).
#include "named_list.h"

SEXP named_list(int n, const char *const *names, const SEXP *parts) {
    SEXP list = Rf_protect(Rf_allocVector(VECSXP, n));
    SEXP list_names = Rf_protect(Rf_allocVector(STRSXP, n));
    for (int k = 0; k < n; k++) {
        SET_VECTOR_ELT(list, k, parts[k]);
        SET_STRING_ELT(list_names, k, Rf_mkChar(names[k]));
    }
    Rf_setAttrib(list, R_NamesSymbol, list_names);
    Rf_unprotect(2);
    return list;
}
