\name{fitted.ph_fit}
\alias{fitted.ph_fit}
\alias{weights.ph_fit}
\alias{terms.ph_fit}
\alias{formula.ph_fit}
\alias{model.frame.ph_fit}
\alias{model.matrix.ph_fit}
\alias{deviance.ph_fit}
\alias{extractAIC.ph_fit}
\title{What a Proportional-Hazards Fit Was Made Of}
\description{
  The fitted linear predictor, the case weights, and the terms, formula,
  model frame and design of a fit made by \code{\link{ph_fit}}, as R's
  modelling functions give them for \code{\link[stats]{lm}} fits; with
  \code{deviance} and \code{extractAIC}, \code{\link[stats]{step}} works.
}
\usage{
\method{fitted}{ph_fit}(object, \dots)
\method{weights}{ph_fit}(object, \dots)
\method{terms}{ph_fit}(x, \dots)
\method{formula}{ph_fit}(x, \dots)
\method{model.frame}{ph_fit}(formula, \dots)
\method{model.matrix}{ph_fit}(object, \dots)
\method{deviance}{ph_fit}(object, \dots)
\method{extractAIC}{ph_fit}(fit, scale = 0, k = 2, \dots)
}
\arguments{
  \item{object, x, formula, fit}{a \code{"ph_fit"} object.}
  \item{scale}{not used (there is no scale parameter); accepted for
    \code{\link[stats]{step}}.}
  \item{k}{the weight of each degree of freedom in the AIC.}
  \item{\dots}{for \code{model.frame}, optionally \code{data},
    \code{subset} or \code{na.action} to build the frame with; otherwise
    not used.}
}
\value{
  \code{fitted} returns the linear predictor of each row used,
  \eqn{x^T\hat\beta + \mathrm{offset}}{x' beta + offset}, on the caller's
  scale and \strong{not centred}: \eqn{x} is the row of the design as
  given, not its difference from the covariate means (which moves every
  value by one constant, \code{sum(coef(fit) * fit$center)}, and leaves
  the partial likelihood unchanged). Rows are in the caller's order; under
  \code{na.action = na.exclude} the vector has one element per row of the
  data that \code{subset} kept, with \code{NA} in the rows left out for
  missing values. Coefficients set to \code{NA} (see \code{\link{ph_fit}})
  enter with the value the fitter reached.

  \code{weights} returns the case weights of the rows used (1 where none
  were given), in the caller's order and padded like \code{fitted}.

  \code{terms}, \code{formula}, \code{model.frame} and \code{model.matrix}
  need a fit made from a formula. \code{model.frame} returns the frame the
  fit used (kept with \code{model = TRUE}, or built again from the call in
  the formula's environment; with \code{data}, \code{subset} or
  \code{na.action}, a frame built with them). \code{model.matrix} returns
  the design the fit used, on the caller's scale, without an intercept
  column, with the attributes \code{"assign"} (which term each column
  belongs to) and \code{"contrasts"}.

  \code{deviance} returns minus twice the final log partial likelihood.
  There is no saturated model to measure it from, so it is not a deviance
  in the sense of \code{\link[stats]{glm}}, but the difference between two
  nested fits on the same rows is their likelihood-ratio statistic.
  \code{extractAIC} returns the number of estimated coefficients and
  \eqn{-2\log L + k \cdot \mathrm{df}}{-2 log L + k df}.
}
\seealso{\code{\link{ph_fit}}, \code{\link{anova.ph_fit}},
  \code{\link{residuals.ph_fit}}, \code{\link{ph_fit-methods}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi,
              na.action = na.exclude)
head(fitted(fit))
formula(fit)
head(model.matrix(fit))
attr(terms(fit), "term.labels")
dim(model.frame(fit))
table(weights(fit))
deviance(fit)     # -2 log partial likelihood
extractAIC(fit)
# step() leaves out terms while the AIC falls
step(ph_fit(cbind(week, arrest) ~ fin + age + prio + educ, data = rossi))
}
\keyword{models}
