# The two commands a new user needs: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CLANG_BUILD ?= build-clang
GCC_RELEASE_BUILD ?= build-gcc-release
PACKAGE_BUILD ?= build-package
JOBS ?= $(shell nproc)

.PHONY: all configure build programs demo check test clang-test gcc-release-test package package-test systemd-test sanitize fuzz bench soak lint format deps clean

all: build

deps:
	@scripts/ensure-deps

# Every target configures $(BUILD) the same way, so one never rebuilds what another
# built. WERROR=ON turns warnings into errors there; without it the build keeps what it
# was configured with (off on a fresh clone, so a new compiler's new warning cannot stop
# a first run; make test has warnings as errors in its other builds).
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(WERROR),-DGLZP_WERROR=$(WERROR)) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The two programs alone, without the tests and benchmarks: what the demo runs (with
# SHARED=1 glzpd and the visitors' board as well).
programs: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(if $(SHARED),demo_shared,glzp glzp-sim)

# SHARED=1: a private broker, glzpd and two consoles on the simulator (scripts/demo-shared).
demo: programs
	@$(if $(SHARED),scripts/demo-shared $(BUILD),scripts/demo $(BUILD) $(if $(NET),--net))

# The quick check: the unit tests on the normal build, in well under a minute once built.
check: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 600

# Every test: the unit tests on the normal build, then built again in Release by clang++
# and by g++ with warnings as errors (the benchmarks too), so a warning fails within
# minutes; then integration, end-to-end and drills on the normal build, the Debian
# package (and its service under a real systemd in a container), the unit and randomized
# tests under AddressSanitizer and UndefinedBehaviorSanitizer (warnings as errors), and every fuzz target for a short
# while. The normal build keeps its configuration: after make demo only the tests and
# benchmarks are compiled into it.
# Unit tests run wide; the ones with real processes and real time run a few at a time,
# so a small machine does not starve them.
test:
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory clang-test
	@$(MAKE) --no-print-directory gcc-release-test
	@ctest --test-dir $(BUILD) --output-on-failure -j 3 -LE unit --timeout 600
	@$(MAKE) --no-print-directory package-test
	@$(MAKE) --no-print-directory systemd-test
	@$(MAKE) --no-print-directory sanitize
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=10

# The second compiler, so neither can rot.
clang-test: deps
	@cmake -S . -B $(CLANG_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DGLZP_WERROR=ON -DGLZP_BENCHMARKS=OFF >/dev/null
	@cmake --build $(CLANG_BUILD) -j $(JOBS)
	@ctest --test-dir $(CLANG_BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 600

# g++ in Release too (-O3, where g++ warns most), so both compilers build Release; the
# benchmarks are built here so that they too are held to warnings as errors.
gcc-release-test: deps
	@cmake -S . -B $(GCC_RELEASE_BUILD) -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release -DGLZP_WERROR=ON -DGLZP_BENCHMARKS=ON >/dev/null
	@cmake --build $(GCC_RELEASE_BUILD) -j $(JOBS)
	@ctest --test-dir $(GCC_RELEASE_BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 600

# The Debian package, built as a packager builds it: no build type, dpkg-buildflags
# with all hardening, no tests, the C++ runtime shared (so its security updates reach
# glzp).
package: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all && \
	  cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=None -DBUILD_TESTING=OFF \
	    -DGLZP_BENCHMARKS=OFF -DGLZP_DEBIAN_DOCS=ON -DGLZP_STATIC_CXX_RUNTIME=OFF \
	    -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack >/dev/null
	@ls -t $(PACKAGE_BUILD)/glzp_*.deb | head -1

# The package through lintian, unpacked, and its programs run.
package-test: package
	@tests/packaging/check-package $$(ls -t $(PACKAGE_BUILD)/glzp_*.deb | head -1)

# The package in a Debian container booted by its own systemd: glzpd as its unit runs it
# there, with Debian's mosquitto (tests/systemd/check-service). The root file system is
# made once under ~/.cache/glzp; where no container boots it says why and is skipped.
systemd-test: package
	@tests/systemd/check-service $$(ls -t $(PACKAGE_BUILD)/glzp_*.deb | head -1) || [ $$? -eq 77 ]

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGLZP_SANITIZE=ON -DGLZP_BENCHMARKS=OFF -DGLZP_WERROR=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 900

# Every decoder of outside input under libFuzzer (clang, with ASan and UBSan) for
# FUZZ_SECONDS each; prints executions and coverage per target.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLZP_FUZZ=ON -DGLZP_BENCHMARKS=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	@scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long run, not in CI: the console against the simulator for SOAK_SECONDS, with
# random edits and line faults; a line of figures every SOAK_REPORT_SECONDS.
SOAK_SECONDS ?= 3600
SOAK_REPORT_SECONDS ?= 300
soak: build
	@SOAK_SECONDS=$(SOAK_SECONDS) SOAK_REPORT_SECONDS=$(SOAK_REPORT_SECONDS) $(BUILD)/tests/glzp-soak

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true
	@# The visitors' board in chromium and its broker with 200 readers (skips itself).
	@[ ! -f $(BUILD)/board/mqtt.min.js ] || node board/tests/board.bench.mjs $(BUILD) . 30
	@# A show's crowd through the bridge: 10,000 WebSocket readers on the far broker (skips itself).
	@[ ! -f $(BUILD)/board/mqtt.min.js ] || node board/tests/bridge.bench.mjs $(BUILD) .

# clang-tidy over our own sources (gcc-only warning flags are passed over).
lint: build
	@git ls-files '*.cpp' | xargs clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-unknown-warning-option

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(CLANG_BUILD) $(GCC_RELEASE_BUILD) $(PACKAGE_BUILD) build-matrix
