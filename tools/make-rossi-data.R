# Makes data/rossi.rda, the lazy-loaded data set 'rossi', from
# inst/extdata/rossi.csv with the conversions of read_rossi() (R/rossi.R).
# Run from the top of the repository:
#
#   Rscript --vanilla tools/make-rossi-data.R
#
# The tests check that the data set equals read_rossi().
source("R/rossi.R")
rossi <- rossi_from_csv("inst/extdata/rossi.csv")
dir.create("data", showWarnings = FALSE)
save(rossi, file = "data/rossi.rda", compress = "xz")
