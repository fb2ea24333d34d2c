// The one place where the library includes R's headers, for the R boundary
// in this folder (the .Call entry points and dmatrix's allocation). The
// engine (src/fit) and the kernels (src/linalg) include no R header.
#ifndef QUILLON_R_API_H
#define QUILLON_R_API_H

#define R_NO_REMAP
#include <R.h>
#include <Rinternals.h>
// R's distribution functions (Rf_pchisq). Rmath.h names them by macros
// such as pchisq for Rf_pchisq; R_NO_REMAP_RMATH would drop those macros
// and with them the declarations of the names that R exports, so the one
// this folder uses is declared here instead.
extern "C" double Rf_pchisq(double x, double df, int lower_tail, int log_p);
// For Rf_onintr, which raises a user interrupt; R declares it for every
// platform with its graphics-device API.
#include <R_ext/GraphicsEngine.h>

#endif
