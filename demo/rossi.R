# Fits the bundled recidivism data (Rossi, Berk and Lenihan, 1980) with
# Efron ties, prints the summary and the likelihood-ratio test of each term,
# and draws the hazard ratios as a forest plot.
#
# The picture goes to out/rossi-forest.png below the working directory, or to
# R's temporary directory when that cannot be written.
library(quillon)

fit <- ph_fit(cbind(week, arrest) ~ fin + age + race + wexp + mar + paro + prio,
              data = rossi, ties = "efron")
print(summary(fit))
cat("\n")
print(drop1(fit, test = "Chisq"))

out_dir <- file.path(getwd(), "out")
if (!dir.exists(out_dir)) dir.create(out_dir, showWarnings = FALSE)
if (file.access(out_dir, 2L) != 0L) out_dir <- tempdir()
png_path <- file.path(out_dir, "rossi-forest.png")
grDevices::png(png_path, width = 800, height = 500, res = 110)
plot(fit, main = "Rearrest within a year of release: hazard ratios")
invisible(grDevices::dev.off())
cat("\nForest plot written to", normalizePath(png_path), "\n")
