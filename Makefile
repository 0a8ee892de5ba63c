# Quick start: `make run` starts the terminal, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build run test clean bench format-check format

all: build

setup:
	@sh scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	@sh scripts/setup.sh
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Debug

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The program users start is the optimised one `make install` ships.
run: install-build
	./$(INSTALL_BUILD)/kombu

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# The C++ layout of .clang-format, checked without changing a file: each
# difference is reported and the check fails.  Debian 12's clang-format 19 is
# the first to keep "\x1b" "A" (a hex escape ended by a new literal) on one line.
CLANG_FORMAT ?= clang-format-19
FORMAT_SOURCES = $(shell find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) | sort)

format-check:
	@sh scripts/setup.sh
	@echo "$(CLANG_FORMAT) --dry-run -Werror: the C++ files of src tests bench fuzz"
	@$(CLANG_FORMAT) --dry-run -Werror $(FORMAT_SOURCES)

format:
	@sh scripts/setup.sh
	@$(CLANG_FORMAT) -i $(FORMAT_SOURCES)

# Installing: an optimised build of its own, configured for the prefix it is
# installed to (the program looks for its terminfo entry there), then copied
# under $(DESTDIR)$(PREFIX).  `make uninstall` with the same PREFIX and DESTDIR
# removes those files again.  `make package` builds the Debian package, the
# same files under /usr.
PREFIX ?= /usr/local
INSTALL_BUILD ?= build-install
PACKAGE_BUILD ?= build-package
# One optimisation for everything that runs the program: `make run`, the
# install, the package and the benchmarks.  Link-time optimisation pays: the
# terminal calls the machine layer's services (another library) for every
# byte, and inlined across it the receive path runs about twice as fast on
# small reads.
OPTIMISED = -DCMAKE_BUILD_TYPE=Release -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
RELEASE_OPTIONS = $(OPTIMISED) -DKOMBU_TESTS=OFF

.PHONY: install-build install uninstall package

install-build:
	@sh scripts/setup.sh install
	cmake -S . -B $(INSTALL_BUILD) $(RELEASE_OPTIONS) -DCMAKE_INSTALL_PREFIX="$(PREFIX)"
	cmake --build $(INSTALL_BUILD) -j $(JOBS)

# The folders made are everyone's to read, whatever the umask (mkdir honours it).
install: install-build
	umask 022 && DESTDIR="$(DESTDIR)" cmake --install $(INSTALL_BUILD)

uninstall: install-build
	DESTDIR="$(DESTDIR)" cmake --build $(INSTALL_BUILD) --target uninstall

package:
	@sh scripts/setup.sh package
	cmake -S . -B $(PACKAGE_BUILD) $(RELEASE_OPTIONS) -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	cd $(PACKAGE_BUILD) && umask 022 && cpack -G DEB

# Benchmarks: a build of its own with the optimisation that ships, then
# the receive path against libvterm, the end-to-end runs against GNU screen,
# tmux and the bare pty, latency and rest, and one table against the goals
# (bench/README.md).
BENCH_BUILD ?= build-bench

bench:
	@sh scripts/setup.sh bench
	cmake -S . -B $(BENCH_BUILD) $(RELEASE_OPTIONS) -DKOMBU_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target kombu receive_bench make_mixed_file terminal_harness paced_line
	@rm -f $(BENCH_BUILD)/bench-results
	KOMBU_BENCH_RESULTS=$(BENCH_BUILD)/bench-results ./$(BENCH_BUILD)/bench/receive_bench
	KOMBU_BENCH_RESULTS=$(BENCH_BUILD)/bench-results sh bench/end_to_end.sh $(BENCH_BUILD)
	KOMBU_BENCH_RESULTS=$(BENCH_BUILD)/bench-results sh bench/zmodem.sh $(BENCH_BUILD)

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

# Every test (the real machine's threads and signals, every end-to-end run,
# the suspend and continue rounds) under ThreadSanitizer, in a build directory
# of its own.  The program runs inside tmux, where nobody reads its standard
# error: every process writes its reports into $(THREAD_BUILD)/thread-reports,
# and any report there fails the run.
THREAD_BUILD ?= build-thread

.PHONY: test-thread

$(THREAD_BUILD)/CMakeCache.txt:
	@sh scripts/setup.sh
	cmake -S . -B $(THREAD_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKOMBU_THREAD_SANITIZE=ON

test-thread: $(THREAD_BUILD)/CMakeCache.txt
	cmake --build $(THREAD_BUILD) -j $(JOBS)
	rm -rf $(THREAD_BUILD)/thread-reports && mkdir -p $(THREAD_BUILD)/thread-reports
	cd $(THREAD_BUILD) && TSAN_OPTIONS="log_path=$$(pwd)/thread-reports/report second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(JOBS); status=$$?; \
	  if ls thread-reports | grep -q .; then cat thread-reports/* >&2; echo "ThreadSanitizer reported" >&2; exit 1; fi; \
	  exit $$status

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
