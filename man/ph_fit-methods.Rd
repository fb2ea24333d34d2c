\name{ph_fit-methods}
\alias{ph_fit-methods}
\alias{print.ph_fit}
\alias{summary.ph_fit}
\alias{print.summary.ph_fit}
\alias{coef.ph_fit}
\alias{vcov.ph_fit}
\alias{logLik.ph_fit}
\alias{nobs.ph_fit}
\alias{df.residual.ph_fit}
\alias{confint.ph_fit}
\title{Methods for Proportional-Hazards Fits}
\description{
  Printing, summaries and the usual extractor functions for objects of
  class \code{"ph_fit"} made by \code{\link{ph_fit}}.
}
\usage{
\method{print}{ph_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{ph_fit}(object, conf.level = 0.95, ...)
\method{print}{summary.ph_fit}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{ph_fit}(object, ...)
\method{vcov}{ph_fit}(object, complete = TRUE,
     type = if (isTRUE(object$robust)) "robust" else "model", ...)
\method{logLik}{ph_fit}(object, ...)
\method{nobs}{ph_fit}(object, ...)
\method{df.residual}{ph_fit}(object, ...)
\method{confint}{ph_fit}(object, parm, level = 0.95,
     type = if (isTRUE(object$robust)) "robust" else "model", ...)
}
\arguments{
  \item{x, object}{a \code{"ph_fit"} object (for \code{print.summary.ph_fit},
    its summary).}
  \item{digits}{significant digits to print.}
  \item{conf.level, level}{the confidence level of the intervals.}
  \item{complete}{keep the rows and columns of coefficients that are
    \code{NA} (aliased ones, say)? With \code{FALSE} they are left out.}
  \item{type}{\code{"model"}, the inverse of the information, or
    \code{"robust"}, the robust (sandwich) variance (see
    \code{\link{ph_fit}}); the default is the one the fit uses. A fit that
    is not robust computes the robust variance when asked, with its
    clusters if it was given any and every row its own cluster otherwise.
    For \code{confint}, the variance the intervals come from.}
  \item{parm}{the coefficients to give intervals for, by position or by
    name (a name is matched to its position first); all of them by
    default.}
  \item{\dots}{not used.}
}
\value{
  \code{print} shows the call, the coefficient table and the
  likelihood-ratio test, and returns \code{x} invisibly.

  \code{summary} returns an object of class \code{"summary.ph_fit"} with
  \code{coefficients} (columns \code{coef}, \code{exp(coef)},
  \code{se(coef)}, \code{z}, \code{Pr(>|z|)}), \code{conf.int} (columns
  \code{exp(coef)}, \code{exp(-coef)} and the lower and upper limits of the
  Wald interval for the hazard ratio \code{exp(coef)}), \code{tests} (the
  likelihood-ratio, Wald and score tests with degrees of freedom and
  p-values), and the log partial likelihoods, counts and convergence
  information of the fit. Its \code{print} method shows all of this. For
  a robust fit the coefficient table has a further column \code{robust
  se}, from which \code{z}, the p-value and the intervals come, the tests
  have a further row \code{"robust Wald"}, and a line says which standard
  errors are used; \code{print} says so too.

  \code{coef} returns the named coefficients, \code{NA} for aliased ones.

  \code{vcov} returns the symmetric variance matrix with dimnames.

  \code{logLik} returns the final log partial likelihood as an object of
  class \code{"logLik"} whose \code{df} attribute is the number of
  non-aliased coefficients and whose \code{nobs} attribute is the number of
  rows used, so that \code{\link[stats]{AIC}} and \code{\link[stats]{BIC}}
  work.

  \code{nobs} returns the number of rows used in the fit.

  \code{df.residual} returns \code{Inf}. A partial likelihood leaves no
  residual degrees of freedom, and every test and interval of a fit is
  asymptotic, on the normal or chi-squared distribution; tools that choose
  between a t and a normal reference from \code{df.residual()} (a finite
  value for t) thus use the normal one, as \code{summary} does.

  \code{confint} returns a matrix of Wald intervals for the coefficients
  (on the log-hazard scale), one row per coefficient, with the conventional
  column names such as \code{"2.5 \%"} and \code{"97.5 \%"}; exponentiate
  it for intervals of the hazard ratios. They use \code{vcov(object, type
  = type)}: by default the robust variance for a robust fit. Intervals from
  the robust variance carry the attribute \code{variance = "robust"}, which
  their printout shows.
}
\seealso{\code{\link{ph_fit}}, \code{\link{plot.ph_fit}},
  \code{\link{fitted.ph_fit}} (fitted values, weights, the model frame and
  design), \code{\link{anova.ph_fit}} (likelihood-ratio tests)}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
coef(fit)
vcov(fit)
logLik(fit)
AIC(fit)
exp(confint(fit))
summary(fit, conf.level = 0.9)
df.residual(fit)  # Inf: the tests are asymptotic

# Robust standard errors, every man his own cluster
robust <- update(fit, robust = TRUE)
vcov(robust)
vcov(robust, type = "model")
confint(robust)                  # says that it is robust
confint(robust, type = "model")
}
\keyword{methods}
