\name{survival_curves}
\alias{survival_curves}
\alias{print.ph_curves}
\alias{plot.ph_curves}
\alias{as.data.frame.ph_curves}
\alias{quantile.ph_curves}
\alias{median.ph_curves}
\title{Survival Curves with Confidence Bands from a Proportional-Hazards Fit}
\description{
  Predicted survival curves of chosen covariate profiles, with pointwise
  confidence bands, and the methods to print, plot, tabulate and take
  quantiles (such as the median survival time) of them.
}
\usage{
survival_curves(fit, newdata, times = NULL, conf.level = 0.95)

\method{print}{ph_curves}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{ph_curves}(x, conf.int = TRUE, col = NULL, lty = 1, lwd = 1.5,
     xlab = "Time", ylab = "Survival probability", main = NULL,
     xlim = NULL, ylim = c(0, 1), legend = "bottomleft", ...)
\method{as.data.frame}{ph_curves}(x, row.names = NULL, optional = FALSE, ...)
\method{quantile}{ph_curves}(x, probs = c(0.25, 0.5, 0.75), ...)
\method{median}{ph_curves}(x, na.rm = FALSE, ...)
}
\arguments{
  \item{fit}{a \code{"ph_fit"} object.}
  \item{newdata}{the profiles: one curve per row, given as for
    \code{\link{predict.ph_fit}} (with each row's stratum where the fit has
    strata). Without it, one curve per stratum at the fitted rows' column
    means, with offset 0: the curves of the centred baseline.}
  \item{times}{the times of the curves; by default the event times of the
    strata of the curves. Given times are sorted and made distinct.}
  \item{conf.level}{the level of the pointwise bands.}
  \item{x}{a \code{"ph_curves"} object.}
  \item{digits}{significant digits to print.}
  \item{conf.int}{draw the bands?}
  \item{col, lty, lwd}{colours, line types and width of the curves
    (recycled); each band is drawn in its curve's colour, made
    transparent.}
  \item{xlab, ylab, main, xlim, ylim}{as for \code{\link[graphics]{plot.default}}.}
  \item{legend}{where to put the legend (see
    \code{\link[graphics]{legend}}), or \code{FALSE} for none. A legend is
    drawn for at most 20 curves.}
  \item{row.names, optional}{as for \code{\link[base]{as.data.frame}};
    \code{optional} is not used.}
  \item{probs}{survival quantiles to find: the time at which each curve
    first falls to \eqn{1 - p}{1 - p} or below.}
  \item{na.rm}{not used: curves with missing values have \code{NA}
    quantiles.}
  \item{\dots}{for \code{plot}, further graphical parameters passed to
    \code{\link[graphics]{plot.default}}; otherwise not used.}
}
\details{
  The curve of a profile is
  \eqn{\hat S(t) = \exp(-\hat H(t \mid x))}{S(t) = exp(-H(t | x))} with
  \eqn{\hat H(t \mid x) = e^\eta H_0(t)}{H(t | x) = exp(eta) H0(t)}, and its
  standard error is \eqn{\hat S\,\textrm{se}(\hat H)}{S se(H)}, with the
  delta-method standard error of \code{\link{predict.ph_fit}}, which
  includes the variance of the baseline and its covariance with the
  coefficients. The band is built on the log cumulative hazard,
  \eqn{\log \hat H \pm z\,\textrm{se}(\hat H)/\hat H}{log H +/- z se(H) / H},
  and mapped back, so it stays within [0, 1]:
  \eqn{\exp(-\hat H e^{\pm w})}{exp(-H exp(+/- w))},
  \eqn{w = z\,\textrm{se}(\hat H)/\hat H}{w = z se(H) / H}. Before a
  stratum's first event the curve and its band are 1.

  For a fit of counting-process data (rows with start times) the start
  times enter the baseline only, through its risk sets (see
  \code{\link{baseline_hazard}}); the curve of a profile is still
  absolute, from the time origin, for covariates held constant since then.
  A subject whose covariates change over time has no single such curve.

  Quantiles are read from the curve at its \code{times}: the first time at
  which \eqn{\hat S \le 1 - p}{S <= 1 - p}, with limits from the first
  times at which the lower and the upper band do so; \code{NA} when the
  curve (or band) never falls that far. Ask for fine \code{times} (the
  default: every event time) for precise quantiles.

  A request for more than \code{getOption("quillon.max_cells", 1e8)} curves
  \eqn{\times}{x} times is refused (ask for fewer \code{times}).
}
\value{
  \code{survival_curves} returns an object of class \code{"ph_curves"}, a
  list with
  \item{time}{the times, increasing.}
  \item{surv, std.err, lower, upper}{matrices with one row per curve and one
    column per time: the survival probabilities, their standard errors and
    the band.}
  \item{curve}{the label of each curve: the row names of \code{newdata}
    (or the row numbers), or \code{"means"}.}
  \item{stratum}{the stratum of each curve.}
  \item{n_strata, conf.level, call}{the fit's number of strata, the level
    and the call.}

  \code{print} shows the median of each curve with its limits;
  \code{plot} draws step curves with their bands and a legend, and returns
  \code{x} invisibly; \code{as.data.frame} returns the long format, one row
  per curve and time (columns \code{curve}, \code{stratum}, \code{time},
  \code{survival}, \code{std.err}, \code{lower}, \code{upper}), curve by
  curve; \code{quantile} returns a data frame with columns \code{curve},
  \code{stratum}, \code{probability}, \code{quantile}, \code{lower} and
  \code{upper}; \code{median} the same for \code{probs = 0.5}, with
  \code{median} in place of \code{quantile} and no \code{probability}.
}
\seealso{\code{\link{predict.ph_fit}}, \code{\link{baseline_hazard}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
profiles <- data.frame(fin = c("no", "yes"), age = c(20, 40), prio = c(8, 0),
                       row.names = c("young, 8 priors, no aid", "older, no priors, aid"))
curves <- survival_curves(fit, profiles)
curves
quantile(curves, probs = 0.25)
head(as.data.frame(curves))
path <- tempfile(fileext = ".png")
png(path)
plot(curves, main = "Rearrest")
dev.off()
unlink(path)
}
\keyword{survival}
\keyword{hplot}
