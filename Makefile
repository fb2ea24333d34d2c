# quillon: build, demo, tests and benchmarks.
#
#   make demo    build, install into ./.lib and fit the bundled data (also
#                with a covariate that changes during follow-up)
#   make readme-figures  draw the demo's pictures again into man/figures
#   make test    the whole test suite (R, native C++, R CMD check)
#   make bench   the benchmarks
#
# Each target first makes sure the Debian packages it needs are installed
# (tools/ensure-deps installs them as root, or prints the command to run).

SHELL := /bin/bash
R_LIB := $(CURDIR)/.lib
BUILD := $(CURDIR)/build
RSCRIPT := R_LIBS=$(R_LIB) Rscript --vanilla
export R_LIBS_USER := $(R_LIB)

BASE_DEPS := make g++ r-base-core r-base-dev
TEST_DEPS := $(BASE_DEPS) r-cran-testthat cmake libgtest-dev

# The library's sources come from src/sources.list, their one list: all of
# them for the package, the engine and the kernels (everything outside the R
# boundary src/r/) for the builds without R, the kernels alone for their
# fuzzer.
LIB_SOURCES := $(addprefix src/,$(shell grep -v '^\#' src/sources.list))
ENGINE_SOURCES := $(filter-out src/r/%,$(LIB_SOURCES))
KERNEL_SOURCES := $(filter src/linalg/%,$(LIB_SOURCES))

PKG_SOURCES := DESCRIPTION NAMESPACE configure configure.win cleanup $(wildcard R/*.R) \
               $(wildcard man/*.Rd) src/Makevars.in src/sources.list $(LIB_SOURCES) \
               $(wildcard src/*/*.h) $(wildcard inst/*/*) $(wildcard data/*)

.PHONY: all deps install demo readme-figures test test-r test-native bench clean

# package_tarball DIR: R CMD build of the package into DIR (emptied first),
# from a copy of the project's files (tracked or new, not ignored), so that
# build products and other targets' scratch never reach the tarball.
define package_tarball
@rm -rf $(1)
@mkdir -p $(1)/quillon
git ls-files -z --cached --others --exclude-standard \
  | xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' \
  | tar --null -T - -cf - | tar -xf - -C $(1)/quillon
cd $(1) && R CMD build --no-manual quillon > build.log 2>&1 || { cat build.log; exit 1; }
endef

all: install

deps:
	@tools/ensure-deps $(BASE_DEPS)

# The package, installed into a project-local library: no root needed.
install: $(R_LIB)/quillon/DESCRIPTION
$(R_LIB)/quillon/DESCRIPTION: $(PKG_SOURCES)
	@tools/ensure-deps $(BASE_DEPS)
	@mkdir -p $(R_LIB) $(BUILD)
	@# One install at a time: the package compiles in src/.
	flock $(BUILD)/install.lock R CMD INSTALL --preclean --no-multiarch --library=$(R_LIB) . \
	  > $(BUILD)/install.log 2>&1 || { cat $(BUILD)/install.log; exit 1; }
	@touch $@

demo: install
	@$(RSCRIPT) demo/rossi.R
	@echo
	@$(RSCRIPT) demo/time_varying.R

# The README shows the demo's pictures from man/figures, where R keeps a
# package's README figures.
readme-figures: install
	@QUILLON_DEMO_DIR=$(CURDIR)/man/figures $(RSCRIPT) demo/rossi.R > /dev/null

test-deps:
	@tools/ensure-deps $(TEST_DEPS)

# The R suite runs once, in test-r (which reports every failure); the R CMD
# check inside make test makes all its other checks but skips the tests.
# make check on its own runs them too.
test: test-deps test-r test-native check
test: CHECK_FLAGS := --no-tests

test-r: test-deps install
	$(RSCRIPT) tools/run-r-tests.R

clean:
	rm -rf $(BUILD) $(R_LIB) src/*/*.o src/*.so *.Rcheck quillon_*.tar.gz

-include mk/*.mk
