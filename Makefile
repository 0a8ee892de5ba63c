# Quick start: `make run` starts the terminal, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test clean bench

all: build

setup:
	@sh scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	@sh scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kombu

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# Benchmarks: an optimised build of its own (link-time optimisation across the
# subsystems and the machine layer, as the terminal calls them per byte), then
# the receive path against libvterm, the end-to-end run against GNU screen and
# the footprint.  Each prints its ratios.
BENCH_BUILD ?= build-bench

bench:
	@sh scripts/setup.sh bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DKOMBU_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kombu receive_bench make_mixed_file
	./$(BENCH_BUILD)/bench/receive_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true
	sh bench/end_to_end.sh $(BENCH_BUILD)
	sh bench/footprint.sh $(BENCH_BUILD)

# The whole test suite again under AddressSanitizer and UndefinedBehaviorSanitizer
# (any finding fails the test), in a build directory of its own.
SANITIZE_BUILD ?= build-sanitize

.PHONY: test-sanitize fuzz fuzz-ci fuzz-build

$(SANITIZE_BUILD)/CMakeCache.txt:
	@sh scripts/setup.sh
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKOMBU_SANITIZE=ON \
	  -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined

test-sanitize: $(SANITIZE_BUILD)/CMakeCache.txt
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS)

# libFuzzer targets (fuzz/README.md), built with clang.  `make fuzz` runs each
# for FUZZ_SECONDS; `make fuzz-ci` runs the kept regression inputs and then
# each target for 20 s.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300

$(FUZZ_BUILD)/CMakeCache.txt:
	@sh scripts/setup.sh
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DKOMBU_FUZZ=ON

fuzz-build: $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target kombu_fuzzers

fuzz: fuzz-build
	sh fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-ci: fuzz-build
	sh fuzz/run.sh $(FUZZ_BUILD) 20
