// Large result vectors that are written once, right after they are made.
#ifndef QUILLON_FRESH_VECTOR_H
#define QUILLON_FRESH_VECTOR_H

#include "r_api.h"

namespace quillon_r {

// Rf_allocVector(type, n) (Rf_allocMatrix for rows x columns), with a hint
// to the operating system that a large one be backed by huge pages.
//
// A vector of many megabytes is fresh memory that the system maps in a page
// at a time on its first write: about 20,000 page faults for the 80 MB
// design of a million rows and ten covariates, which in a virtual machine
// cost more than standardizing the design. Linux can back such memory with
// 2 MB pages instead when asked (madvise MADV_HUGEPAGE, where transparent
// huge pages are enabled for madvised memory), and the faults all but
// vanish. The hint changes nothing else; elsewhere there is none. Protect
// the result as any new vector.
SEXP fresh_vector(SEXPTYPE type, R_xlen_t n);
SEXP fresh_matrix(SEXPTYPE type, int rows, int columns);

}  // namespace quillon_r

#endif
