# Fits the bundled recidivism data (Rossi, Berk and Lenihan, 1980) with
# Efron ties, prints the summary and the likelihood-ratio test of each term,
# draws the hazard ratios as a forest plot, and draws the survival curves,
# with 95% bands, of two men the model tells apart: a young man with many
# prior convictions and no financial aid, and an older man with none and aid.
#
# The pictures go to out/ below the working directory (or to R's temporary
# directory when that cannot be written): out/rossi-forest.png and
# out/rossi-curves.png. The environment variable QUILLON_DEMO_DIR names
# another directory; `make readme-figures` uses it to draw the README's
# pictures into man/figures.
library(quillon)

fit <- ph_fit(cbind(week, arrest) ~ fin + age + race + wexp + mar + paro + prio,
              data = rossi, ties = "efron")
print(summary(fit))
cat("\n")
print(drop1(fit, test = "Chisq"))

# Two profiles; the other covariates at their most common values.
typical <- rossi[rossi$race == "black" & rossi$wexp == "yes" & rossi$mar == "not married" &
                 rossi$paro == "yes", ][1L, ]
profiles <- typical[c(1L, 1L), ]
profiles$fin <- factor(c("no", "yes"), levels = levels(rossi$fin))
profiles$age <- c(19, 35)
profiles$prio <- c(10, 0)
rownames(profiles) <- c("age 19, 10 prior convictions, no aid",
                        "age 35, no prior conviction, aid")
curves <- survival_curves(fit, profiles)
cat("\n")
print(curves)

out_dir <- Sys.getenv("QUILLON_DEMO_DIR", file.path(getwd(), "out"))
if (!dir.exists(out_dir)) dir.create(out_dir, recursive = TRUE, showWarnings = FALSE)
if (file.access(out_dir, 2L) != 0L) out_dir <- tempdir()

# Small pictures (700 x 500 pixels): they are also the README's.
draw <- function(name, plot_it) {
    path <- file.path(out_dir, name)
    grDevices::png(path, width = 700, height = 500, res = 100)
    plot_it()
    invisible(grDevices::dev.off())
    normalizePath(path)
}
forest <- draw("rossi-forest.png", function()
    plot(fit, main = "Rearrest within a year of release: hazard ratios"))
curve_plot <- draw("rossi-curves.png", function()
    plot(curves, main = "Time to rearrest: two profiles, with 95% bands",
         xlab = "Weeks since release", ylab = "Probability of no rearrest",
         legend = "bottomleft"))
cat("\nForest plot written to", forest, "\nSurvival curves written to", curve_plot, "\n")
