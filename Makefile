# Tarnis: set-up, build, run and test. Every target installs what is missing first.
BUILD      ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
BUILD_TSAN ?= build-tsan
FUZZ_SECONDS ?= 120
FUZZ_RUNS ?= 30000
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test test-asan test-tsan bench fuzz screenshots clean

all: build

deps:
	@bash tools/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_ARGS)

configure: $(BUILD)/build.ninja

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash tools/run-program $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Second pass of CI: sanitizers on, host heap routed to the system allocator.
test-asan: deps
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTN_SANITIZE=ON -DTN_SYSTEM_HEAP=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	cd $(BUILD_ASAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan-qt.supp ctest --output-on-failure -j $(JOBS)

# The export writer threads and the blocks that start them (the model and
# engine tests only, without the application), and the shared variable
# pool, under ThreadSanitizer, with the host heap the program uses.
TSAN_TESTS ?= ExportWriters*:TextDataFile*:MatFile*:MatExport*:DataBlocks*:Heap*:FileSlots*
test-tsan: deps
	cmake -S . -B $(BUILD_TSAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTN_TSAN=ON -DTN_SYSTEM_HEAP=OFF -DTN_BUILD_APP=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_TSAN) -j $(JOBS) --target tn_model_tests tn_engine_tests tn_varpool_tests tn_varpool_peer \
	  tn_soundio_device_tests
	TSAN_OPTIONS=halt_on_error=1 $(BUILD_TSAN)/tests/tn_model_tests --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS=halt_on_error=1 $(BUILD_TSAN)/tests/tn_engine_tests --gtest_filter='$(TSAN_TESTS)'
	TSAN_OPTIONS=halt_on_error=1 $(BUILD_TSAN)/tests/tn_varpool_tests
	TSAN_OPTIONS=halt_on_error=1 $(BUILD_TSAN)/tests/tn_soundio_device_tests

bench: deps
	cmake -S . -B $(BUILD) -G Ninja -DTN_BUILD_BENCH=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	@for b in $(BUILD)/bench/tn_bench_*; do [ -x "$$b" ] && "$$b"; done; true

# Every fuzz target tries FUZZ_RUNS inputs (at most FUZZ_SECONDS), seeded from tests/data; any crash,
# leak or sanitizer report fails.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTN_FUZZ=ON \
	  -DTN_SANITIZE=ON -DTN_SYSTEM_HEAP=ON -DTN_BUILD_TESTS=OFF -DTN_BUILD_APP=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@FUZZ_RUNS=$(FUZZ_RUNS) bash tools/run-fuzz $(BUILD_FUZZ) $(FUZZ_SECONDS)

# Pictures of the main window with the example diagram open and of the block dialogs,
# in $(BUILD)/screenshots/ (offscreen; not part of the tests), and the program on an
# X server (Xvfb) with two diagrams tiled, a 3D scene and the 3D plots run beside them, as a user sees it.
screenshots: build
	$(BUILD)/tarnis32/app/tn_screenshots $(BUILD)/screenshots examples/example.tnx
	$(BUILD)/tarnis32/dialogs/tn_dialog_screenshots $(BUILD)/screenshots examples/example.tnx
	$(BUILD)/analyze/tn_analyze_screenshots $(BUILD)/screenshots
	$(BUILD)/panelhost/tn_panelhost_screenshots $(BUILD)/screenshots
	$(BUILD)/blocksets/tessera/tn_tessera_screenshots $(BUILD)/screenshots
	$(BUILD)/blocksets/varlink/tn_varlink_screenshots $(BUILD)/screenshots
	$(BUILD)/blocksets/numbridge/tn_numbridge_screenshots $(BUILD)/screenshots
	$(BUILD)/blockgen/tn_blockgen_screenshots $(BUILD)/screenshots
	$(BUILD)/blocksets/chartflow/tn_chartflow_screenshots $(BUILD)/screenshots
	$(BUILD)/blocksets/soundio/tn_soundio_screenshots $(BUILD)/screenshots
	xvfb-run -a -s "-screen 0 1280x800x24" $(BUILD)/tarnis32/app/tn_x11_screenshots \
	  $(BUILD)/screenshots examples/example.tnx tests/data/app/low_wires.tnx tests/data/scene3d/lit_mesh.tnx \
	  tests/data/plot3d/plot3d_styles.tnx tests/data/scene3d/arm_world.tnx

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_TSAN)
