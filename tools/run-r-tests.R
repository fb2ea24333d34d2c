# Runs the R-level test suite against the installed package and closes with
# one summary line; exits non-zero when any expectation failed or errored.
# Every failure is reported: testthat's progress reporter would otherwise
# stop after its tenth.
options(testthat.progress.max_fails = Inf)
res <- as.data.frame(testthat::test_dir("tests/testthat", package = "quillon",
                                        load_package = "installed",
                                        stop_on_failure = FALSE))
failed <- sum(res$failed) + sum(res$error)
passed <- sum(res$passed)
cat(sprintf("R tests: %d passed, %d failed, %d skipped\n", passed, failed, sum(res$skipped)))
if (failed > 0) quit(status = 1)
