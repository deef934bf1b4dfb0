# The two entry points: `make run` and `make test`. Both set the machine up first.
BUILD   ?= build
JOBS    ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# Runs of each command in the side-by-side benchmark, and an older build folder to set beside ours.
BENCH_RUNS ?= 7
BENCH_BASELINE ?=
CMAKE   := cmake -G Ninja -Wno-dev

.PHONY: all bootstrap configure-release release asan tsan run package test test-release test-asan \
        test-tsan fuzz fuzz-smoke fuzz-long bench format clean

all: release

bootstrap:
	@scripts/bootstrap

# Optimised, but with assertions kept (no NDEBUG). run, package and the full build share this
# folder: each builds what it needs of it, and a later full build adds the rest.
configure-release: bootstrap
	@$(CMAKE) -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release \
	    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g" -DCMAKE_C_FLAGS_RELEASE="-O2 -g" >/dev/null

release: configure-release
	@cmake --build $(BUILD)/release -j $(JOBS)

# AddressSanitizer + UndefinedBehaviorSanitizer.
asan: bootstrap
	@$(CMAKE) -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DFRAMEWRIGHT_SANITIZE=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)

# ThreadSanitizer: only the test programs labelled `threads` (those whose cases use objects from
# several threads) and what they run, the command and the modules among it.
tsan: bootstrap
	@$(CMAKE) -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DFRAMEWRIGHT_THREAD_SANITIZE=ON \
	    -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target framewright_thread_tests

# The main job: load the bundled sample, read its size, save it as JPEG and as BMP. Only the
# modules and the command are built for it, not the tests.
run: configure-release
	@cmake --build $(BUILD)/release -j $(JOBS) --target framewright_programs
	@mkdir -p out
	@echo "framewright run: samples/sample.bmp -> out/sample.jpg (quality 85), out/sample.bmp"
	@$(BUILD)/release/tools/framewright/framewright run \
	    'LoadFromFile "samples/sample.bmp"' Width Height 'Quality = 85' \
	    'SaveToFileAsJpeg "out/sample.jpg"' 'SaveToFileAsBmp "out/sample.bmp"'
	@ls -l out/sample.jpg out/sample.bmp

# The Debian package of what `cmake --install` installs, under /usr: $(BUILD)/package/*.deb.
package: configure-release
	@cmake --build $(BUILD)/release -j $(JOBS) --target framewright_installed
	@cpack --config $(BUILD)/release/CPackConfig.cmake -B $(BUILD)/package >$(BUILD)/package.log 2>&1 || \
	    { cat $(BUILD)/package.log; exit 1; }
	@ls $(BUILD)/package/framewright_*.deb

test-release: release
	@ctest --test-dir $(BUILD)/release --output-on-failure -j $(JOBS)

test-asan: asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --test-dir $(BUILD)/asan --output-on-failure -j $(JOBS)

# The options reach the programs the tests start (the command, the server) as well.
test-tsan: tsan
	@TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	    ctest --test-dir $(BUILD)/tsan -L threads --output-on-failure -j $(JOBS)

test: test-release test-asan test-tsan

# libFuzzer targets (clang). `make fuzz-smoke` runs each for FUZZ_SECONDS seconds.
fuzz: bootstrap
	@CC=clang CXX=clang++ $(CMAKE) -S . -B $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=Debug \
	    -DFRAMEWRIGHT_FUZZ=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" >/dev/null
	@cmake --build $(BUILD)/fuzz -j $(JOBS)

fuzz-smoke: fuzz
	@fuzz/run-smoke $(BUILD)/fuzz $(FUZZ_SECONDS)

# Each target in turn for FUZZ_SECONDS on two jobs, growing a corpus kept outside the checkout
# (FUZZ_CORPUS, default ~/.cache/framewright/fuzz-corpus/<target>).
fuzz-long: fuzz
	@fuzz/run-long $(BUILD)/fuzz $(FUZZ_SECONDS)

bench: release
	@for b in jpeg resize palette; do $(BUILD)/release/bench/$${b}_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true; done
	@bench/frame_grab_bench.sh $(BUILD)/release 9
	@bench/serve_bench.sh $(BUILD)/release
	@bench/serve_attack_bench.sh $(BUILD)/release
	@bench/batch_bench.sh $(BUILD)/release
	@bench/cluster_bench.sh $(BUILD)/release
	@bench/peers_bench.sh --runs $(BENCH_RUNS) $(BUILD)/release $(BENCH_BASELINE)
	@bench/thumbnail_bench.sh $(BUILD)/release
	@/usr/bin/python3 bench/python_invoke_bench.py $(BUILD)/release

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) out
