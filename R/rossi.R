# The bundled recidivism data (inst/extdata/rossi.csv) as a data frame.
# The yes/no and two-valued text columns become factors whose first level is
# the reference group of a model fit: "no" for fin, wexp and paro, "other"
# for race and "not married" for mar.
read_rossi <- function() {
    path <- system.file("extdata", "rossi.csv", package = "quillon", mustWork = TRUE)
    rossi <- utils::read.csv(path, stringsAsFactors = FALSE)
    for (column in c("fin", "wexp", "paro")) {
        rossi[[column]] <- factor(rossi[[column]], levels = c("no", "yes"))
    }
    rossi$race <- factor(rossi$race, levels = c("other", "black"))
    rossi$mar <- factor(rossi$mar, levels = c("not married", "married"))
    rossi
}
