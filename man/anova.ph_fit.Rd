\name{anova.ph_fit}
\alias{anova.ph_fit}
\alias{drop1.ph_fit}
\title{Likelihood-Ratio Tests of Proportional-Hazards Fits}
\description{
  Likelihood-ratio tests between nested fits made by \code{\link{ph_fit}},
  of the terms of one fit added in sequence, or of each term left out.
}
\usage{
\method{anova}{ph_fit}(object, \dots, test = "Chisq")
\method{drop1}{ph_fit}(object, scope, scale = 0, test = c("none", "Chisq"), k = 2,
      trace = FALSE, \dots)
}
\arguments{
  \item{object}{a \code{"ph_fit"} object.}
  \item{\dots}{for \code{anova}, more \code{"ph_fit"} objects to compare
    with \code{object}; for \code{drop1}, not used.}
  \item{test}{for \code{anova}, \code{"Chisq"} (the only test; accepted
    for the habit of \code{anova.glm}); for \code{drop1}, \code{"Chisq"}
    adds the likelihood-ratio statistic and its p-value.}
  \item{scope}{the terms to leave out in turn, as a character vector of
    term labels or a formula; by default every term that can be left out
    without breaking the marginality of an interaction
    (\code{\link[stats]{drop.scope}}).}
  \item{scale, trace}{not used; accepted for \code{\link[stats]{step}}.}
  \item{k}{the weight of each degree of freedom in the AIC.}
}
\details{
  With several fits, \code{anova} compares them in the order given: the
  statistic of each row is twice the rise of the log partial likelihood
  from the fit before, \eqn{2(\ell_i - \ell_{i-1})}{2 (loglik_i -
  loglik_(i-1))}, on as many degrees of freedom as estimated coefficients
  were added (negative, with a negative statistic, when a fit has fewer
  than the one before; its p-value is then that of the absolute values).
  The fits should be nested, which is not checked. They must be made on
  the same rows (the same times, status and weights in the same order, and
  the same rows left out for missing values), with the same strata and the
  same tie method; fits that differ in any of these are refused, since
  their likelihoods cannot be compared. Fitting a smaller model to data
  with fewer missing values is the usual way to get different rows: use
  \code{subset} or complete the data first.

  With one fit, \code{anova} adds the terms of its formula one at a time,
  from the null model, and tests each addition; \code{drop1} leaves out
  each term of \code{scope} in turn. Both refit the columns of the fit's
  own design (\code{model.matrix(fit)}) on the same rows, from
  coefficients 0, with the fit's tie method and tolerances; a term whose
  columns are all aliased adds no degree of freedom and gets no p-value.
  Both need a fit made from a formula.
}
\value{
  A data frame of class \code{"anova"} with a heading. For \code{anova},
  one row per fit (named \code{1}, \code{2}, \ldots) or per term (the
  first row, \code{NULL}, the model without covariates), and the columns
  \code{loglik} (the final log partial likelihood), \code{Chisq} (the
  likelihood-ratio statistic), \code{Df} and \code{Pr(>|Chi|)}. For
  \code{drop1}, the row \code{<none>} (the fit itself) and one row per term
  left out, with the columns \code{Df} (the coefficients lost),
  \code{loglik}, \code{AIC} and, with \code{test = "Chisq"}, \code{LRT}
  and \code{Pr(>Chi)}.
}
\seealso{\code{\link{ph_fit}}, \code{\link{fitted.ph_fit}} (for
  \code{extractAIC} and \code{step})}
\examples{
small <- ph_fit(cbind(week, arrest) ~ fin + age, data = rossi)
large <- update(small, . ~ . + prio + wexp)
anova(small, large)
anova(large)
drop1(large, test = "Chisq")
}
\keyword{models}
