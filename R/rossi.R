# The bundled recidivism data (inst/extdata/rossi.csv) as a data frame; the
# lazy-loaded data set 'rossi' (data/rossi.rda) is made from the same file
# by tools/make-rossi-data.R, through rossi_from_csv().
read_rossi <- function() {
    rossi_from_csv(system.file("extdata", "rossi.csv", package = "quillon", mustWork = TRUE))
}

# The yes/no and two-valued text columns become factors whose first level is
# the reference group of a model fit: "no" for fin, wexp and paro, "other"
# for race and "not married" for mar.
rossi_from_csv <- function(path) {
    rossi <- utils::read.csv(path, stringsAsFactors = FALSE)
    for (column in c("fin", "wexp", "paro")) {
        rossi[[column]] <- factor(rossi[[column]], levels = c("no", "yes"))
    }
    rossi$race <- factor(rossi$race, levels = c("other", "black"))
    rossi$mar <- factor(rossi$mar, levels = c("not married", "married"))
    rossi
}
