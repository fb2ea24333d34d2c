# Benchmark of the matrix kernels beside R's chol2inv(chol(A)).
.PHONY: bench-kernels

bench-kernels: install
	@$(RSCRIPT) bench/kernels.R $(BUILD)/bench-kernels
