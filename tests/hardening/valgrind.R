# The R tests that drive the native code, run by check-valgrind inside R
# under valgrind: any invalid read or write, or use of an uninitialised
# value, in the library's code makes valgrind fail the run.
#
# Under valgrind R runs some 50 times slower, so the run is limited to the
# test files that call the entry points directly or through thin wrappers:
# every entry point, its argument checks and its edge cases. The others
# (the model generics, the units table, the statistical oracles and the
# literal transcription of the fit written in R, the fresh processes of the
# state tests) exercise the same native calls on ordinary data, and run
# without valgrind in make test.
library(testthat)
native_files <- c("cf6-exits", "cf6-hostile", "cf6-interface",
                  "cf6-properties", "native-kernels", "ph-fit-input", "ph-fit-native",
                  "concordance", "baseline-hazard", "prediction-native",
                  "residual-native", "survival-curves", "fit-intervals-native")
pattern <- paste0("^(", paste(native_files, collapse = "|"), ")$")
test_dir("tests/testthat", filter = pattern, package = "quillon", load_package = "installed",
         stop_on_failure = TRUE, reporter = "summary")
