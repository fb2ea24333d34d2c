# The R tests of the installed package, run by check-valgrind inside R under
# valgrind: any invalid read or write, or use of an uninitialised value, in
# the library's code makes valgrind fail the run.
library(testthat)
test_dir("tests/testthat", package = "quillon", load_package = "installed",
         stop_on_failure = TRUE, reporter = "summary")
