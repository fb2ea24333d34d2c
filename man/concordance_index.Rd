\name{concordance_index}
\alias{concordance_index}
\alias{concordance_index.ph_fit}
\alias{print.concordance_index}
\title{Concordance Index (Harrell's C) of a Proportional-Hazards Fit}
\description{
  The share of comparable pairs of rows in which the row with the shorter
  time has the higher linear predictor (the higher hazard), with ties in
  the linear predictor counted one half, and its standard error.
}
\usage{
concordance_index(fit, ...)
\method{concordance_index}{ph_fit}(fit, newdata = NULL, ...)
\method{print}{concordance_index}(x, digits = max(3L, getOption("digits") - 3L), ...)
}
\arguments{
  \item{fit}{a \code{"ph_fit"} object made by \code{\link{ph_fit}}.}
  \item{newdata}{\code{NULL} for the rows of the fit, or a data frame (or a
    matrix with column names) of other rows; see \sQuote{New rows}.}
  \item{x}{a \code{"concordance_index"} object.}
  \item{digits}{significant digits to print.}
  \item{\dots}{not used.}
}
\details{
  \emph{Pairs.} Rows \eqn{i} and \eqn{j} form a comparable pair when row
  \eqn{i} is an event and either its time is shorter than that of row
  \eqn{j}, or the two times are equal and row \eqn{j} is censored: a
  censored time tied with an event time counts as the longer one, since
  the censored row was still at risk at the event. Two events at the same
  time are not comparable, nor are two censored rows, nor a censored row
  with a later event. In a stratified fit only rows of the same stratum
  are paired. A comparable pair is \emph{concordant} when the row with the
  shorter time has the higher linear predictor \eqn{\eta}{eta},
  \emph{discordant} when it has the lower one, and \emph{tied} when the two
  are equal (exactly equal numbers, as rows with the same covariates and
  offset are).

  \emph{Counting-process data.} When the rows have start times (each row
  covering (start, stop], its event if any at stop), a pair also needs
  row \eqn{j} at risk at row \eqn{i}'s event time \eqn{t_i}:
  \eqn{start_j < t_i}. Each event is compared with the rows of its risk
  set, each with the linear predictor of its interval that holds
  \eqn{t_i}: the risk-set form of Harrell's C, in which, as in Harrell,
  Lee and Mark (1996), a case at \eqn{t_i} meets the rows still at risk,
  and, as for the incident cases and dynamic controls of Heagerty and
  Zheng (2005), a row that has not yet entered at \eqn{t_i} is no control.
  A subject split into pieces with the same covariates meets each event
  through exactly one piece, so the pair counts and \eqn{C} are those of
  the unsplit data; with delayed entry, rows that entered after an event
  are not compared with it.

  \emph{Weights.} A pair weighs \eqn{w_i w_j}{w_i * w_j}, the product of
  the two rows' case weights; with integer weights this is the count of
  pairs among the rows repeated as often as their weights say. Then
  \deqn{C = \frac{\mathrm{concordant} + \mathrm{tied}/2}{\mathrm{comparable}},}{C = (concordant + tied / 2) / comparable,}
  with each count the sum of the weights of its pairs, and
  \eqn{C = 1/2} for a linear predictor unrelated to the times.

  \emph{Linear predictor.} The rows are ranked by
  \eqn{\eta = x^T\hat\beta + \mathrm{offset}}{eta = x' beta + offset},
  the linear predictor of \code{predict(type = "link")} up to a constant
  that changes no rank, formed on the scale on which the fit was computed.
  The offset is included.

  \emph{Standard error.} The delta-method (infinitesimal jackknife)
  standard error of \eqn{C} as a ratio of two U-statistics, with the rows
  as the sampled units: with \eqn{s_k} the weight of row \eqn{k}'s
  concordant partners plus half that of its tied ones, and \eqn{a_k} the
  weight of all its partners (in either role),
  \deqn{\mathrm{se} = \frac{\sqrt{\sum_k \left(w_k (s_k - C a_k)\right)^2}}{\mathrm{comparable}}.}{se = sqrt(sum_k (w_k * (s_k - C * a_k))^2) / comparable.}
  For unit weights this is Noether's variance of the concordance
  probability. It is what a bootstrap of the rows estimates when each
  drawn row keeps its weight and the coefficients are held fixed, so it
  treats the weights as sampling weights: multiplying every weight by the
  same constant changes neither \eqn{C} nor its standard error. For rows
  that stand for several identical observations, expand them to get the
  smaller standard error of the expanded data. The uncertainty of the
  coefficients themselves is not included. When the fit has clusters
  (\code{cluster} in \code{\link{ph_fit}}), the terms of each cluster's
  rows are added up before they are squared, so that the clusters are the
  units: for counting-process data, with the subject as the cluster, the
  standard error is that of the subjects (for the split data above, the
  unsplit standard error). For \code{newdata} the rows are the units.

  \emph{Computation.} The pairs are counted in \eqn{O(n \log n)}{O(n log n)}
  by two passes over the sorted rows with a tree of weights over the ranks
  of \eqn{\eta}{eta}. The sums are taken in a fixed order, so the result is
  the same on every run and machine. With unit weights every count is a
  whole number and exact; with other weights the counts can differ in the
  last bits from a sum taken pair by pair.
}
\section{New rows}{
  With \code{newdata}, \eqn{C} is computed over its rows with the fitted
  coefficients. For a fit made from a formula, \code{newdata} is a data
  frame of the variables the fit used: those of the formula (its
  left-hand side gives the times and the status; the design is rebuilt
  with the fit's factor levels and contrasts, and its \code{offset()}
  terms evaluated again), of \code{offset}, and of the strata when they
  were given as variables (a one-sided formula or a column name; strata
  given as vectors from outside the data are given as a column
  \code{strata} of labels instead). The weights are those of the fit's
  \code{weights} argument when \code{newdata} holds its variables, and 1
  otherwise.

  For a fit of the matrix interface, \code{newdata} holds, by name, the
  columns \code{time} and \code{status} (the response), every estimated
  column of the fit's design (the names of \code{coef(fit)}, as the
  design expanded them, such as \code{finyes} for a factor \code{fin}),
  \code{strata} when the fit has more than one stratum, \code{offset} when
  the fit has an offset, and optionally \code{weights} (1 otherwise) and
  \code{entry} (start times, each below the row's time). For a formula fit
  of counting-process data the start times come with the response
  \code{cbind(start, stop, status)}.

  Other columns are ignored. Rows with a missing value are left out with a
  warning. The strata of \code{newdata} only group its rows; they need not
  be those of the fit.
}
\value{
  An object of class \code{"concordance_index"}: a list with
  \item{estimate}{\eqn{C}, or \code{NA} when no pair is comparable.}
  \item{se}{its standard error (\code{NA} likewise).}
  \item{concordant, discordant, tied}{the (weighted) counts of concordant
    pairs, discordant pairs and pairs tied in the linear predictor.}
  \item{comparable}{their sum.}
  \item{n}{the number of rows used.}
  \item{weighted}{whether any weight differs from 1.}
  \item{rows}{\code{"fitted"} or \code{"newdata"}.}
  Its \code{print} method shows the estimate, the standard error and the
  counts, and returns \code{x} invisibly.
}
\references{
  Harrell, F. E., Lee, K. L. and Mark, D. B. (1996). Multivariable
  prognostic models: issues in developing models, evaluating assumptions
  and adequacy, and measuring and reducing errors. \emph{Statistics in
  Medicine} \bold{15}, 361--387.

  Heagerty, P. J. and Zheng, Y. (2005). Survival model predictive accuracy
  and ROC curves. \emph{Biometrics} \bold{61}, 92--105.
}
\seealso{\code{\link{ph_fit}}.}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi)
ci <- concordance_index(fit)
ci
# An approximate 95\% interval.
ci$estimate + c(-1, 1) * qnorm(0.975) * ci$se

# The same rows given as new data: the same result.
concordance_index(fit, rossi)$estimate

# A fit of the matrix interface takes the design's columns by name.
m <- ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")])
new_rows <- data.frame(time = rossi$week, status = rossi$arrest,
                       finyes = as.numeric(rossi$fin == "yes"),
                       age = rossi$age, prio = rossi$prio)
concordance_index(m, new_rows)$estimate
}
\keyword{survival}
\keyword{models}
