\name{plot.ph_fit}
\alias{plot.ph_fit}
\title{Forest Plot of the Hazard Ratios of a Fit}
\description{
  Draws, in base graphics, one row per coefficient of a
  \code{\link{ph_fit}} result: a point at the hazard ratio
  \code{exp(coef)} and a line over its Wald confidence interval, on a
  logarithmic axis with a dashed reference line at 1.
}
\usage{
\method{plot}{ph_fit}(x, level = 0.95, main = "Hazard ratios", xlab = NULL,
     xlim = NULL, pch = 15, col = "black", ...)
}
\arguments{
  \item{x}{a \code{"ph_fit"} object.}
  \item{level}{the confidence level of the intervals.}
  \item{main, xlab}{title and axis label; the default label names the
    level.}
  \item{xlim}{the range of the hazard-ratio axis; by default it covers the
    estimates, the intervals and 1, but no more than a factor of 1000 beyond
    the estimates and 1.}
  \item{pch, col}{plotting symbol and colour.}
  \item{\dots}{further graphical parameters passed to
    \code{\link[graphics]{plot.default}}.}
}
\details{
  The intervals are those of \code{\link{confint.ph_fit}}: with the robust
  variance for a robust fit, as the default axis label says. Aliased
  coefficients are left out. The coefficient names label the
  rows; a name wider than 40\% of the figure is cut short, with a
  trailing \code{...}, so that long names never leave too little room for
  the plot. An interval end beyond the axis (such
  as that of a coefficient which is probably infinite) is drawn as an
  arrow at the edge of the plot.
}
\value{
  Invisibly, the matrix of the plotted hazard ratios and interval limits.
}
\seealso{\code{\link{ph_fit}}, \code{\link{confint.ph_fit}}}
\examples{
rossi <- read_rossi()
fit <- ph_fit(rossi$week, rossi$arrest,
              rossi[c("fin", "age", "race", "wexp", "mar", "paro", "prio")])
path <- tempfile(fileext = ".png")
png(path)
plot(fit)
dev.off()
unlink(path)
}
\keyword{hplot}
