# The path of a fit beside the engine, part of make bench (bench/fit_path.R):
# cf6 on the fit's prepared data, ph_fit on rows in fit order and shuffled,
# on 1, 2 and all threads, statsmodels' PHReg and ph_fit's peak memory, from
# 50 to 10^7 rows. About ten minutes and several GB at 10^7 rows: it runs
# under the benchmarks' lock. BENCH_CXX and PEER_PYTHON come from
# mk/bench.mk.
.PHONY: bench-fit

bench: bench-fit

$(BUILD)/bench/fit_data: bench/fit_data.cpp bench/synthetic.cpp bench/synthetic.h
	@mkdir -p $(@D)
	$(BENCH_CXX) -O2 bench/fit_data.cpp bench/synthetic.cpp -o $@

bench-fit: install $(BUILD)/bench/fit_data
	@mkdir -p $(BUILD)/bench/fit
	flock /tmp/quillon-bench.lock env $(RSCRIPT) bench/fit_path.R $(BUILD)/bench/fit \
	  $(BUILD)/bench/fit_data $(PEER_PYTHON)
