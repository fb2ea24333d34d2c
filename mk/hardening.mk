# Hardening: the checks that no input can crash or corrupt the R session that
# loads the library.
#
#   make check-native     C++ tests under AddressSanitizer and UBSan, and the
#                         tests of whole sweeps and fits under ThreadSanitizer
#   make check-valgrind   the R tests under valgrind
#   make check-gctorture  fits under gctorture(TRUE), compared with a normal run
#   make fuzz             libFuzzer on the kernels and the engine (FUZZ_SECONDS each)
#   make fuzz-regress     replays the kept crash inputs and the seed corpora
#   make check-campaign   random bad-input calls of the R entry points
#   make check-hardening  all of the above

HARDENING_DIR := $(CURDIR)/tests/hardening
FUZZ_DIR := $(CURDIR)/tests/fuzz
FUZZ_BUILD := $(BUILD)/fuzz
ASAN_BUILD := $(BUILD)/native-asan
TSAN_BUILD := $(BUILD)/native-tsan
# The suites that run sweeps and fits on teams of threads (the others run
# no thread).
TSAN_TESTS := sweep_bits_tests fit_tests interval_tests
FUZZ_SECONDS ?= 120
FUZZ_HARNESSES := kernels engine

# Every sanitizer report ends the process with a non-zero status.
SANITIZER_ENV := ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
                 UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1:print_stacktrace=1
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:abort_on_error=1:second_deadlock_stack=1

# The fuzz targets are built from the engine and kernel sources only: no R.
FUZZ_CXX := clang++
FUZZ_FLAGS := -std=c++17 -g -O1 -ffp-contract=off -pthread -fno-omit-frame-pointer \
              -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
              -Isrc/fit -Isrc/linalg -Itests/fuzz
# KERNEL_SOURCES and ENGINE_SOURCES come from the Makefile (src/sources.list).

.PHONY: check-hardening check-native check-valgrind check-gctorture check-campaign \
        fuzz fuzz-build fuzz-regress hardening-fuzz-deps

check-hardening: check-native check-valgrind check-gctorture fuzz check-campaign

check-native: test-deps
	@grep -q QUILLON_SANITIZE tests/native/CMakeLists.txt 2>/dev/null || \
	  { echo "check-native: tests/native/CMakeLists.txt has no QUILLON_SANITIZE option" >&2; exit 1; }
	cmake -S tests/native -B $(ASAN_BUILD) -DQUILLON_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug > /dev/null
	cmake --build $(ASAN_BUILD) -j $$(nproc) > /dev/null
	$(SANITIZER_ENV) ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $$(nproc)
	cmake -S tests/native -B $(TSAN_BUILD) -DQUILLON_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(TSAN_BUILD) -j 4 --target $(TSAN_TESTS) > /dev/null
	@# Any race ends the test with a non-zero status.
	@set -e; for t in $(TSAN_TESTS); do \
	  $(TSAN_ENV) $(TSAN_BUILD)/$$t --gtest_brief=1 > $(TSAN_BUILD)/$$t.log 2>&1 \
	    || { tail -80 $(TSAN_BUILD)/$$t.log; echo "check-native: $$t failed under ThreadSanitizer" >&2; exit 1; }; \
	  grep -E 'PASSED|SKIPPED \]' $(TSAN_BUILD)/$$t.log | sed "s/^/tsan $$t: /"; \
	done

# The R tests that drive the native code run under valgrind, then a slice of
# the bad-input campaign: the calls most likely to read what they should
# not. The one suppression is for R's own parser (valgrind.supp says why).
VALGRIND_OPTIONS := --leak-check=no --track-origins=yes --suppressions=$(HARDENING_DIR)/valgrind.supp
VALGRIND_R := R -d "valgrind --error-exitcode=1 $(VALGRIND_OPTIONS)" --vanilla --no-echo
VALGRIND_CAMPAIGN_N ?= 300

