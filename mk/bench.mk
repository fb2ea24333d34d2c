# The sweep benchmark (make bench): the table of fit, sweep and floor times
# on synthetic data, the statsmodels PHReg peer where Debian's
# python3-statsmodels is installed, scale and memory at 1e6 and 1e7
# observations, and the per-call cost of small fits. About 5 minutes on 2
# cores; not part of make test.
#
# The engine is compiled as R compiles the package (-O2 for the baseline
# CPU, vector kernels chosen at run time); only the floor (bench/floor.cpp) and
# the rate loops of the sweep's lower bound (bench/sweep_bound.cpp) are
# compiled for this machine.
BENCH_BUILD := $(BUILD)/bench
BENCH_ENGINE := $(ENGINE_SOURCES)
BENCH_CXX := g++ -std=c++17 -ffp-contract=off -pthread -Isrc/fit -Isrc/linalg
PEER_PYTHON := /usr/bin/python3

.PHONY: bench bench-sweep bench-postfit

# bench-kernels comes from mk/bench-kernels.mk; run it when that file is there.
bench: $(if $(wildcard mk/bench-kernels.mk),bench-kernels) bench-sweep bench-postfit

$(BENCH_BUILD)/sweep_bench: bench/sweep_bench.cpp bench/synthetic.cpp bench/synthetic.h \
                            bench/floor.cpp bench/floor.h bench/sweep_bound.cpp bench/sweep_bound.h \
                            $(BENCH_ENGINE) $(wildcard src/fit/*.h)
	@tools/ensure-deps $(BASE_DEPS)
	@mkdir -p $(BENCH_BUILD)
	$(BENCH_CXX) -O3 -march=native -c bench/floor.cpp -o $(BENCH_BUILD)/floor.o
	$(BENCH_CXX) -O2 -march=native -c bench/sweep_bound.cpp -o $(BENCH_BUILD)/sweep_bound.o
	$(BENCH_CXX) -O2 bench/sweep_bench.cpp bench/synthetic.cpp $(BENCH_ENGINE) \
	  $(BENCH_BUILD)/floor.o $(BENCH_BUILD)/sweep_bound.o -o $@

bench-sweep: install $(BENCH_BUILD)/sweep_bench
	@mkdir -p $(BENCH_BUILD)/data
	@rm -f $(BENCH_BUILD)/data/peer.tsv
	@$(BENCH_BUILD)/sweep_bench dump $(BENCH_BUILD)/data
	@if $(PEER_PYTHON) -c 'import statsmodels' 2>/dev/null; then \
	  echo "Fitting the peer (statsmodels PHReg)..."; \
	  $(PEER_PYTHON) bench/peer.py $(BENCH_BUILD)/data > $(BENCH_BUILD)/data/peer.tsv; \
	else echo "python3-statsmodels is not installed: no peer comparison."; fi
	@$(BENCH_BUILD)/sweep_bench table $(BENCH_BUILD)/data
	@$(RSCRIPT) bench/scale.R
	@$(RSCRIPT) bench/overhead.R $(BENCH_BUILD)/data

# Residuals, robust variance and the proportional-hazards test at 1e6 rows
# beside a sweep, and statsmodels' residuals at 1e5 (bench/postfit.R). About
# 3 minutes; one heavy benchmark at a time on a shared machine.
bench-postfit: install
	@mkdir -p $(BENCH_BUILD)/postfit
	flock /tmp/quillon-bench.lock env $(RSCRIPT) bench/postfit.R $(BENCH_BUILD)/postfit
