// Checks of the .Call entry points' arguments, made before anything is
// allocated. TYPEOF gives an int while SEXPTYPE is unsigned, so types are
// compared as ints.
#ifndef QUILLON_ARG_CHECKS_H
#define QUILLON_ARG_CHECKS_H

#include "r_api.h"

namespace quillon {

// x is a vector of the given type with exactly length elements.
inline bool is_vector_of(SEXP x, int type, R_xlen_t length) {
    return TYPEOF(x) == type && Rf_xlength(x) == length;
}

// x is a vector of the given type with at least min_length elements.
inline bool is_vector_of_at_least(SEXP x, int type, R_xlen_t min_length) {
    return TYPEOF(x) == type && Rf_xlength(x) >= min_length;
}

}  // namespace quillon

#endif
