# Proof that the library is not tied to x86-64 Linux with AVX2.
#
#   make check-arm64          the engine, the kernels and the native C++ tests
#                             cross-compiled for arm64 and run under qemu, the
#                             NEON kernels included; the R boundary compiled
#   make check-no-avx2        the native sweep tests on an emulated x86-64
#                             CPU without AVX2, which must take the baseline
#                             kernels and give the same bits
#   make check-windows-build  every source compiled and the DLL linked as R
#                             on Windows builds them, with the MinGW-w64
#                             cross compiler (the toolchain of Rtools); its
#                             exports are exactly the Linux library's
#   make check-portability    all three
#
# Each takes a minute or less on 2 cores (see the README).

.PHONY: check-portability check-arm64 check-no-avx2 check-windows-build

check-portability: check-arm64 check-no-avx2 check-windows-build

R_INCLUDE := /usr/share/R/include
R_SHARE := /usr/share/R/share

# --- arm64 -------------------------------------------------------------------
ARM64_BUILD := $(BUILD)/native-arm64
ARM64_DEPS := cmake g++-aarch64-linux-gnu libc6-dev-arm64-cross qemu-user googletest r-base-dev

check-arm64:
	@tools/ensure-deps $(ARM64_DEPS)
	cmake -S tests/native -B $(ARM64_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/tools/cross/aarch64-linux-gnu.cmake \
	  -DQUILLON_GTEST_SOURCE=/usr/src/googletest > /dev/null
	cmake --build $(ARM64_BUILD) -j 4 > /dev/null
	@# The R boundary as well, against R's headers (it is not linked: there
	@# is no arm64 R here to link it against).
	@set -e; for f in $(filter src/r/%,$(LIB_SOURCES)); do \
	  aarch64-linux-gnu-g++ -std=gnu++17 -O2 -fpic -fvisibility=hidden -ffp-contract=off \
	    -Wall -Werror -I$(R_INCLUDE) -DNDEBUG -c $$f -o $(ARM64_BUILD)/$$(basename $$f .cpp).o; \
	done
	ctest --test-dir $(ARM64_BUILD) --output-on-failure -j 4 > $(ARM64_BUILD)/ctest.log 2>&1 \
	  || { cat $(ARM64_BUILD)/ctest.log; exit 1; }
	@# The sweep tests of the NEON kernels must have run, not been skipped.
	@grep -q 'SweepBits\..*/neon .*Passed' $(ARM64_BUILD)/ctest.log && \
	  ! grep -q '/neon .*Skipped' $(ARM64_BUILD)/ctest.log \
	  || { cat $(ARM64_BUILD)/ctest.log; echo "check-arm64: the NEON kernels were not tested" >&2; exit 1; }
	@sed -n '/tests passed/,$$p' $(ARM64_BUILD)/ctest.log
	@echo "check-arm64: passed under $$(qemu-aarch64 --version | head -1), NEON kernels included"

# --- x86-64 without AVX2 -------------------------------------------------------
# Nehalem: an x86-64 CPU with SSE4.2 and no AVX.
NO_AVX2_CPU := Nehalem

check-no-avx2: test-deps
	@tools/ensure-deps qemu-user
	cmake -S tests/native -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(NATIVE_BUILD) -j 4 --target sweep_tests sweep_bits_tests interval_tests > /dev/null
	@set -e; for t in sweep_tests sweep_bits_tests interval_tests; do \
	  qemu-x86_64 -cpu $(NO_AVX2_CPU) $(NATIVE_BUILD)/$$t --gtest_brief=1 \
	    > $(NATIVE_BUILD)/$$t-no-avx2.log 2>&1 || { cat $(NATIVE_BUILD)/$$t-no-avx2.log; exit 1; }; \
	  grep -E 'runs on|PASSED|SKIPPED \]' $(NATIVE_BUILD)/$$t-no-avx2.log | sed "s/^/$$t: /"; \
	done
	@grep -q 'risk_set_sweep runs on baseline here' $(NATIVE_BUILD)/sweep_bits_tests-no-avx2.log \
	  || { echo "check-no-avx2: the sweep did not take the baseline kernels" >&2; exit 1; }

# --- Windows -------------------------------------------------------------------
# A configured copy of the package's src/ (configure.win writes Makevars.win
# and the export list, asking tools/cross/windows/bin/R for the compiler),
# an import library for R.dll made from the API that R's shared library
# exports here, then R's own Windows link rule.
WIN_BUILD := $(BUILD)/windows
WIN_DEPS := g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 r-base-dev
WIN_TOOLS := $(CURDIR)/tools/cross/windows
WIN_PREFIX := x86_64-w64-mingw32-

check-windows-build: install
	@tools/ensure-deps $(WIN_DEPS)
	@rm -rf $(WIN_BUILD)
	@mkdir -p $(WIN_BUILD)/pkg $(WIN_BUILD)/stub
	cp -R configure configure.win src $(WIN_BUILD)/pkg/
	@rm -f $(WIN_BUILD)/pkg/src/Makevars $(WIN_BUILD)/pkg/src/*.o $(WIN_BUILD)/pkg/src/*/*.o \
	  $(WIN_BUILD)/pkg/src/*.so
	cd $(WIN_BUILD)/pkg && R_HOME=$(WIN_TOOLS) sh ./configure.win
	@{ echo "LIBRARY R.dll"; echo "EXPORTS"; \
	   nm -D --defined-only $$(R RHOME)/lib/libR.so | awk '{ print "    " $$NF }'; } \
	  > $(WIN_BUILD)/stub/R.def
	$(WIN_PREFIX)dlltool -d $(WIN_BUILD)/stub/R.def -D R.dll -l $(WIN_BUILD)/stub/libR.dll.a
	$(MAKE) --no-print-directory -C $(WIN_BUILD)/pkg/src -f $(WIN_TOOLS)/Makefile \
	  R_INCLUDE=$(R_INCLUDE) R_SHARE=$(R_SHARE) STUB_DIR=$(WIN_BUILD)/stub \
	  > $(WIN_BUILD)/build.log 2>&1 || { cat $(WIN_BUILD)/build.log; exit 1; }
	@# The DLL's exports are the names that the Linux library exports.
	@$(WIN_PREFIX)objdump -p $(WIN_BUILD)/pkg/src/quillon.dll \
	  | awk '/\[Ordinal\/Name Pointer\] Table/ { t = 1; next } t && NF == 0 { t = 0 } t { print $$NF }' \
	  | sort > $(WIN_BUILD)/exports.dll
	@nm -D --defined-only $(R_LIB)/quillon/libs/quillon.so | awk '{ print $$NF }' \
	  | sort > $(WIN_BUILD)/exports.so
	@diff $(WIN_BUILD)/exports.so $(WIN_BUILD)/exports.dll \
	  || { echo "check-windows-build: the DLL's exports (>) differ from the Linux library's (<)" >&2; exit 1; }
	@echo "check-windows-build: $(words $(LIB_SOURCES)) sources compiled and quillon.dll linked," \
	  "exporting $$(tr '\n' ' ' < $(WIN_BUILD)/exports.dll)"
