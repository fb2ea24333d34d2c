\name{ph_fit}
\alias{ph_fit}
\title{Fit a Stratified Proportional-Hazards Regression Model}
\description{
  Fits a proportional-hazards regression model to right-censored survival
  data by maximising the log partial likelihood with Newton-Raphson
  iterations (with step halving and bounded steps). Tied event times are
  handled by Efron's or Breslow's method; case weights, offsets and strata
  are supported.
}
\usage{
ph_fit(time, status, x, strata = NULL, weights = NULL, offset = NULL,
       ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
       conv_tol = 1e-9, pivot_tol = 1e-9, cluster = NULL,
       robust = !is.null(cluster))
}
\arguments{
  \item{time}{numeric vector of follow-up times, finite.}
  \item{status}{event indicator of the same length: 1 (or \code{TRUE}) for
    an event, 0 (or \code{FALSE}) for a censored time.}
  \item{x}{the covariates: a numeric matrix, a numeric vector (one
    covariate) or a data frame. Factor, character and logical columns of a
    data frame are expanded with \code{\link[stats]{model.matrix}} and the
    intercept column is removed, so each factor is coded by treatment
    contrasts against its first level. Column names are kept; unnamed matrix
    columns are called \code{x1}, \code{x2}, \ldots. A matrix with no
    columns fits the null model.}
  \item{strata}{\code{NULL} (one stratum), a vector or factor, or a list (or
    data frame) of them; every distinct combination of values makes one
    stratum with its own baseline hazard.}
  \item{weights}{\code{NULL} or finite non-negative case weights.}
  \item{offset}{\code{NULL} or a finite offset added to each linear
    predictor.}
  \item{ties}{the handling of tied event times: \code{"efron"} (the
    default) or \code{"breslow"}.}
  \item{init}{\code{NULL} (all zeros) or the starting coefficients, one per
    column of the expanded design.}
  \item{max_iter}{the largest number of Newton-Raphson iterations, a whole
    number of at least 0. With 0 the model is only evaluated at
    \code{init}.}
  \item{conv_tol}{convergence tolerance on the relative change of the log
    partial likelihood between iterations.}
  \item{pivot_tol}{relative pivot tolerance of the Cholesky decomposition of
    the information matrix; a column whose pivot falls below it is treated
    as aliased.}
  \item{cluster}{\code{NULL}, or the cluster of each row for the robust
    variance: a vector or factor of the same length as \code{time}, a list
    (or data frame) of them (each distinct combination is a cluster), or a
    one-sided formula such as \code{~ id} whose variables are looked up in
    the formula's environment. Rows of one cluster (several rows of one
    subject, say) need not be independent; clusters must be.}
  \item{robust}{whether to compute the robust (sandwich) variance, and use
    it for standard errors; \code{TRUE} by default when \code{cluster} is
    given. \code{robust = TRUE} without \code{cluster} makes every row its
    own cluster.}
}
\details{
  Rows with a missing value in any argument (including any covariate,
  stratum or cluster variable) are dropped with one warning that says how
  many; their
  indices are kept in the result as \code{dropped}. After that, every input
  is checked and an error naming the argument is raised for a bad one.
  Data without an event, or with weight 0 on every event, are refused:
  there is nothing to fit.

  The rows are then put in the order that the native fitter needs (see
  \link{quillon_native}): by stratum, then by time. Strata are ordered by
  the values of the stratum variables (a factor by its levels, anything else
  by its sorted distinct values, the first variable of a list varying
  slowest). The sort is stable: rows with equal times keep the order in
  which they were given, so data already sorted give the same bits as a
  direct call of the native fitter, and the same strata coded differently
  but with the same order of values give a bit-identical fit. Rows with
  equal times given in another order sum in another order, which can change
  the last bits of the results. The caller's objects are never modified.

  Warnings are given when the fit did not converge within \code{max_iter}
  iterations; when the design is rank-deficient (the aliased columns are
  named, and their coefficients are \code{NA}, as in \code{\link[stats]{lm}});
  and when a coefficient is probably infinite. The last is the case of a
  monotone likelihood, for example when every event in one group happens
  while no one of another group can fail: the partial likelihood keeps
  rising as the coefficient grows. It is detected when one more Newton step
  from the returned coefficients would still change the linear predictor
  by more than 0.1 over the range of the covariate, and either the fit
  converged (it was held at the step bound) or the standard error exceeds
  the coefficient.

  \emph{Robust variance.} With \eqn{V} the model variance (\code{var}) and
  \eqn{L_g = \sum_{i \in g} w_i U_i}{L_g = sum over the rows i of cluster g
  of w_i U_i} the sum over cluster \eqn{g} of the weighted score residuals
  (see \code{\link{residuals.ph_fit}}), the robust variance is
  \deqn{V \left(\sum_g L_g L_g^T\right) V,}{V (sum_g L_g L_g') V,}
  the sum of the outer products of the clusters' summed dfbeta rows, with
  no small-sample factor such as \eqn{G/(G-1)}. It does not change when
  every row is repeated with the copies in the row's cluster, whereas the
  model variance halves. For a robust fit, \code{vcov},
  \code{summary}, \code{print}, \code{confint} and the plot use it, and
  say so; \code{vcov(fit, type = "robust")} gives it for any fit.
}
\value{
  An object of class \code{"ph_fit"}, a list with
  \item{coefficients}{the named coefficients; \code{NA} for aliased
    columns.}
  \item{var}{the variance matrix (the inverse of the information), with
    dimnames; \code{NA} in the rows and columns of aliased coefficients.}
  \item{loglik}{the log partial likelihood at \code{init} and at the end.}
  \item{score}{the score vector at the returned coefficients.}
  \item{tests}{a matrix with rows \code{"likelihood ratio"}, \code{"Wald"}
    and \code{"score"} and columns \code{statistic}, \code{df} and \code{p}:
    the three tests of the hypothesis that the coefficients equal
    \code{init}, on as many degrees of freedom as there are non-aliased
    coefficients. The score test is evaluated at \code{init}.}
  \item{aliased}{named logical vector: which columns are aliased.}
  \item{rank}{the number of non-aliased coefficients.}
  \item{iter}{the number of iterations run (0 when \code{max_iter} is 0).}
  \item{converged}{whether the convergence test was met.}
  \item{flag}{the native fitter's status code: the rank that the
    decomposition found (negative when the information matrix was not
    non-negative definite), or 1000 when the iteration limit ended the
    fit.}
  \item{max_iter, init}{the arguments as used.}
  \item{next_step}{the Newton step that one more iteration would take.}
  \item{infinite}{the names of the coefficients that are probably
    infinite.}
  \item{n, nevent, n_strata}{the number of rows used, of events and of
    strata.}
  \item{dropped}{the indices of the rows dropped for missing values.}
  \item{ties, call}{the tie method and the matched call.}
  \item{assign, term_labels}{the term (an index into \code{term_labels})
    of each column of the design: a factor expanded into several columns is
    one term; any other column is a term of its own. Used by
    \code{\link{ph_test}}.}
  \item{robust}{whether the fit is robust.}
  \item{robust_var}{for a robust fit, the robust variance, shaped like
    \code{var}.}
  \item{n_clusters}{for a robust fit, the number of clusters.}
  \item{prepared}{the data as the native fitter read them, in its order,
    for the computations after the fit (residuals, robust variance, tests);
    with a cluster, \code{prepared$cluster} holds each sorted row's
    cluster as a code 1, 2, \ldots.}
}
\seealso{
  \code{\link{summary.ph_fit}} and the other methods for the result;
  \code{\link{read_rossi}} for the bundled data; \link{quillon_native} for
  the native interface.
}
\examples{
rossi <- read_rossi()
fit <- ph_fit(rossi$week, rossi$arrest,
              rossi[c("fin", "age", "race", "wexp", "mar", "paro", "prio")])
fit
summary(fit)

# one baseline hazard per level of education
ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")],
       strata = rossi$educ, ties = "breslow")

# robust standard errors, with the men of each age as a cluster
robust <- ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")],
                 cluster = rossi$age)
summary(robust)
vcov(robust, type = "model")
}
\keyword{survival}
\keyword{regression}
