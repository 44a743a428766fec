# The commands of the README: `make run`, `make test` and `make bench`.
BUILD ?= build
BUILD_TYPE ?= Release
CASE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian packages the build and the tests need; installed only when missing.
PACKAGES := cmake g++ make libgtest-dev liblapack-dev
# The benchmarks need Google Benchmark and Eigen besides; their build lives in
# its own directory so that the test build never needs them.
BENCH_PACKAGES := cmake g++ make liblapack-dev libbenchmark-dev libeigen3-dev
BENCH_BUILD ?= build-bench
# Repetitions in random order, so that a burst of load on a shared machine
# spreads over all benchmarks instead of skewing one; the table takes medians.
BENCH_ARGS ?= --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true

.PHONY: all build run test bench deps clean format format-check

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages:$$missing"; \
	  apt-get update -qq && apt-get install -y -qq $$missing; fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/Zantolex $(CASE)

test: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j $(JOBS)

bench:
	@$(MAKE) --no-print-directory deps PACKAGES="$(BENCH_PACKAGES)"
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCSVD_BUILD_BENCH=ON -DCSVD_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target csvd_bench
	./$(BENCH_BUILD)/csvd_bench $(BENCH_ARGS)

format:
	clang-format -i $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
