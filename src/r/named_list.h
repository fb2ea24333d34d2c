// A named R list from SEXPs the caller holds, for the entry points' results.
#ifndef QUILLON_NAMED_LIST_H
#define QUILLON_NAMED_LIST_H

#include "r_api.h"

// A list of the n elements parts[k] named names[k]. The list comes back
// unprotected: the caller returns it (after releasing its own protections)
// without allocating anything in between.
SEXP named_list(int n, const char *const *names, const SEXP *parts);

#endif
