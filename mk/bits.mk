# The same bits from every compiler and optimisation level.
#
#   make check-bits   installs the package six times, with g++ and clang++
#                     at -O0, -O2 and -O3 -march=native, fits a fixed set of
#                     data under each build (tools/check-bits/fits.R) and
#                     fails unless every result is identical to the bit
#                     (tools/check-bits/compare.R)
#
# Each build installs the one tarball into its own library under
# build/bits/, with a Makevars file of its own (R_MAKEVARS_USER) that sets
# the compiler and its flags; the builds run BITS_JOBS at a time.
BITS_DIR := $(BUILD)/bits
BITS_BUILDS := gcc-O0 gcc-O2 gcc-O3-native clang-O0 clang-O2 clang-O3-native
BITS_JOBS ?= 3
BITS_TARBALL := $(BITS_DIR)/quillon.tar.gz

bits_cxx = $(if $(filter gcc-%,$(1)),g++,clang++)
bits_flags = $(if $(filter %-O0,$(1)),-O0,$(if $(filter %-O2,$(1)),-O2,-O3 -march=native)) -g

.PHONY: check-bits bits-builds

check-bits: test-deps
	@tools/ensure-deps clang
	$(call package_tarball,$(BITS_DIR))
	@mv $(BITS_DIR)/quillon_*.tar.gz $(BITS_TARBALL)
	@$(MAKE) --no-print-directory -j $(BITS_JOBS) bits-builds
	@$(RSCRIPT) tools/check-bits/compare.R \
	  $(foreach b,$(BITS_BUILDS),$(BITS_DIR)/$(b)/results.rds)

bits-builds: $(foreach b,$(BITS_BUILDS),$(BITS_DIR)/$(b)/results.rds)

# The install log must show the build's compiler and flags on the sweep's
# compile line, or the override did not take.
$(BITS_DIR)/%/results.rds: $(BITS_TARBALL) tools/check-bits/fits.R
	@rm -rf $(BITS_DIR)/$* && mkdir -p $(BITS_DIR)/$*/lib
	@printf 'CXX17 = %s -std=gnu++17\nCXX17FLAGS = %s\n' '$(call bits_cxx,$*)' \
	  '$(call bits_flags,$*)' > $(BITS_DIR)/$*/Makevars
	@R_MAKEVARS_USER=$(BITS_DIR)/$*/Makevars R CMD INSTALL --no-multiarch \
	  --library=$(BITS_DIR)/$*/lib $(BITS_TARBALL) > $(BITS_DIR)/$*/install.log 2>&1 \
	  || { cat $(BITS_DIR)/$*/install.log; exit 1; }
	@grep -F -- '$(call bits_cxx,$*) -std=gnu++17' $(BITS_DIR)/$*/install.log \
	  | grep -F -- 'risk_set_sweep.cpp' | grep -qF -- '$(call bits_flags,$*)' \
	  || { echo "check-bits: $* was not compiled with $(call bits_cxx,$*) $(call bits_flags,$*)" >&2; \
	       cat $(BITS_DIR)/$*/install.log; exit 1; }
	@Rscript --vanilla tools/check-bits/fits.R $(BITS_DIR)/$*/lib $@
	@echo "check-bits: $* ($(call bits_cxx,$*) $(call bits_flags,$*)) fitted"