check-valgrind: test-deps install
	@tools/ensure-deps valgrind
	R_LIBS=$(R_LIB) $(VALGRIND_R) -f $(HARDENING_DIR)/valgrind.R
	@# Here only valgrind's verdict counts (status 42); the campaign's own
	@# judgement of the results (status 1) is check-campaign's business.
	@QUILLON_CAMPAIGN_N=$(VALGRIND_CAMPAIGN_N) R_LIBS=$(R_LIB) \
	  R -d "valgrind --error-exitcode=42 $(VALGRIND_OPTIONS)" --vanilla --no-echo \
	  -f $(HARDENING_DIR)/campaign.R > $(BUILD)/valgrind-campaign.log 2>&1; rc=$$?; \
	  grep -E 'ERROR SUMMARY|passed, ' $(BUILD)/valgrind-campaign.log; \
	  if [ $$rc -ne 0 ] && [ $$rc -ne 1 ]; then tail -60 $(BUILD)/valgrind-campaign.log; exit 1; fi

check-gctorture: install
	$(RSCRIPT) $(HARDENING_DIR)/gctorture.R

check-campaign: install
	$(RSCRIPT) $(HARDENING_DIR)/campaign.R

hardening-fuzz-deps:
	@tools/ensure-deps clang libclang-rt-14-dev

$(FUZZ_BUILD)/fuzz_kernels: $(FUZZ_DIR)/fuzz_kernels.cpp $(FUZZ_DIR)/fuzz_input.h \
                            $(KERNEL_SOURCES) src/linalg/quillon.h | hardening-fuzz-deps
	@mkdir -p $(FUZZ_BUILD)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $(FUZZ_DIR)/fuzz_kernels.cpp $(KERNEL_SOURCES)

$(FUZZ_BUILD)/fuzz_engine: $(FUZZ_DIR)/fuzz_engine.cpp $(FUZZ_DIR)/fuzz_input.h \
                           $(ENGINE_SOURCES) $(wildcard src/fit/*.h) src/linalg/quillon.h | hardening-fuzz-deps
	@mkdir -p $(FUZZ_BUILD)
	$(FUZZ_CXX) $(FUZZ_FLAGS) -o $@ $(FUZZ_DIR)/fuzz_engine.cpp $(ENGINE_SOURCES)

fuzz-build: $(addprefix $(FUZZ_BUILD)/fuzz_,$(FUZZ_HARNESSES))

# Every kept crash input and every seed must run clean.
fuzz-regress: fuzz-build
	@set -e; for h in $(FUZZ_HARNESSES); do \
	  files=$$(find $(FUZZ_DIR)/corpus/$$h $(FUZZ_DIR)/regressions/$$h -type f 2>/dev/null | sort); \
	  echo "fuzz-regress: $$h: $$(echo $$files | wc -w) inputs"; \
	  $(SANITIZER_ENV) $(FUZZ_BUILD)/fuzz_$$h -timeout=10 $$files > $(FUZZ_BUILD)/regress-$$h.log 2>&1 \
	    || { tail -40 $(FUZZ_BUILD)/regress-$$h.log; exit 1; }; \
	done

# New units go into a scratch corpus under build/, so the committed corpus
# stays as it is; a crash leaves its input under build/fuzz/ (keep it in
# tests/fuzz/regressions/<harness>/).
fuzz: fuzz-regress
	@set -e; for h in $(FUZZ_HARNESSES); do \
	  mkdir -p $(FUZZ_BUILD)/work-$$h; \
	  echo "fuzz: $$h for $(FUZZ_SECONDS) s"; \
	  $(SANITIZER_ENV) $(FUZZ_BUILD)/fuzz_$$h -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/$$h- \
	    $(FUZZ_BUILD)/work-$$h $(FUZZ_DIR)/corpus/$$h > $(FUZZ_BUILD)/fuzz-$$h.log 2>&1 \
	    || { tail -60 $(FUZZ_BUILD)/fuzz-$$h.log; echo "fuzz: $$h failed; the input is in $(FUZZ_BUILD)/" >&2; exit 1; }; \
	  grep -E '^stat::number_of_executed_units' $(FUZZ_BUILD)/fuzz-$$h.log; \
	done
