\name{residuals.ph_fit}
\alias{residuals.ph_fit}
\title{Residuals of a Proportional-Hazards Fit}
\description{
  Martingale, deviance, score, Schoenfeld and scaled Schoenfeld residuals
  and dfbeta of a \code{\link{ph_fit}} result, consistent with the fit's
  tie method, case weights, strata and offsets.
}
\usage{
\method{residuals}{ph_fit}(object, type = c("martingale", "deviance", "score",
     "schoenfeld", "scaled_schoenfeld", "dfbeta"), ...)
}
\arguments{
  \item{object}{a \code{"ph_fit"} object.}
  \item{type}{the kind of residual; may be abbreviated.}
  \item{\dots}{not used.}
}
\details{
  \emph{Notation.} Within a stratum, take the tied group of the rows with
  event time \eqn{t}: \eqn{d} events (the set \eqn{D}) of total weight
  \eqn{W}, and the risk set \eqn{R} of the stratum's rows with time at least
  \eqn{t} (censored rows at \eqn{t} included). For counting-process data,
  where each row covers an interval (start, stop] and has its event (if
  any) at stop, \eqn{R} holds the rows with
  \eqn{start < t \le stop}{start < t <= stop}, and \dQuote{the groups
  \eqn{t \le t_i}{t <= t_i}} below are those in \eqn{(start_i, t_i]}: each
  row accumulates hazard over its own interval only. Row \eqn{i} has weight
  \eqn{w_i}, linear predictor \eqn{\eta_i} (with its offset) and risk
  \eqn{r_i = w_i \exp(\eta_i)}{r_i = w_i exp(eta_i)}.

  Efron's method gives the group \eqn{d} terms \eqn{k = 0, \dots, d-1}. In
  term \eqn{k} each of the group's events is at risk with weight
  \eqn{c_{ik} = 1 - k/d}{c_ik = 1 - k/d} and every other row of \eqn{R}
  with weight \eqn{c_{ik} = 1}{c_ik = 1}; the term has the denominator
  \eqn{S_k = \sum_{R} c_{ik} r_i}{S_k = sum over R of c_ik r_i}, the mean
  \eqn{\bar x_k = \sum_R c_{ik} r_i x_i / S_k}{xbar_k = sum over R of c_ik
  r_i x_i / S_k} and the hazard increment \eqn{h_k = (W/d) / S_k}.
  Breslow's method gives the group one term, with \eqn{c_{ik} = 1}{c_ik =
  1} for every row and \eqn{h = W / S}. The group's event mean is
  \eqn{\bar x^*_t = \frac{1}{d}\sum_k \bar x_k}{xbar*_t = (1/d) sum_k
  xbar_k} (Breslow: \eqn{\bar x}{xbar}). With one event the two methods
  agree.

  \emph{Martingale residuals.}
  \deqn{M_i = \delta_i - \exp(\eta_i) \sum_{t \le t_i} \sum_k c_{ik} h_k,}{%
        M_i = delta_i - exp(eta_i) sum over the groups t <= t_i of sum_k c_ik h_k,}
  the event indicator less the hazard that row \eqn{i} accumulated over its
  time at risk, \eqn{\exp(\eta_i)}{exp(eta_i)} times the cumulative hazard,
  where at its own tied time an event of the group takes the share
  \eqn{1 - k/d} of term \eqn{k}. This is the derivative of the log partial
  likelihood \eqn{\ell}{l} with respect to \eqn{\eta_i}, divided by the
  weight: \eqn{w_i M_i = \partial\ell/\partial\eta_i}{w_i M_i = dl/d eta_i}.
  Since \eqn{\ell}{l} does not change when a constant is added to every
  \eqn{\eta_i}{eta_i}, \eqn{\sum_i w_i M_i = 0}{sum w_i M_i = 0} at any
  coefficients. A row censored before its stratum's first event has
  \eqn{M_i = 0} exactly.

  \emph{Deviance residuals.} \eqn{\mathrm{sign}(M_i) \sqrt{-2[M_i +
  \delta_i \log(\delta_i - M_i)]}}{sign(M_i) sqrt(-2 [M_i + delta_i
  log(delta_i - M_i)])}, with \eqn{\delta_i \log(\cdot) = 0}{delta_i
  log(.) = 0} for a censored row.

  \emph{Score residuals} (an \eqn{n \times p}{n x p} matrix):
  \deqn{U_i = \delta_i (x_i - \bar x^*_{t_i}) - \exp(\eta_i) \sum_{t \le t_i}
        \sum_k c_{ik} h_k (x_i - \bar x_k).}{%
        U_i = delta_i (x_i - xbar*_(t_i)) - exp(eta_i) sum over t <= t_i of
        sum_k c_ik h_k (x_i - xbar_k).}
  Row \eqn{i}'s share of the score: its own event's term and its share of
  the risk-set terms of every group it was at risk for. \eqn{U_i} is the
  derivative of the score \eqn{U(\beta)}{U(beta)} with respect to the
  weight \eqn{w_i} (including the weight's part in \eqn{W/d}), so
  \eqn{\sum_i w_i U_i = U(\beta)}{sum w_i U_i = U(beta)} exactly, about 0
  at the fitted coefficients.

  \emph{Schoenfeld residuals}: for each event, \eqn{x_i - \bar x^*_{t_i}}{x_i
  - xbar*_(t_i)}, the covariates less the risk-weighted mean of the risk
  set at its time, averaged over the group's Efron terms. Their weighted
  sum is the score, too.

  \emph{Scaled Schoenfeld residuals}: \eqn{\hat\beta + D V r_i}{beta-hat + D
  V r_i}, with \eqn{r_i} the Schoenfeld residual, \eqn{V} the model
  variance and \eqn{D} the total weight of the events (their number with
  unit weights). Since \eqn{r_i} has variance about \eqn{V^{-1}/D}, each
  estimates the coefficients at the event's time; see \code{\link{ph_test}}.

  \emph{dfbeta}: \eqn{w_i U_i V}, the approximate change in
  \eqn{\hat\beta}{beta-hat} when row \eqn{i} (all of its weight) is left
  out: \eqn{\hat\beta - \hat\beta_{(-i)}}{beta-hat - beta-hat(-i)}. The
  robust variance of \code{\link{ph_fit}} is the sum of the outer products
  of their cluster sums.

  \emph{Weights.} A case weight multiplies the row's terms in every sum,
  and acts as that many copies of the row: under Breslow ties a row of
  integer weight \eqn{k} has the residuals of each of its \eqn{k} copies
  (its dfbeta is the copies' sum). Under Efron ties the copies of an event
  would be tied events, which a weight is not, so there the two differ
  when an event's weight is not 1.

  \emph{Events of weight 0.} A row of weight 0 changes no fit: an event of
  weight 0 is no member of its tied group (it is not counted in
  \eqn{d}, and it is at risk with weight 1 in every Efron term), so the
  fit is the fit without the row. Its own residuals keep the status the
  caller gave it: its martingale residual is \eqn{1 - E_i}, its deviance
  residual that of an event (\code{Inf} when no hazard reached it, so
  \eqn{M_i = 1}), and its score residual has the event's part
  \eqn{x_i - \bar x^*(t_i)}{x_i - xbar*(t_i)}, with the mean that the
  events of its time are compared with (the risk set's mean where no
  event of positive weight shares the time). Weighted, they add nothing
  to the sums of the martingale and score residuals, and its dfbeta is 0. The Schoenfeld residuals have rows for
  the events of positive weight only, the events of the fit.

  \emph{Counting-process data.} The martingale, score and dfbeta
  residuals of a subject's rows add up to what the subject's follow-up
  gives: when a right-censored row is split into pieces with the same
  covariates, the sums over its pieces are its residuals. The Schoenfeld
  residuals are those of the same events. The deviance residuals do not
  add up; compute them from the subjects' summed martingale residuals when
  subjects are wanted. For the robust variance give \code{ph_fit()} the
  subject as the cluster.

  \emph{Computation.} Each type takes one or two passes over the data in
  the fit's order, in \eqn{O(np)} operations and with memory of the result's
  size. The cumulative sums run backwards, and a row's exposure is formed
  as the stratum's total less the part after its time, with an absolute
  error of the order of the rounding of the stratum's total cumulative
  hazard. With start times a row leaves the running sums when the pass
  moves below its start (a second order of the rows, by start), and those
  sums carry their rounding errors, so that rows of huge risk can leave
  the risk set without taking the digits of the rest with them.
  Values are on the scale of the caller's covariates.
}
\value{
  For \code{"martingale"} and \code{"deviance"}, a numeric vector with one
  value per row used in the fit; for \code{"score"} and \code{"dfbeta"} a
  matrix with one such row and one column per estimable coefficient (as
  \code{\link[stats]{lm.influence}} does, aliased coefficients have no
  column). The rows are in the caller's row order; rows that the fit left
  out for missing values under \code{na.action = na.exclude} come back as
  \code{NA} (through \code{\link[stats]{naresid}}).

  For \code{"schoenfeld"} and \code{"scaled_schoenfeld"}, a matrix with one
  row per event of positive weight (in the caller's row order, never padded) and one column
  per estimable coefficient, with the attributes \code{time} (the event
  times) and \code{stratum} (a factor of the events' strata).
}
\seealso{\code{\link{ph_fit}}, \code{\link{ph_test}}, \code{\link[stats]{residuals}}}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
m <- residuals(fit)             # martingale
sum(m)                          # 0 up to rounding
head(residuals(fit, "deviance"))
colSums(residuals(fit, "score"))  # the score: about 0
s <- residuals(fit, "schoenfeld")
dim(s)
head(attr(s, "time"))
# the most influential rows for prio
db <- residuals(fit, "dfbeta")
head(db[order(-abs(db[, "prio"])), ], 3)
}
\keyword{survival}
\keyword{regression}
