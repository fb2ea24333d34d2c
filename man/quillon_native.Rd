\name{quillon_native}
\alias{quillon_native}
\alias{cf6}
\alias{quillon_concordance}
\alias{quillon_fit}
\alias{quillon_fit_intervals}
\title{The Native Interface of quillon, for Package Authors}
\description{
  The fitter behind \code{\link{ph_fit}} is the native entry point
  \code{cf6}, which R finds by name in quillon's shared library and calls
  with \code{\link{.Call}}. The dense symmetric-matrix kernels that it uses
  (\code{dmatrix}, \code{cholesky2}, \code{chsolve2}, \code{chinv2}) are
  exported as plain C symbols for other packages' native code. Further
  entry points, each named \code{quillon_}\emph{job}, serve the computations
  after a fit (such as \code{quillon_concordance} below) and the path of
  \code{\link{ph_fit}} into \code{cf6} and back (the checks, the sort and
  the standardized design in one native pass, and the summary of the
  result); the README's section \sQuote{Native entry points} lists each of
  them with its arguments and result. No routine table is registered: R finds every
  one of them by name.
}
\section{Calling cf6}{
  \preformatted{
.Call("cf6", max_iter, times, status, covariates, offsets, weights,
      strata, ties, conv_tol, pivot_tol, init_coef, rescale,
      PACKAGE = "quillon")
  }
  The twelve arguments, in this order:
  \describe{
    \item{\code{max_iter}}{integer scalar: the iteration limit. With 0 the
      model is evaluated at \code{init_coef} only.}
    \item{\code{times}}{double vector of at least n follow-up times, where n
      is the length of \code{status}.}
    \item{\code{status}}{integer vector of length n: 1 marks an event, any
      other value a censored time.}
    \item{\code{covariates}}{double matrix with exactly n rows and one
      column per covariate (column-major, as R stores it), holding as many
      elements as its \code{dim} says. It is read in place, never copied
      and never changed.}
    \item{\code{offsets}, \code{weights}}{double vectors of at least n
      elements: the offset of each linear predictor and the case weights.}
    \item{\code{strata}}{integer vector of at least n stratum-end markers
      (below).}
    \item{\code{ties}}{integer scalar: 0 for Breslow's method, 1 for
      Efron's.}
    \item{\code{conv_tol}}{double scalar: the fit has converged when
      \eqn{|1 - l_{old}/l_{new}|}{|1 - l_old / l_new|} is at most this, for
      the log partial likelihoods of two successive iterations.}
    \item{\code{pivot_tol}}{double scalar: the relative pivot tolerance of
      the Cholesky decomposition.}
    \item{\code{init_coef}}{double vector of at least as many starting
      coefficients as there are covariates. It is copied, never changed.}
    \item{\code{rescale}}{integer scalar, accepted and ignored.}
  }
  \code{cf6} checks the types and lengths above and stops with an R error
  that names the argument when one is wrong; it does not look at the
  values. Missing values, infinite times and unsorted data are the caller's
  to prevent. Of a vector longer than n it reads only the first n
  elements, so a long ALTREP vector (a compact sequence) is never
  expanded.

  \emph{The fit} is Newton--Raphson from \code{init_coef}. A candidate
  whose log partial likelihood is not at least the current one (NaN
  included) moves halfway back towards the last accepted coefficients.
  After each Newton step, coefficient j is held within
  \eqn{\pm 20\sqrt{W / I_{jj}}}{+/- 20 sqrt(W / I_jj)}, where W is the
  total weight of the events (status 1) and \eqn{I_{jj}}{I_jj} the
  information at \code{init_coef}: a bound in the units of the
  coefficient, none for a covariate without information. A tied group
  whose events all have weight 0 adds nothing. A user interrupt stops the
  fit within milliseconds and reaches R as an ordinary interrupt
  condition; \code{cf6} then returns nothing.

  \emph{Sort order and stratum markers.} The rows must be grouped by
  stratum, each stratum one contiguous run, with \code{times}
  non-decreasing inside each stratum. \code{strata[i]} is 1 when row
  \code{i} is the last (highest-indexed) row of its stratum and 0
  otherwise. The last row always ends a stratum: \code{cf6} treats it so
  whatever its marker holds, and does not write into the caller's
  \code{strata} vector. Rows with equal times in one stratum form a tied
  group. The risk set of a row is every row of its stratum at or after it,
  so with unsorted input the results are silently wrong.
  \code{\link{ph_fit}} sorts by stratum, then time, with a stable sort:
  rows with equal times keep the order in which they were given; it also
  centres and scales each covariate column and shifts the offsets before
  the call (see the Details of \code{\link{ph_fit}}).

  \emph{The result} is a list of eight elements, in this order:
  \describe{
    \item{\code{coef}}{the coefficients (a copy of \code{init_coef} with the
      first n_var elements replaced).}
    \item{\code{means}}{zeros, one per covariate: nothing is centred.}
    \item{\code{u}}{the score vector at \code{coef}.}
    \item{\code{imat}}{the inverse of the information matrix at
      \code{coef}, as a plain vector of n_var * n_var doubles without
      dimensions (symmetric; rows and columns of rejected pivots are 0).}
    \item{\code{loglik}}{the log partial likelihood at \code{init_coef} and
      at the end of the fit.}
    \item{\code{sctest}}{the score test statistic at \code{init_coef}.}
    \item{\code{iter}}{the number of iterations (integer; 0 when
      \code{max_iter} is 0).}
    \item{\code{flag}}{integer status: the rank that the decomposition of
      the final information matrix found, negated when that matrix was not
      non-negative definite, or 1000 when the iteration limit ended the
      fit.}
  }
}
\section{Calling quillon_fit}{
  \preformatted{
.Call("quillon_fit", max_iter, times, status, covariates, offsets, weights,
      strata, ties, conv_tol, pivot_tol, init_coef, rescale, threads,
      PACKAGE = "quillon")
  }
  \code{cf6} on several threads: \code{cf6}'s twelve arguments, checked as
  \code{cf6} checks them, and \code{threads}, the most threads the fit may
  use (the calling one included), one whole number from 1 to
  \code{.Machine$integer.max}. The result is \code{cf6}'s list, the same
  to the last bit for every thread count. The threads live as long as the
  call, no R function is called off the calling thread, and the fit uses
  fewer threads than asked when the data are too small to gain from them,
  and at most the processors (and 64). \code{ph_fit(..., threads = )} calls it.
}
\section{Calling quillon_fit_intervals}{
  \preformatted{
.Call("quillon_fit_intervals", entry, time, status, x, offset, weights,
      stratum_end, ties, coef, max_iter, conv_tol, pivot_tol,
      PACKAGE = "quillon")
  }
  The fitter of counting-process data: row i is at risk at the times t
  with \code{entry[i]} \eqn{< t \le}{< t <=} \code{time[i]}, and its event
  (status 1), if any, happens at \code{time[i]}. The twelve arguments, in
  this order, with n the length of \code{status} and p the columns of
  \code{x}:
  \describe{
    \item{\code{entry}}{double vector of length n: the start of each row's
      interval (\code{-Inf} for a row at risk from the start). Every row
      must have \code{entry < time}; a call with rows that do not (a NaN
      included) stops, saying how many.}
    \item{\code{time}, \code{status}, \code{x}, \code{offset},
      \code{weights}, \code{stratum_end}, \code{ties}}{as \code{cf6}'s
      \code{times}, \code{status}, \code{covariates}, \code{offsets},
      \code{weights}, \code{strata} and \code{ties}, sorted the same way
      (by stratum, then \code{time}), but each of exactly n elements.}
    \item{\code{coef}}{double vector of the p starting coefficients.}
    \item{\code{max_iter}, \code{conv_tol}, \code{pivot_tol}}{as for
      \code{cf6}.}
  }
  The checks are made before anything large is allocated and an error
  names the argument at fault. The result is \code{cf6}'s list of eight
  elements, with the same meanings. The fit is \code{cf6}'s (iteration,
  halving, bounds, decomposition and interrupts); its sweep adds a row to
  the risk set when it reaches the row's \code{time} and takes it off
  before the first event time at or below its \code{entry}, reading the
  rows in that second order from a copy that the fitter makes (its rows
  ordered by entry within each stratum, a stable sort), n * (p + 4) doubles
  of R's transient memory. The running sums are rebuilt from the rows at
  risk whenever the risk taken off since they were last built exceeds 1024
  times the risk still in them, so that departures cost at most about 10
  bits of accuracy. With every entry below every event time the results are
  \code{cf6}'s, to the bit. The fit runs on the calling thread alone.
}
\section{Calling quillon_concordance}{
  \preformatted{
.Call("quillon_concordance", times, status, covariates, coef, offsets,
      weights, strata, entry, cluster, PACKAGE = "quillon")
  }
  Harrell's concordance index of the linear predictor
  \code{offsets + covariates \%*\% coef} (formed from the offset through the
  columns in order) on rows sorted as for \code{cf6}; see
  \code{\link{concordance_index}} for the definitions. The nine arguments,
  in this order, with n the length of \code{status}:
  \describe{
    \item{\code{times}}{double vector of length n.}
    \item{\code{status}}{integer vector: 1 marks an event, any other value
      a censored time.}
    \item{\code{covariates}}{double matrix with n rows (possibly no
      columns).}
    \item{\code{coef}}{double vector, one value per column of
      \code{covariates}.}
    \item{\code{offsets}, \code{weights}}{double vectors of length n.}
    \item{\code{strata}}{integer vector of length n of stratum-end markers,
      as for \code{cf6} (the last row always ends a stratum).}
    \item{\code{entry}}{\code{NULL}, or a double vector of length n of
      start times, each finite and below the row's time: a row then covers
      (entry, time], and an event is compared with the rows at risk at its
      time only.}
    \item{\code{cluster}}{\code{NULL}, or an integer vector of length n of
      cluster codes 1..G (G at most n): the standard error then takes the
      clusters as its units.}
  }
  The lengths must be exactly these; the types and lengths are checked
  before anything is allocated, and an error names the argument at fault.
  A linear predictor that is NaN stops with an error that gives the number
  of such rows. The result is a named double vector: \code{estimate},
  \code{se}, \code{concordant}, \code{discordant}, \code{tied},
  \code{comparable} (NaN estimate and standard error when no pair is
  comparable). Nothing is written into the arguments. The scratch is
  \eqn{O(n)}{O(n)} (about 36 bytes per row) and is R's transient memory.
}
\section{Using the kernels from other native code}{
  A package that wants the kernels declares \samp{LinkingTo: quillon} (and
  \samp{Imports: quillon}, so that quillon's library is loaded) in its
  \file{DESCRIPTION} and includes the header:
  \preformatted{
#include <quillon.h>
  }
  It declares, with C linkage,
  \preformatted{
double **dmatrix(double *data, int row_length, int row_count);
int  cholesky2(double **matrix, int n, double toler);
void chsolve2(double **matrix, int n, double *y);
void chinv2(double **matrix, int n);
  }
  Every matrix is a row-pointer matrix: \code{dmatrix} builds one over an
  existing block of doubles (its pointer array comes from \code{R_alloc},
  so it lives until the current \code{.Call} returns). \code{cholesky2}
  decomposes a symmetric matrix given on its diagonal and upper triangle
  in place into \eqn{L D L'}{L D L'}, rejecting pivots below \code{toler}
  times the largest diagonal element and every pivot of zero or less
  (so the zero matrix has rank 0), and returns the number of accepted
  pivots (negated when the matrix is not non-negative definite);
  \code{chsolve2} then solves \eqn{A x = y}{A x = y} in place, and
  \code{chinv2} turns the decomposition into the (generalized) inverse on
  the diagonal and upper triangle. The header documents each argument.

  The functions are plain exported symbols of quillon's shared library, not
  registered routines, so they are not available through
  \code{R_GetCCallable}. Look them up by name in the loaded library, for
  example once per call:
  \preformatted{
#include <R_ext/Rdynload.h>
#include <quillon.h>

typedef int (*cholesky2_fn)(double **, int, double);

SEXP my_decompose(SEXP a, SEXP tol)
{
    cholesky2_fn chol =
        (cholesky2_fn) R_FindSymbol("cholesky2", "quillon", NULL);
    if (chol == NULL) Rf_error("quillon's library is not loaded");
    ...
}
  }
  where the calling R code has loaded quillon first (for example with
  \code{requireNamespace("quillon")}, or by importing it).
}
\seealso{\code{\link{ph_fit}}, which prepares the data and reads the
  result list for R users.}
\examples{
# A hand-prepared call on the bundled data, sorted by time.
sorted <- rossi[order(rossi$week), ]
x <- cbind(fin = sorted$fin == "yes", age = sorted$age, prio = sorted$prio) * 1.0
n <- nrow(sorted)
fit <- .Call("cf6", 20L, as.double(sorted$week), as.integer(sorted$arrest), x,
             rep(0, n), rep(1, n), c(rep(0L, n - 1L), 1L), 1L, 1e-9, 1e-9,
             rep(0, ncol(x)), 0L, PACKAGE = "quillon")
fit$coef
fit$flag
# the fit of ph_fit(), which sorts, centres and scales the data itself
coef(ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi))

# The same men entering follow-up at week 4 (or on release, if arrested
# before): counting-process data, in the same order.
entry <- ifelse(sorted$week > 4, 4, 0)
late <- .Call("quillon_fit_intervals", entry, as.double(sorted$week),
              as.integer(sorted$arrest), x, rep(0, n), rep(1, n),
              c(rep(0L, n - 1L), 1L), 1L, rep(0, ncol(x)), 20L, 1e-9, 1e-9,
              PACKAGE = "quillon")
late$coef
}
\keyword{interface}
