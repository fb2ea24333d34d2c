\name{ph_test}
\alias{ph_test}
\alias{print.ph_test}
\alias{plot.ph_test}
\title{Score Test of Proportional Hazards}
\description{
  Tests whether the coefficients of a \code{\link{ph_fit}} result change
  with time: the score test of \eqn{\theta = 0} in the model whose
  coefficient \eqn{j} at time \eqn{t} is \eqn{\beta_j + \theta_j g(t)}{beta_j
  + theta_j g(t)}, for each term of the design and for all of them, with a
  plot of the scaled Schoenfeld residuals against \eqn{g(t)}.
}
\usage{
ph_test(fit, transform = "km", exact = TRUE)
\method{print}{ph_test}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{ph_test}(x, which = NULL, df = 4, level = 0.95, band = TRUE,
     col = "grey40", ask = NULL, ...)
}
\arguments{
  \item{fit}{a \code{"ph_fit"} object.}
  \item{transform}{the function \eqn{g} of event time: \code{"km"}
    (\eqn{1 - \mathrm{KM}(t-)}{1 - KM(t-)}, one less the left-continuous
    Kaplan-Meier estimate of all rows, strata pooled), \code{"rank"} (the
    average rank of \eqn{t} among the event times), \code{"identity"}
    (\eqn{t}) or \code{"log"} (\eqn{\log t}{log t}; event times must then be
    positive). The Kaplan-Meier estimate and the ranks count each row by
    its weight.}
  \item{exact}{\code{TRUE} for the exact score test, \code{FALSE} for the
    usual approximation (see Details).}
  \item{x}{a \code{"ph_test"} object.}
  \item{digits}{significant digits of the p-values.}
  \item{which}{the columns of the design to plot, by name or number; all of
    them by default, one plot each.}
  \item{df}{the degrees of freedom of the smoothing spline
    (\code{\link[stats]{smooth.spline}}).}
  \item{level}{the coverage of the pointwise band.}
  \item{band}{draw the band?}
  \item{col}{the colour of the points.}
  \item{ask}{ask before each new plot? By default when there are more plots
    than panels on an interactive device.}
  \item{\dots}{further graphical parameters passed to
    \code{\link[graphics]{plot.default}} (\code{plot}), or not used
    (\code{print}).}
}
\details{
  In a tied group at time \eqn{t} every row of the risk set carries the
  covariates \eqn{(x, g(t) x)} of the augmented model, with the same
  \eqn{g(t)} for all of them. At \eqn{(\hat\beta, 0)}{(beta-hat, 0)} the
  group's score for \eqn{\theta} is therefore \eqn{g(t)} times its score
  for \eqn{\beta}, the weighted sum of its events' Schoenfeld residuals
  \eqn{r_k} (see \code{\link{residuals.ph_fit}}), and its information
  blocks are \eqn{g(t)^2 I_t}, \eqn{g(t) I_t} and \eqn{I_t}, where
  \eqn{I_t} is the group's information for \eqn{\beta}: the weighted
  covariance of the covariates over the risk set (summed over Efron's
  terms). So, summing over the groups,
  \deqn{U_\theta = \sum_k w_k g_k r_k, \quad I_{\theta\theta} = \sum_t g(t)^2
        I_t, \quad I_{\theta\beta} = \sum_t g(t) I_t, \quad I_{\beta\beta} =
        \sum_t I_t,}{U_theta = sum_k w_k g_k r_k, I_tt = sum_t g(t)^2 I_t,
        I_tb = sum_t g(t) I_t, I_bb = sum_t I_t,}
  and the exact statistic is
  \deqn{U_\theta^T (I_{\theta\theta} - I_{\theta\beta} I_{\beta\beta}^{-1}
        I_{\beta\theta})^{-1} U_\theta.}{U_theta' (I_tt - I_tb I_bb^-1
        I_bt)^-1 U_theta.}
  For a term (one column, or the columns of one factor) the same form is
  restricted to that term's \eqn{\theta}, with \eqn{\beta} free and the
  other \eqn{\theta} at 0; its degrees of freedom are the term's columns.
  The last row, \code{"GLOBAL"}, tests every \eqn{\theta} together. The
  test does not change when a constant is added to \eqn{g}, so \eqn{g} is
  first centred at its weighted mean over the events; it does not depend
  on the units of time for \code{"km"}, \code{"rank"} and
  \code{"identity"}, nor for \code{"log"}, whose change of units adds a
  constant.

  With \code{exact = FALSE} each group's information is replaced by the
  average \eqn{I_{\beta\beta}/D}, \eqn{D = \sum_k w_k}{D = sum_k w_k} the
  events' total weight (their number with unit weights). With \eqn{g}
  centred, \eqn{\tilde g_k}{g_k}, this makes \eqn{I_{\theta\beta}} vanish
  and \eqn{I_{\theta\theta} = (G/D) I_{\beta\beta}} with \eqn{G = \sum_k w_k
  \tilde g_k^2}{G = sum_k w_k g_k^2}, and gives, with \eqn{V =
  I_{\beta\beta}^{-1}}{V = I_bb^-1} and \eqn{U = U_\theta},
  \deqn{\frac{D}{G} U^T V U}{(D / G) U' V U}
  for all terms, and \eqn{(D/G) (VU)_J^T (V_{JJ})^{-1} (VU)_J}{(D/G)
  (VU)_J' (V_JJ)^-1 (VU)_J} for the columns \eqn{J} of a term; for one
  column \eqn{j} that is \eqn{D (VU)_j^2 / (V_{jj} G)}{D (VU)_j^2 / (V_jj
  G)}. This per-term form is the Wald test of \eqn{\theta_J} from one
  Newton step of the augmented model from \eqn{(\hat\beta, 0)}{(beta-hat,
  0)}, with the other \eqn{\theta} free, which is what the scaled Schoenfeld
  residuals plotted against \eqn{g(t)} show; the exact per-term test holds
  the other \eqn{\theta} at 0. The two global statistics coincide when the
  groups' information does not vary with time.

  For counting-process data (rows with start times, each covering
  (start, stop]) every risk set holds the rows with
  \eqn{start < t \le stop}{start < t <= stop}, and so does the pooled
  Kaplan-Meier estimate of \code{"km"}; the augmented model is that of
  the rows' own covariates in their intervals. Splitting rows into pieces
  with the same covariates changes neither the statistics nor \eqn{g}.

  The test uses the model variance also for a robust fit. All of it comes
  from one pass over the data in \eqn{O(n p^2)} operations, like one sweep
  of the fit, and memory of the order of the number of distinct event
  times.

  The plot shows, for each column, the scaled Schoenfeld residuals (each an
  estimate of the coefficient at its event time) against \eqn{g(t)}, a
  smoothing spline of them weighted by the events' weights, a dotted line
  at the fitted coefficient and a pointwise band. Under the model each
  scaled residual of unit weight has variance about \eqn{D V_{jj}}{D V_jj};
  with the spline's leverages this gives the band, which is on the wide
  side of the stated level.
}
\value{
  \code{ph_test} returns a data frame of class \code{c("ph_test",
  "data.frame")} with one row per term and a last row \code{"GLOBAL"}, and
  the columns \code{chisq}, \code{df} and \code{p}. A term without a
  testable column (for instance when \eqn{g} is constant because every
  event happens at one time) has \code{df} 0 and \code{p} \code{NA}. The
  attributes \code{transform}, \code{exact}, \code{fit} and \code{g} (a
  data frame of \eqn{g} at each distinct event time) are what the plot
  needs.

  \code{print} shows the table and returns \code{x} invisibly. \code{plot}
  returns, invisibly, a list with one data frame per plotted column: the
  spline (\code{g}, \code{fit}) and the band (\code{lower}, \code{upper}).
}
\seealso{\code{\link{residuals.ph_fit}}, \code{\link{ph_fit}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
test <- ph_test(fit)
test
ph_test(fit, transform = "rank", exact = FALSE)
plot(test, which = "age")
}
\keyword{survival}
\keyword{htest}
