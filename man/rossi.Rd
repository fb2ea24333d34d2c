\name{rossi}
\alias{rossi}
\alias{read_rossi}
\docType{data}
\title{Recidivism of Released Prisoners (the Bundled Data)}
\description{
  Arrests of 432 male prisoners during the first year after their release
  from Maryland state prisons, in an experiment in which half of them
  received financial aid. \code{rossi} is a lazy-loaded data set (so
  \code{rossi} or \code{data(rossi)} give it once the package is
  attached); the same data are shipped as the file
  \file{extdata/rossi.csv} of the installed package, and
  \code{read_rossi()} reads that file into the same data frame.
}
\usage{
rossi

read_rossi()
}
\format{
  A data frame with 432 rows, one per person, and 10 columns:
  \describe{
    \item{\code{week}}{week of the first arrest after release, or 52 when
      there was no arrest during the year (a censored time).}
    \item{\code{arrest}}{1 when arrested during the year, 0 when censored at
      week 52.}
    \item{\code{fin}}{financial aid received: factor with levels
      \code{"no"}, \code{"yes"}.}
    \item{\code{age}}{age in years at release.}
    \item{\code{race}}{factor with levels \code{"other"}, \code{"black"}.}
    \item{\code{wexp}}{full-time work experience before prison: factor with
      levels \code{"no"}, \code{"yes"}.}
    \item{\code{mar}}{marital status at release: factor with levels
      \code{"not married"}, \code{"married"}.}
    \item{\code{paro}}{released on parole: factor with levels \code{"no"},
      \code{"yes"}.}
    \item{\code{prio}}{number of prior convictions.}
    \item{\code{educ}}{education level, from 2 (grade 6 or less) to 6 (some
      post-secondary).}
  }
  The first level of each factor is the reference group of a fit, so
  \code{\link{ph_fit}} names the expanded columns \code{finyes},
  \code{raceblack}, \code{wexpyes}, \code{marmarried} and \code{paroyes}.
  Times are whole weeks, so tied event times are common. The file itself
  holds the same columns with the factor levels as text; the data set is
  made from it (by \file{tools/make-rossi-data.R} in the sources), and
  \code{read_rossi()} gives an identical data frame.
}
\source{
  Rossi, P. H., Berk, R. A. and Lenihan, K. J. (1980) \emph{Money, Work and
  Crime: Some Experimental Results}. New York: Academic Press.

  As distributed in the \pkg{carData} package (Fox, J., Weisberg, S. and
  Price, B., version 3.0-5, license GPL (>= 2)), without its weekly
  employment columns.
}
\examples{
str(rossi)
table(rossi$arrest, rossi$fin)
identical(read_rossi(), rossi)
# the file itself
head(read.csv(system.file("extdata", "rossi.csv", package = "quillon")))
}
\keyword{datasets}
