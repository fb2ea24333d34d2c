// The one place where the library includes R's headers, for the R boundary
// in this folder (the .Call entry points and dmatrix's allocation). The
// engine (src/fit) and the kernels (src/linalg) include no R header.
#ifndef QUILLON_R_API_H
#define QUILLON_R_API_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
// For Rf_onintr, which raises a user interrupt; R declares it for every
// platform with its graphics-device API.
#include <R_ext/GraphicsEngine.h>

#endif
