# Runs the testthat suite under R CMD check.
library(testthat)
library(quillon)

test_check("quillon")
