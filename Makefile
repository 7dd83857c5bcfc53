# Thin wrapper over CMake. `make demo` and `make test` are all a newcomer needs.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DMGDUMP_WERROR=ON
endif

# Debian packages the build, the tests and the demo need.
DEB_PACKAGES = g++ cmake make pkg-config libpcap-dev libpcre2-dev libfmt-dev libcli11-dev nlohmann-json3-dev \
               libgtest-dev libgmock-dev binutils python3-distributed python3-pandas mypy man-db groff-base \
               $(ERLANG_PACKAGES)
# Erlang/OTP's megaco, an encoder and peer independent of mgdump, for tests
# and generators only (the binary encoding's, and the text dissector's
# differential test); mgdump never needs it.
ERLANG_PACKAGES = erlang-base erlang-megaco erlang-asn1 erlang-src erlang-examples erlang-dev tcpdump
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps test demo install clean bench bench-deps

all: $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

$(BUILD)/Makefile:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# $(call install_missing,PACKAGES): installs only the Debian packages not
# yet installed, so it is quick and quiet on a ready machine.
define install_missing
	@missing=$$(for p in $(1); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -qq && $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; \
	fi
endef

deps:
	$(call install_missing,$(DEB_PACKAGES))

test: deps all
	cd $(BUILD) && ctest --no-tests=error --output-on-failure -j $(JOBS)

# The demo needs only the program and its plug-in, not the test suite.
demo: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target mgdump megaco
	@echo "== Packet list of samples/megaco_sample.pcap"; ./$(BUILD)/mgdump -r samples/megaco_sample.pcap; \
	echo; echo "== Detail of the Add request (it came in two IPv4 fragments)"; \
	./$(BUILD)/mgdump -V -r samples/megaco_sample.pcap -f 'ip[6:2] & 0x3fff != 0'

# `make install PREFIX=/usr DESTDIR=/tmp/stage`: the program, its plug-in,
# the man page and the bash completion under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
install: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target mgdump megaco
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)

# Benchmarks: an optimised build of their own (Release: -O3, set in
# CMakeLists.txt), never part of `make test`.
# BENCH_FLAGS passes options to the driver, e.g. BENCH_FLAGS="--rounds 9".
BENCH_BUILD ?= build-bench
BENCH_FLAGS ?=
BENCH_PACKAGES = tcpdump valgrind libbenchmark-dev python3

# What only the benchmarks need: tcpdump to compare with, valgrind to count
# instructions, Google Benchmark.
bench-deps: deps
	$(call install_missing,$(BENCH_PACKAGES))

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DMGDUMP_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	python3 bench/run_bench.py --build $(BENCH_BUILD) $(BENCH_FLAGS)

# Hostile input. `make test-sanitize` runs the whole suite with host and
# plug-in built by g++ with ASan and UBSan, halting on the first error.
SANITIZE_BUILD ?= build-sanitize
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

test-sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMGDUMP_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && $(SANITIZER_ENV) ctest --no-tests=error --output-on-failure -j $(JOBS)

# `make fuzz` runs every libFuzzer target for FUZZ_SECONDS each (clang,
# ASan + UBSan); FUZZ_JOBS of them at once, each as FUZZ_WORKERS processes.
# Their seeds and past findings also run in `make test`, without libFuzzer.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= 1
FUZZ_WORKERS ?= 1
FUZZ_PACKAGES = clang-14 libclang-rt-14-dev llvm-14

fuzz-deps: deps
	$(call install_missing,$(FUZZ_PACKAGES))

fuzz: fuzz-deps
	cmake -S . -B $(FUZZ_BUILD) -C fuzz/build-settings.cmake $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	PATH="/usr/lib/llvm-14/bin:$$PATH" FUZZ_JOBS=$(FUZZ_JOBS) FUZZ_WORKERS=$(FUZZ_WORKERS) fuzz/run_fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

.PHONY: test-sanitize fuzz fuzz-deps

# `make test-browser` opens the HTML report (--report) of the sample capture
# and of one the driver writes in headless Chromium over the DevTools
# protocol; the sample's screenshot is kept as $(BUILD)/report-sample.png,
# the driver's capture at 1400 and 800 px as report-sample-built-*.png.
# The driver needs Debian's Python (python3-websocket), not the first python3
# on PATH.
BROWSER_PACKAGES = chromium python3-websocket

browser-deps: deps
	$(call install_missing,$(BROWSER_PACKAGES))

test-browser: browser-deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS) --target mgdump megaco
	/usr/bin/python3 tests/browser/report_browser_test.py --mgdump $(BUILD)/mgdump \
	    --screenshot $(BUILD)/report-sample.png

.PHONY: browser-deps test-browser

# The layout of the C++ sources (.clang-format). `make format` rewrites the
# tree; `make format-check` (run by CI) fails on any file that differs.
FORMAT_PACKAGES = clang-format-14
# The tables tools/make_ber_tables.py and make_package_names.py write are
# left as written: a test compares them with what the scripts write.
FORMAT_FILES = git ls-files '*.cc' '*.cpp' '*.h' ':!:ber/module_tables.cpp' ':!:ber/package_names.cpp'

format-deps:
	$(call install_missing,$(FORMAT_PACKAGES))

format: format-deps
	$(FORMAT_FILES) | xargs clang-format-14 -i

format-check: format-deps
	$(FORMAT_FILES) | xargs clang-format-14 --dry-run --Werror

.PHONY: format-deps format format-check
