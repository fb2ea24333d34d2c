# The benchmark of the computations after the fit, part of make bench
# (bench/predict.R): the baseline pass at 1e6 rows and 10 covariates beside
# one sweep of the fit on the same data, survival curves for 1e4 rows x 100
# times, and statsmodels' PHReg at the same sizes where Debian's
# python3-statsmodels is installed. Runs under the benchmarks' lock, since
# it works at 1e6 rows. BENCH_BUILD and PEER_PYTHON come from mk/bench.mk.
.PHONY: bench-predict

bench: bench-predict

bench-predict: install
	@mkdir -p $(BENCH_BUILD)/predict
	@flock /tmp/quillon-bench.lock env PEER_PYTHON=$(PEER_PYTHON) $(RSCRIPT) \
	  bench/predict.R $(BENCH_BUILD)/predict
