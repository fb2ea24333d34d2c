\name{predict.ph_fit}
\alias{predict.ph_fit}
\title{Predictions from a Proportional-Hazards Fit}
\description{
  Linear predictors, hazard ratios, expected events, cumulative hazards and
  survival probabilities from a \code{\link{ph_fit}} result, for the fitted
  rows or for new ones, with delta-method standard errors.
}
\usage{
\method{predict}{ph_fit}(object, newdata,
        type = c("link", "hazard_ratio", "expected_events", "survival", "cumhaz"),
        times = NULL, se.fit = FALSE, centered = FALSE,
        na.action = na.pass, ...)
}
\arguments{
  \item{object}{a \code{"ph_fit"} object.}
  \item{newdata}{optional: the rows to predict for, a data frame or a
    numeric matrix (see \sQuote{New data}). Without it, the fitted rows are
    used, in the caller's order.}
  \item{type}{what to predict (see \sQuote{Types}).}
  \item{times}{for \code{"survival"} and \code{"cumhaz"}: the times at
    which to evaluate each row (non-negative when the fit's times are, and
    finite). With \code{times = NULL} each row is evaluated at its own
    time.}
  \item{se.fit}{also return standard errors?}
  \item{centered}{for \code{"link"} and \code{"hazard_ratio"}: measure the
    covariates from the fitted rows' column means?}
  \item{na.action}{what to do with rows of \code{newdata} that have missing
    values: \code{\link[stats]{na.pass}} (the default) predicts \code{NA}
    for them, \code{\link[stats]{na.omit}} leaves them out and
    \code{\link[stats]{na.exclude}} leaves them out and then pads the
    results with \code{NA}. A function or its name.}
  \item{\dots}{not used.}
}
\section{Types}{
  With \eqn{\eta = x^\top\beta + o}{eta = x'beta + o} the linear predictor
  of a row (its offset \eqn{o} included) and \eqn{H_0}{H0} the baseline
  cumulative hazard of its stratum (\code{\link{baseline_hazard}}):
  \describe{
    \item{\code{"link"}}{\eqn{\eta}{eta}. With \code{centered = TRUE},
      \eqn{\eta - \bar x^\top\beta}{eta - xbar' beta}, where \eqn{\bar x}{xbar}
      are the plain column means of the fitted rows' covariates.}
    \item{\code{"hazard_ratio"}}{\eqn{e^\eta}{exp(eta)} (centred likewise).}
    \item{\code{"expected_events"}}{\eqn{e^\eta H_0(t)}{exp(eta) H0(t)} at
      the row's own time \eqn{t}; for a row with a start time \eqn{s}
      (counting-process data), over its own interval:
      \eqn{e^\eta (H_0(t) - H_0(s))}{exp(eta) (H0(t) - H0(s))}, so that the
      expected events of a subject's rows add up to those of its whole
      follow-up. For the fitted rows under Efron ties, an
      event of a tied group is exposed at its own time to its share of the
      group's increment, \eqn{\sum_r \bar w(1 - r/d)/(R - (r/d)E)}{sum over r of w (1 - r/d) / (R - (r/d) E)},
      rather than to all of it, as in Efron's likelihood; so the fitted
      rows' expected events, weighted by their case weights, add up to
      the weighted number of events of each stratum under either method.
      New rows have no such share.}
    \item{\code{"cumhaz"}}{\eqn{e^\eta H_0(t)}{exp(eta) H0(t)}: one value
      per row at its own time, or, with \code{times}, a matrix with a row
      per row and a column per time. It is absolute, from the time origin,
      also for a row with a start time: the covariates are taken as
      constant since the origin.}
    \item{\code{"survival"}}{\eqn{\exp(-e^\eta H_0(t))}{exp(-exp(eta) H0(t))},
      shaped likewise.}
  }
  \code{centered} leaves \code{"expected_events"}, \code{"cumhaz"} and
  \code{"survival"} unchanged: they are absolute.
}
\section{Standard errors}{
  With \eqn{V} the covariance matrix of \eqn{\hat\beta}{beta}:
  \itemize{
    \item \code{"link"}: \eqn{\sqrt{x^\top V x}}{sqrt(x' V x)} (with
      \eqn{x - \bar x}{x - xbar} for \code{centered = TRUE}); the offset is
      fixed.
    \item \code{"hazard_ratio"}: \eqn{e^\eta \sqrt{x^\top V x}}{exp(eta) sqrt(x' V x)}.
    \item \code{"cumhaz"}: from the delta method on
      \eqn{\hat H(t \mid x) = e^{\hat\eta}\hat H_0(t)}{H(t | x) = exp(eta) H0(t)},
      whose derivative in \eqn{\beta} is
      \eqn{e^\eta H_0(t)(x - a(t))}{exp(eta) H0(t) (x - a(t))}:
      \deqn{\textrm{Var}\,\hat H(t \mid x) \approx e^{2\eta}\left[v(t) + H_0(t)^2\,(x - a(t))^\top V (x - a(t))\right]}{Var H(t | x) ~ exp(2 eta) [v(t) + H0(t)^2 (x - a(t))' V (x - a(t))]}
      with \eqn{v(t)} the summed variance terms of the increments and
      \eqn{a(t)} the increment-weighted mean of the risk sets' covariate
      means up to \eqn{t}, both for the method of ties of the fit (see
      \code{\link{baseline_hazard}}). Expanded, the bracket is
      \eqn{\textrm{Var}\,\hat H_0(t) + H_0^2 x^\top V x + 2 H_0 x^\top \textrm{Cov}(\hat\beta, \hat H_0(t))}{Var H0(t) + H0^2 x'Vx + 2 H0 x' Cov(beta, H0(t))}:
      the variance of the baseline, that of the linear predictor and their
      covariance.
    \item \code{"survival"}: \eqn{\hat S\,\textrm{se}(\hat H)}{S se(H)}.
    \item \code{"expected_events"}: not available.
  }
  Before a stratum's first event the cumulative hazard is 0 and so is its
  standard error. The quadratic form is evaluated in a factorisation of
  \eqn{V} that keeps its accuracy for rows close to the risk-set means.
}
\section{New data}{
  For a fit made from a formula, \code{newdata} is a data frame of the
  variables the fit used, as for \code{\link[stats]{predict.lm}}: the
  design is rebuilt through the fit's terms, factor levels and contrasts
  (so factors are coded, and \code{poly()} or spline bases evaluated, as in
  the fit; a missing variable or a factor level the fit has not seen is an
  error that names it), the formula's \code{offset()} terms are evaluated
  again, and so is the \code{offset} argument when it was given as
  variables of the data. The strata come from the variables of the
  \code{strata} formula (or the column named by \code{strata}); strata
  that were given as vectors from outside the data are given instead as a
  column \code{strata} of labels, as below. The time of each row, where
  needed, comes from the variables of the response \code{cbind(time,
  status)}, and for counting-process data its start time too, from the
  response \code{cbind(start, stop, status)}.

  For a fit of the matrix interface, \code{newdata} holds the design's
  columns by name (those of \code{names(coef(object))} whose coefficients
  are not aliased, numeric), and, where needed:
  \itemize{
    \item \code{strata}: for a fit with strata, each row's stratum label as
      \code{\link{baseline_hazard}} shows it (the values of the stratum
      variables joined by \code{", "}); a stratum that the fit has not seen
      is an error. \code{"link"} and \code{"hazard_ratio"} do without it;
    \item \code{offset}: the row's offset; required when the fit had a
      non-zero offset, 0 otherwise;
    \item \code{time}: the row's time, for \code{"expected_events"} and for
      \code{"survival"} and \code{"cumhaz"} without \code{times};
    \item \code{entry}: optionally, the row's start time, for
      \code{"expected_events"} over (entry, time]; it must lie below
      \code{time}. Without it a row counts from the time origin.
  }
  A missing column is an error that names it.
}
\section{Size}{
  A request for more than \code{getOption("quillon.max_cells", 1e8)} rows
  \eqn{\times}{x} times is refused (ask for fewer \code{times}): nothing
  larger than the result is ever allocated.
}
\value{
  A vector with one value per row (for \code{times}, a matrix with a row per
  row and a column per time), named after the rows of \code{newdata}; for
  the fitted rows, in the caller's order. With \code{se.fit = TRUE}, a list
  with elements \code{fit} and \code{se.fit} of that shape, as for
  \code{\link[stats]{predict.lm}}.
}
\seealso{\code{\link{baseline_hazard}}, \code{\link{survival_curves}},
  \code{\link{ph_fit}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi,
              strata = ~ race)
head(predict(fit, se.fit = TRUE)$se.fit)
# Expected events add up to the events of each stratum:
tapply(predict(fit, type = "expected_events"), rossi$race, sum)
table(rossi$race[rossi$arrest == 1])
# Two new men, at 26 and 52 weeks:
new <- data.frame(fin = c("no", "yes"), age = c(20, 40), prio = c(6, 0),
                  race = c("black", "other"))
predict(fit, new, type = "survival", times = c(26, 52), se.fit = TRUE)
predict(fit, new, type = "hazard_ratio", centered = TRUE)

# A fit of the matrix interface takes the design's columns by name, and
# the stratum labels in a column 'strata':
m <- ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")],
            strata = rossi$race)
new_design <- data.frame(finyes = c(0, 1), age = c(20, 40), prio = c(6, 0),
                         strata = c("black", "other"))
predict(m, new_design, type = "survival", times = c(26, 52))
}
\keyword{survival}
\keyword{models}
