# The C++ tests of the engine and the kernels: GoogleTest under CTest,
# built without R.
NATIVE_BUILD := $(BUILD)/native

test-native: test-deps
	cmake -S tests/native -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
	cmake --build $(NATIVE_BUILD) -j $$(nproc) > /dev/null
	ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $$(nproc)
