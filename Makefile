# The two commands a new user needs: `make demo` and `make test`.
BUILD ?= build
ASAN_BUILD ?= build-asan
JOBS ?= $(shell nproc)

.PHONY: all build demo test sanitize bench lint format deps clean

all: build

deps:
	@scripts/ensure-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@scripts/demo $(BUILD)

# Every test: unit, integration and end-to-end on the normal build, then the unit and
# randomized tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Unit tests run wide; the ones with real processes and real time run a few at a time,
# so a small machine does not starve them.
test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 600
	@ctest --test-dir $(BUILD) --output-on-failure -j 3 -LE unit --timeout 600
	@$(MAKE) --no-print-directory sanitize

sanitize: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DGLZP_SANITIZE=ON -DGLZP_BENCHMARKS=OFF >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L unit --timeout 900

bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done; true

# clang-tidy over our own sources (gcc-only warning flags are passed over).
lint: build
	@git ls-files '*.cpp' | xargs clang-tidy -p $(BUILD) --quiet --extra-arg=-Wno-unknown-warning-option

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
