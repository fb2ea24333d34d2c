// The one place where the library includes R's headers. Only the fit entry
// point and dmatrix's allocation use them; the engine and the other kernels
// are free of R.
#ifndef QUILLON_R_API_H
#define QUILLON_R_API_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>

#endif
