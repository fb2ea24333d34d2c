# The fit of counting-process data at 1e6 and 1e7 intervals beside the
# right-censored fit of the same rows, natively and through ph_fit(), and
# statsmodels' PHReg(entry = ...) at 1e5 (bench/intervals.R; part of make
# bench). Heavy: it runs under the machine-wide benchmark lock. BENCH_BUILD
# comes from mk/bench.mk.
.PHONY: bench-intervals

bench: bench-intervals

bench-intervals: install
	@mkdir -p $(BENCH_BUILD)/intervals
	flock /tmp/quillon-bench.lock env $(RSCRIPT) bench/intervals.R $(BENCH_BUILD)/intervals
