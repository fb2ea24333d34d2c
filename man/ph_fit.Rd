\name{ph_fit}
\alias{ph_fit}
\alias{ph_fit.formula}
\alias{ph_fit.default}
\title{Fit a Stratified Proportional-Hazards Regression Model}
\description{
  Fits a proportional-hazards regression model to right-censored survival
  data, or to counting-process data (rows at risk on intervals (start,
  stop]: delayed entry and time-varying covariates), by maximising the log
  partial likelihood with Newton-Raphson iterations (with step halving and
  bounded steps). Tied event times are handled by Efron's or Breslow's
  method; case weights, offsets and strata are supported. The model is
  given either as a formula with data, or as the times, the status and the
  covariates themselves.
}
\usage{
ph_fit(\dots)

\method{ph_fit}{formula}(formula, data, weights, offset, strata, subset, na.action,
       ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
       conv_tol = 1e-9, pivot_tol = 1e-9, cluster, robust, contrasts = NULL,
       model = TRUE, threads = getOption("quillon.threads", 1L), \dots)

\method{ph_fit}{default}(time, status, x, strata = NULL, weights = NULL, offset = NULL,
       ties = c("efron", "breslow"), init = NULL, max_iter = 20L,
       conv_tol = 1e-9, pivot_tol = 1e-9, cluster = NULL,
       robust = !is.null(cluster), entry = NULL,
       threads = getOption("quillon.threads", 1L), \dots)
}
\arguments{
  \item{formula}{a formula \code{cbind(time, status) ~ covariates}: the
    response holds the follow-up times and the event indicator (1 or
    \code{TRUE} for an event, 0 or \code{FALSE} for a censored time); or,
    for counting-process data, \code{cbind(start, stop, status) ~
    covariates}, each row at risk on \code{(start, stop]} with its event,
    if any, at \code{stop} (see \sQuote{Counting-process data}); the
    right-hand side is expanded by \code{\link[stats]{model.matrix}} as in
    \code{\link[stats]{lm}}, with interactions, \code{\link{poly}},
    \code{\link{I}}, spline bases such as \code{splines::ns} and
    \code{\link{offset}} terms. See \sQuote{The formula interface}.}
  \item{data}{a data frame (or list or environment) in which the variables
    of the formula, and \code{weights}, \code{offset}, \code{strata} and
    \code{subset}, are looked up first; by default the environment of the
    formula.}
  \item{subset}{an optional expression, evaluated in \code{data}, that
    selects the rows to use, as in \code{\link[stats]{lm}}.}
  \item{na.action}{what to do with rows that have missing values in any
    variable used (covariates, response, weights, offset, strata):
    \code{\link[stats]{na.omit}} (the default, from
    \code{getOption("na.action")}), \code{\link[stats]{na.exclude}} (the
    same rows are left out, but \code{\link[=fitted.ph_fit]{fitted}} and
    the other per-row results are padded with \code{NA} in their place) or
    \code{\link[stats]{na.fail}}.}
  \item{contrasts}{an optional list of contrasts for the factors of the
    formula, as in \code{\link[stats]{model.matrix}}.}
  \item{model}{keep the model frame in the fit (\code{TRUE}, as for
    \code{\link[stats]{lm}})? Without it, the functions that need it
    (\code{\link[=model.frame.ph_fit]{model.frame}}, \code{model.matrix},
    \code{anova} of one fit, \code{drop1}) build it again from the call.}
  \item{time}{numeric vector of follow-up times, finite; with
    \code{entry}, the stop times of the intervals.}
  \item{entry}{\code{NULL} (right-censored data, every row at risk from
    the start), or a numeric vector of the same length as \code{time}: the
    start of each row's interval, at risk on \code{(entry, time]}. Each
    must be finite and less than its row's \code{time}; see
    \sQuote{Counting-process data}.}
  \item{status}{event indicator of the same length: 1 (or \code{TRUE}) for
    an event, 0 (or \code{FALSE}) for a censored time.}
  \item{x}{the covariates: a numeric matrix, a numeric vector (one
    covariate), a factor or character vector, or a data frame. Factor,
    character and logical columns of a data frame are expanded with
    \code{\link[stats]{model.matrix}} after unused levels are dropped (as
    \code{\link[stats]{lm}} drops them, including levels seen only in rows
    dropped for missing values), and the intercept column is removed; each
    factor is coded by the contrasts of \code{getOption("contrasts")}
    (treatment contrasts against the first level for an unordered factor,
    orthogonal polynomials for an ordered one, by default), as in a
    formula. \code{Date}, date-time (\code{POSIXct}, \code{POSIXlt}) and
    \code{difftime} columns or vectors enter as the number R stores for
    them: days, seconds, or the difference in its units. Column names are
    kept; unnamed matrix columns are called \code{x1}, \code{x2}, \ldots;
    a vector is named by the expression given for it when that is short (a
    name such as \code{age}, or \code{rossi$age}), and \code{x}
    otherwise. Duplicated or empty names are made unique (an empty name
    becomes \code{x} and the column's position, then
    \code{\link{make.unique}} applies) with one warning. A matrix with no
    columns fits the null model.}
  \item{strata}{the strata, each with its own baseline hazard: every
    distinct combination of the values of the stratum variables makes one
    stratum. For the matrix interface, \code{NULL} (one stratum), a vector
    or factor, or a list (or data frame) of them. For the formula
    interface also a one-sided formula of variables in \code{data}, such
    as \code{~ race} or \code{~ race + site}, or the name of a column of
    \code{data}; the stratum variables are not covariates.}
  \item{weights}{\code{NULL} or finite non-negative case weights; see
    Details for what they mean under each tie method. With a formula,
    evaluated in \code{data}.}
  \item{offset}{\code{NULL} or a finite offset added to each linear
    predictor. With a formula, evaluated in \code{data} and added to the
    formula's \code{offset()} terms.}
  \item{ties}{the handling of tied event times: \code{"efron"} (the
    default) or \code{"breslow"}.}
  \item{init}{\code{NULL} (all zeros) or the starting coefficients, one per
    column of the expanded design, in the units of the covariates. A start
    at which the log partial likelihood is not finite is refused.}
  \item{max_iter}{the largest number of Newton-Raphson iterations, a whole
    number from 0 to \code{.Machine$integer.max}. With 0 the model is only
    evaluated at \code{init}.}
  \item{conv_tol}{convergence tolerance on the relative change of the log
    partial likelihood between iterations.}
  \item{pivot_tol}{relative pivot tolerance of the Cholesky decomposition of
    the information matrix (of the standardized design, see Details); a
    column whose pivot falls below it is treated as aliased.}
  \item{threads}{the most threads the fit may use, the calling one
    included: a whole number of at least 1, by default the option
    \code{quillon.threads} (1 when it is not set). The results are the
    same to the last bit for every count. The fit uses fewer threads when
    the data are too small to gain from more (one below about \eqn{10^4}
    rows of 10 covariates), at most the processors, and one thread
    for counting-process data (with \code{entry}, or a three-column
    response).
    The threads meet at every chunk of rows, so on a machine shared with
    other work ask for no more threads than there are free cores: a thread
    that the system takes off its core holds up the others.}
  \item{\dots}{for \code{ph_fit}, the arguments of a method. The methods
    take no further arguments: an argument that neither knows (a misspelt
    name, say) is an error.}
  \item{cluster}{\code{NULL} (or not given), or the cluster of each row for
    the robust variance: a vector or factor of the same length as
    \code{time}, a list (or data frame) of them (each distinct combination
    is a cluster), or a one-sided formula such as \code{~ id} whose
    variables are looked up in the formula's environment (for the formula
    interface: in \code{data} first, and the cluster goes through the
    model frame as the strata do). Rows of one cluster (several rows of one
    subject, say) need not be independent; clusters must be.}
  \item{robust}{whether to compute the robust (sandwich) variance, and use
    it for standard errors; \code{TRUE} by default when \code{cluster} is
    given (for the formula interface: when it gives a cluster, so that a
    \code{cluster} that evaluates to \code{NULL} is none).
    \code{robust = TRUE} without \code{cluster} makes every row its own
    cluster.}
}
\section{The two methods}{
  \code{ph_fit} is generic. It dispatches on the argument named
  \code{formula} or \code{time} when there is one, otherwise on its first
  unnamed argument: so \code{ph_fit(cbind(week, arrest) ~ age, rossi)},
  \code{ph_fit(data = rossi, formula = cbind(week, arrest) ~ age)} and
  \code{ph_fit(rossi$week, rossi$arrest, rossi$age)} each reach the right
  method. Both methods end in the same fitting code: a formula fit equals,
  bit for bit, the fit of the matrix interface given the same response,
  the design that \code{model.matrix(fit)} returns, the same weights,
  offset and strata.
}
\section{The formula interface}{
  The response is \code{cbind(time, status)}, in the way
  \code{\link[stats]{glm}}'s binomial family takes \code{cbind()} of two
  counts. The times must be numeric and the status 0/1 or logical (a
  factor or character status is refused, since \code{cbind} would turn it
  into codes). A three-column response \code{cbind(start, stop, status)}
  is counting-process data (see \sQuote{Counting-process data}). A
  response of one column, or of another number of columns, is an error
  that says what is expected.

  The model frame is built with \code{\link[stats]{model.frame}} as
  \code{\link[stats]{lm}} builds it: \code{weights}, \code{offset},
  \code{subset} and the \code{strata} are evaluated in \code{data}, go
  through the frame beside the variables of the formula, and so lose the
  same rows to \code{subset} and \code{na.action}. Unused factor levels are
  dropped. The design is \code{model.matrix()} of the formula without its
  intercept column: a proportional-hazards model has no intercept (a
  constant cancels from the partial likelihood), but factors are coded as
  in a model with one, by the contrasts of \code{getOption("contrasts")}
  (treatment contrasts for unordered factors and orthogonal polynomials,
  \code{contr.poly}, for ordered ones, by default) or those given in
  \code{contrasts}; a \code{- 1} in the formula changes nothing.
  \code{offset()} terms of the formula and the \code{offset} argument are
  both used, and summed, as in \code{\link[stats]{glm}}.

  Rows with missing values are left out silently by \code{na.omit} and
  \code{na.exclude} (\code{print} and \code{summary} say how many), and the
  fit keeps the \code{na.action} record. The fit keeps what
  \code{\link[stats]{update}}, \code{\link[=anova.ph_fit]{anova}} and
  predictions for new data need: the terms, the factor levels, the
  contrasts, the call and, with \code{model = TRUE}, the model frame.
}
\section{Counting-process data}{
  A row of counting-process data is at risk at the times \eqn{t} with
  \code{start} \eqn{< t \le}{< t <=} \code{stop}, and its event, if any,
  happens at \code{stop}. The risk set of an event time holds the rows
  whose interval contains it, so a row whose start equals an event time is
  not at risk at that time (it enters just after). Ties, strata, weights,
  offsets and Efron's method mean what they mean for right-censored data;
  Efron's terms of a tied time use the rows at risk at that time.
  \itemize{
    \item \emph{Delayed entry} (left truncation) is one row per subject
      with a start after the origin: the subject counts in no risk set
      before it entered.
    \item \emph{Time-varying covariates} are several rows per subject,
      one per interval on which the covariates hold their values, with
      the event (if any) on the last: \code{cbind(start, stop, event) ~
      dose} with one row per dose period, say. A row cut into pieces with
      the same covariates gives the same fit as the whole row.
    \item Intervals of one subject need not be contiguous, and may even
      overlap: the model does not know the subjects, and each row is a
      member of the risk sets it covers. Where two rows of one subject
      overlap, the subject counts twice in those risk sets, as two
      subjects would; that is rarely what is meant. Give the subject as
      \code{cluster} for standard errors that allow for its rows being
      dependent.
  }
  What is computed from such a fit afterwards works on the same
  intervals: the robust variance (by subject when the subject is the
  \code{cluster}), \link{baseline_hazard}, \link{predict.ph_fit},
  \link{survival_curves}, \link{residuals.ph_fit}, \link{ph_test} and
  \link{concordance_index}; their help pages say how.
  Times may be any finite numbers, negative ones too (times since a
  calendar date, say): only their order matters, and moving every start
  and stop by the same constant changes nothing. A row whose start is not
  less than its stop, or whose start is infinite, is refused with an error
  that names the argument and says how many rows are at fault; a missing
  start is a missing value like any other (the row is left out by the
  matrix interface, with its warning, and by \code{na.action} for a
  formula). The native fitter orders the rows a second time, by start
  within each stratum, and keeps a copy of the data in that order; see
  \link{quillon_native}.
}
\details{
  In the matrix interface, rows with a missing value in any argument
  (including any covariate, stratum or cluster variable) are dropped with
  one warning that says how many; their indices are kept in the result as
  \code{dropped}. After that, every input is checked and an error naming
  the argument is raised for a bad one.
  Data without an event, or with weight 0 on every event, are refused:
  there is nothing to fit.

  The rows are then put in the order that the native fitter needs (see
  \link{quillon_native}): by stratum, then by time. Strata are ordered by
  the values of the stratum variables (a factor by its levels, anything else
  by its sorted distinct values, the first variable of a list varying
  slowest). The sort is stable: rows with equal times keep the order in
  which they were given, and the same strata coded differently but with the
  same order of values give a bit-identical fit. Rows with equal times
  given in another order sum in another order, which can change the last
  bits of the results. The caller's objects are never modified.

  \strong{Standardization.} The native fitter is called on a
  well-conditioned version of the design, so that the units and the
  location of a covariate do not matter. Over the rows used (in the sorted
  order, zero weights included), each column is centred at its mean
  (summed as the deviations from the column's first value, in a fixed order
  of partial sums with a compensated total, in double precision, so that
  the centre has the same bits on every platform) and divided by the power
  of two nearest its standard deviation (as \code{\link{sd}} defines it),
  a scale that makes the division and every map back exact. One native
  pass over each column finds both and writes the standardized column: the
  one copy of the covariates that a fit makes (a double matrix is read in
  place, and rows already sorted by stratum and time are not sorted
  again). The offset is shifted by its
  midrange (the mean of its smallest and largest values). Neither change
  alters the partial likelihood, since a constant added to every linear
  predictor cancels in each risk set: the coefficients, score and variance
  are mapped back to the units of \code{x}, and the log partial
  likelihood and the tests are those of the model as given. A coefficient
  of \code{x*a + b} is the coefficient of \code{x} divided by \code{a},
  with the same log-likelihood, standard errors (divided by \code{a}) and
  tests, to rounding; a shift \code{b} many standard deviations away
  from 0 costs the data their own digits in double precision (about
  \eqn{\log_2(b/sd)}{log2(b/sd)} bits), and the results lose accuracy in
  proportion. The centres and scales are returned as \code{center} and
  \code{scale}; \code{init} is mapped to the standardized scale as
  \code{init * scale}. The fit equals, bit for bit, a direct call of the
  native fitter on the data in this order with the standardized design
  and offset (and events of weight 0 passed as censored, see below).

  \strong{Aliased columns.} A column with a single value, or one that the
  others determine (its pivot is rejected at coefficients 0, where every
  row counts with its own weight), is aliased: as in \code{\link[stats]{lm}}
  its coefficient is \code{NA}, and the model is fitted again without the
  aliased columns, so the other coefficients are those of the reduced
  model whatever \code{init} held for the aliased ones.

  \strong{Case weights.} Rows of weight 0 add nothing to the fit: an event
  of weight 0 is passed to the fitter as censored, and the fit equals the
  fit without those rows (to rounding, as the centres include them). The
  fit keeps the caller's status in \code{y}, and the row's own residuals
  treat it as the event it is (see \code{\link{residuals.ph_fit}}). Under Breslow's
  method a weight is a frequency: an integer weight \eqn{k} gives the fit
  of \eqn{k} copies of the row. Under Efron's method it is not: the
  correction for tied events counts each event row once and gives the
  tied group the mean weight of its events, so a row of weight 2 differs
  from two tied copies of the row whenever it is tied with other events
  (and agrees with them when it is not).

  \strong{Warnings.} Warnings are given when the fit did not converge
  within \code{max_iter} iterations; when the design is rank-deficient
  (the aliased columns are named); and when a coefficient is probably
  infinite. The last is monotone likelihood, for example when every event
  of a stratum falls in one group while no one of another group of it
  can fail: the partial likelihood keeps rising as the coefficient grows,
  and its maximum lies at infinity. Two rules find it, both only when
  \code{max_iter > 0}:
  \itemize{
    \item along the coefficient's own column, exactly: the likelihood
      rises for ever as a coefficient grows (or falls) exactly when, at
      every event of positive weight, the column's value is the largest
      (or smallest) among the rows at risk, with a smaller (or larger)
      value in some risk set. This is a property of the data, whatever the
      other coefficients and however loose the convergence tolerance;
    \item along a combination of columns: when the next Newton step from
      the returned coefficients would still move some linear predictor by
      more than 0.1, the likelihood is evaluated further along that step,
      where the largest change of a linear predictor is 30. The log
      partial likelihood is concave, so if it has not fallen there it is
      still rising; the columns that carry at least a tenth of the step are
      named.
  }
  A coefficient of the first kind whose information vanished during the
  fit (its pivot rejected at the end) is returned at the value reached,
  with an infinite variance. If the information about a coefficient
  vanished while neither rule holds, the fit went far out along some other
  combination of columns; that coefficient is \code{NA}, and a warning
  says why. A fit never returns a \code{NaN} coefficient.

  \strong{Robust variance.} With \eqn{V} the model variance (\code{var}) and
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
    dimnames; \code{NA} in the rows and columns of aliased coefficients,
    \code{Inf} on the diagonal for a coefficient whose information
    vanished on its way to infinity.}
  \item{loglik}{the log partial likelihood at \code{init} and at the end.}
  \item{score}{the score vector at the returned coefficients (\code{NA}
    for aliased columns).}
  \item{tests}{a matrix with rows \code{"likelihood ratio"}, \code{"Wald"}
    and \code{"score"} and columns \code{statistic}, \code{df} and \code{p}:
    the three tests of the hypothesis that the coefficients equal
    \code{init}, on as many degrees of freedom as there are non-aliased
    coefficients. The score test is evaluated at \code{init}.}
  \item{aliased}{named logical vector: which columns are aliased.}
  \item{center, scale}{named vectors, one value per column of the design:
    the centre and scale of its standardization (see Details).}
  \item{rank}{the number of non-aliased coefficients.}
  \item{iter}{the number of iterations run (0 when \code{max_iter} is 0).}
  \item{converged}{whether the convergence test was met.}
  \item{flag}{the native fitter's status code: the rank that the
    decomposition of the non-aliased columns found (negative when the
    information matrix was not non-negative definite), or 1000 when the
    iteration limit ended the fit.}
  \item{max_iter, init}{the arguments as used.}
  \item{next_step}{the Newton step that one more iteration would take.}
  \item{infinite}{the names of the coefficients that are probably
    infinite.}
  \item{vanished, nonfinite}{the names of the coefficients set to
    \code{NA} because their information vanished during the fit, or
    because the fit gave a non-finite value.}
  \item{prepared}{the data as the native fitter read them, in fit order,
    with the standardized design of the non-aliased columns, for
    computations after the fit (residuals, robust variance, tests); with a
    cluster, \code{prepared$cluster} holds each sorted row's cluster as a
    code 1, 2, \ldots; for counting-process data \code{prepared$entry}
    holds the start times in the same order.}
  \item{n, nevent, n_strata}{the number of rows used, of events and of
    strata.}
  \item{dropped}{the indices of the rows dropped for missing values (for
    a formula fit, among the rows that \code{subset} kept).}
  \item{na.action}{the record of the rows left out for missing values
    (\code{NULL} when none were), of class \code{"omit"} or
    \code{"exclude"}; per-row results are padded by it.}
  \item{y}{the response of the rows used, in their order: a matrix with
    columns \code{time} and \code{status}, or \code{start}, \code{stop}
    and \code{status} for counting-process data, the status as the caller
    gave it (\code{prepared$status} is 0 for events of weight 0).}
  \item{assign, term_labels}{which term each column of the design belongs
    to (as \code{model.matrix}'s \code{"assign"}, without the intercept),
    and the names of the terms: for the matrix interface, a factor column
    of a data frame is one term, any other column a term of its own; used
    by \code{\link{anova.ph_fit}} and \code{\link{ph_test}}.}
  \item{strata_levels, strata_values}{the label of each stratum (the values
    of its stratum variables, joined by \code{", "}), and a data frame of
    those values, one row per stratum.}
  \item{ties, conv_tol, pivot_tol, call}{the tie method, the tolerances
    and the matched call.}
  \item{terms, formula, xlevels, contrasts, model, strata_formula}{for a
    formula fit only: the terms of the model frame, the formula, the
    levels of its factors, the contrasts used, the model frame itself
    (with \code{model = TRUE}) and the \code{strata} formula (when
    \code{strata} was one).}
  \item{robust}{whether the fit is robust.}
  \item{robust_var}{for a robust fit, the robust variance, shaped like
    \code{var}.}
  \item{n_clusters}{for a robust fit, the number of clusters.}
}
\seealso{
  \code{\link{summary.ph_fit}} and the other methods for the result;
  \code{\link{anova.ph_fit}} and \code{\link{drop1.ph_fit}} for
  likelihood-ratio tests; \code{\link{fitted.ph_fit}} and the functions
  that look at the model; \code{\link{rossi}} for the bundled data;
  \link{quillon_native} for the native interface.
}
\examples{
fit <- ph_fit(cbind(week, arrest) ~ fin + age + race + wexp + mar + paro + prio,
              data = rossi)
fit
summary(fit)

# one baseline hazard per level of education; an interaction and a
# quadratic in age
ph_fit(cbind(week, arrest) ~ fin * prio + poly(age, 2), data = rossi,
       strata = ~ educ, ties = "breslow")

# the matrix interface: the same fit from the same design
x <- model.matrix(fit)
all.equal(coef(ph_fit(rossi$week, rossi$arrest, x)), coef(fit))

# units do not matter: age in centuries has 100 times the coefficient
coef(ph_fit(cbind(week, arrest) ~ fin + I(age / 100) + prio, data = rossi))

# robust standard errors, with the men of each age as a cluster
robust <- ph_fit(cbind(week, arrest) ~ fin + age + prio, data = rossi,
                 cluster = ~ age)
summary(robust)
vcov(robust, type = "model")

# counting-process data: every man's follow-up cut at week 20 (the event,
# if any, on the piece it falls in) gives the same fit, and a covariate
# that changes at week 20 lets the effect of prio differ after it
early <- transform(rossi, start = 0, stop = pmin(week, 20),
                   arrest = ifelse(week > 20, 0L, arrest), late = 0)
late <- transform(subset(rossi, week > 20), start = 20, stop = week, late = 1)
pieces <- rbind(early, late)
split_fit <- ph_fit(cbind(start, stop, arrest) ~ fin + age + race + wexp + mar +
                      paro + prio, data = pieces)
all.equal(coef(split_fit), coef(fit))
ph_fit(cbind(start, stop, arrest) ~ fin + age + prio + prio:late, data = pieces)

# delayed entry through the matrix interface
ph_fit(rossi$week, rossi$arrest, rossi[c("fin", "age", "prio")],
       entry = pmin(rossi$week - 1, 4))
}
\keyword{survival}
\keyword{regression}
