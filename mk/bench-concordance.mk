# The concordance index at n_obs = 1e6 beside one sweep of the fit (make
# bench). Heavy: it runs under the machine-wide benchmark lock.
.PHONY: bench-concordance

bench: bench-concordance

bench-concordance: install
	R_LIBS=$(R_LIB) flock /tmp/quillon-bench.lock Rscript --vanilla bench/concordance.R
