\name{baseline_hazard}
\alias{baseline_hazard}
\title{Baseline Hazard of a Proportional-Hazards Fit}
\description{
  The estimated baseline cumulative hazard of each stratum of a
  \code{\link{ph_fit}} result, with its increments, at every event time.
}
\usage{
baseline_hazard(fit, centered = FALSE)
}
\arguments{
  \item{fit}{a \code{"ph_fit"} object.}
  \item{centered}{evaluate the hazard at the fitted rows' covariate means
    rather than at covariates 0? See Details.}
}
\details{
  \strong{Linear predictor.} For a row with covariates \eqn{x} and offset
  \eqn{o}, \eqn{\eta = x^\top\beta + o}{eta = x'beta + o}. The baseline is
  the hazard at \eqn{\eta = 0}{eta = 0}: covariates 0 and offset 0 on the
  caller's scale.

  \strong{Increments.} In a stratum, let \eqn{t_k} be an event time, with
  \eqn{d} events of total case weight \eqn{W} and mean weight
  \eqn{\bar w = W/d}{w = W / d}; let
  \eqn{R = \sum w_j e^{\eta_j}}{R = sum w_j exp(eta_j)} over the rows at
  risk at \eqn{t_k} (time \eqn{\ge t_k}{>= t_k}; for counting-process
  data, below) and \eqn{E} the same sum over the \eqn{d} events. The increment of the baseline cumulative hazard
  at \eqn{t_k} is
  \itemize{
    \item under Breslow ties, \eqn{W/R}{W / R};
    \item under Efron ties,
      \eqn{\sum_{r=0}^{d-1} \bar w/(R - (r/d)E)}{sum over r = 0, ..., d-1 of w / (R - (r/d) E)}:
      the tied events leave the risk set by equal fractions, as in Efron's
      likelihood, each fraction carrying one event of the mean weight.
      With one event the two methods agree.
  }
  \eqn{H_0(t)}{H0(t)} is the sum of the increments at event times
  \eqn{t_k \le t}{t_k <= t}: it is right-continuous, and
  \code{cumhaz} at an event time includes that time's increment. A tied
  group whose events all weigh 0 is not an event time: it adds nothing.
  Before a stratum's first event \eqn{H_0 = 0}{H0 = 0}; after its last
  event \eqn{H_0}{H0} keeps its last value (an estimate the data support
  only up to the stratum's last follow-up time).

  \strong{Counting-process data.} For a fit whose rows have start times
  (each row covering the interval (start, stop], its event if any at
  stop: delayed entry, or several rows per subject for covariates that
  change over time), a row is at risk at \eqn{t} when
  \eqn{start < t \le stop}{start < t <= stop}: \eqn{R}, \eqn{E}, the
  variance terms and the derivatives below are taken over those rows only.
  A row whose start equals an event time is not at risk at that time.
  Splitting a subject's follow-up into pieces with the same covariates
  changes no risk set, hence no increment.

  \strong{Centring.} With \code{centered = TRUE} the baseline is evaluated
  at \eqn{\bar x}{xbar}, the plain column means of the fitted rows'
  covariates (offset 0; with counting-process data the means of the rows,
  that is of the intervals): every increment is multiplied by
  \eqn{\exp(\bar x^\top\beta)}{exp(xbar' beta)}. The hazard of a row
  with covariates \eqn{x} is the same either way:
  \eqn{e^{\eta} H_0(t) = e^{(x - \bar x)^\top\beta + o}\,(\textrm{centred } H_0)(t)}{exp(eta) H0(t) = exp((x - xbar)' beta + o) (centred H0)(t)}.

  \strong{Variance.} The standard errors of predictions
  (\code{\link{predict.ph_fit}}) use, for each event time, the derivative
  of the increment with respect to \eqn{\beta} and the variance of the
  increment given \eqn{\beta}. With \eqn{S} and \eqn{F} the sums of
  \eqn{w_j e^{\eta_j} x_j} over the risk set and over the events, and
  \eqn{D_r = R - (r/d)E}:
  \itemize{
    \item Breslow: the variance term is \eqn{W/R^2}{W / R^2} and the
      derivative of the increment is \eqn{-(W/R)\,S/R}{-(W / R) S / R};
    \item Efron: the variance term is
      \eqn{\sum_r \bar w/D_r^2}{sum over r of w / D_r^2} and the derivative
      is \eqn{-\sum_r (\bar w/D_r)(S - (r/d)F)/D_r}{-sum over r of (w / D_r) (S - (r/d) F) / D_r}.
  }
  Summed over \eqn{t_k \le t}{t_k <= t}, the variance terms give
  \eqn{v(t)}; the derivatives give \eqn{-H_0(t)\,a(t)}{-H0(t) a(t)}, where
  \eqn{a(t)} is the increment-weighted mean of the risk sets' covariate
  means up to \eqn{t}. Then
  \deqn{\textrm{Var}\,\hat H_0(t) \approx v(t) + H_0(t)^2\, a(t)^\top V a(t), \qquad
        \textrm{Cov}(\hat H_0(t), \hat\beta) \approx -H_0(t)\, V a(t),}{Var H0(t) ~ v(t) + H0(t)^2 a(t)' V a(t),   Cov(H0(t), beta) ~ -H0(t) V a(t),}
  with \eqn{V} the covariance matrix of \eqn{\hat\beta}{beta} (the
  fluctuation of \eqn{\hat H_0}{H0} at fixed \eqn{\beta} is uncorrelated
  with the score). Case weights count as frequencies: under Breslow ties an
  integer weight gives the same results as that many copies of the row.
}
\value{
  A data frame with one row per event time of each stratum, ordered by
  stratum (in the fit's order of the strata) and then by time, and columns
  \item{stratum}{the stratum, as text: the values of the stratum variables
    joined by \code{", "} (\code{"all"} for a fit without strata).}
  \item{time}{the event time.}
  \item{hazard}{the increment of the cumulative hazard at \code{time}.}
  \item{cumhaz}{the baseline cumulative hazard at \code{time}.}
}
\seealso{\code{\link{predict.ph_fit}}, \code{\link{survival_curves}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi,
              strata = ~ race)
bh <- baseline_hazard(fit)
head(bh)
# the cumulative hazard at the last event time of each stratum
tapply(bh$cumhaz, bh$stratum, max)
# At the mean covariates rather than at 0:
tail(baseline_hazard(fit, centered = TRUE))
}
\keyword{survival}
\keyword{models}
