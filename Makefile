# The commands of the README: `make run`, `make test`, `make python`,
# `make python-bench`, `make accuracy`, `make bench`, `make bench-batch`,
# `make fuzz` and `make install PREFIX=...`.
BUILD ?= build
BUILD_TYPE ?= Release
CASE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# Debian packages the build and the tests need; installed only when missing.
# The batched calls use the compiler's OpenMP runtime: g++ brings libgomp,
# clang++ (CXX=clang++-14, and the fuzz build) needs LLVM's libomp.
PACKAGES := cmake g++ make pkg-config libgtest-dev liblapack-dev libomp-14-dev
# The Python package and its tests: the module's build, numpy, pytest,
# mpmath (the 40-digit oracle), Dask and distributed, scipy (whose own svd
# tests run against csvd); pip, setuptools and
# pybind11's Python half for the test of `pip install .`.
PYTHON ?= /usr/bin/python3
PYTHON_PACKAGES := python3-dev pybind11-dev python3-numpy python3-pytest \
  python3-mpmath python3-dask python3-distributed python3-scipy python3-pip \
  python3-setuptools python3-pybind11
# The fuzz target needs clang with libFuzzer and the sanitizer runtimes.
FUZZ_PACKAGES := cmake make clang-14 libclang-rt-14-dev libomp-14-dev
# The benchmarks need Google Benchmark and Eigen besides; their build lives in
# its own directory so that the test build never needs them.
BENCH_PACKAGES := cmake g++ make liblapack-dev libbenchmark-dev libeigen3-dev \
  libgfortran5
# `make bench-plot` draws the time per call against n with Debian's
# matplotlib, in Debian's Python (not whichever python3 comes first on PATH).
PLOT_PACKAGES := python3 python3-matplotlib
PYTHON ?= /usr/bin/python3

# `make fuzz`: its own build directory, FUZZ_TIME seconds of fuzzing.
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME ?= 60

BENCH_BUILD ?= build-bench
# Repetitions in random order, so that a burst of load on a shared machine
# spreads over all benchmarks instead of skewing one; the table takes medians.
BENCH_ARGS ?= --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
  --benchmark_min_time=0.1 --benchmark_enable_random_interleaving=true

.PHONY: all build run test python python-bench accuracy bench bench-build \
  bench-plot bench-batch install deps python-deps fuzz fuzz-deps bench-deps \
  plot-deps clean format format-check

all: build

# Installs the Debian packages named in $(1) that are missing, saying which.
define install-missing
	@missing=""; for p in $(1); do \
	  dpkg -s $$p >/dev/null 2>&1 || missing="$$missing $$p"; done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing missing Debian packages:$$missing"; \
	  apt-get update -qq && apt-get install -y -qq $$missing; fi
endef

deps:
	$(call install-missing,$(PACKAGES))

python-deps:
	$(call install-missing,$(PYTHON_PACKAGES))

fuzz-deps:
	$(call install-missing,$(FUZZ_PACKAGES))

bench-deps:
	$(call install-missing,$(BENCH_PACKAGES))

plot-deps:
	$(call install-missing,$(PLOT_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/Zantolex $(CASE)

# The Python package is part of the test build: turned on here, so that a
# build directory configured without it (by `make run`) gains it.
test: deps python-deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DCSVD_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j $(JOBS)

# The Python package csvd, built in place into $(BUILD)/python: use it with
# PYTHONPATH=$(BUILD)/python. (pip install --no-build-isolation . installs it.)
python: deps python-deps $(BUILD)/CMakeCache.txt
	cmake -S . -B $(BUILD) -DCSVD_BUILD_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON)
	cmake --build $(BUILD) -j $(JOBS) --target csvd_python
	@echo "csvd built: PYTHONPATH=$(abspath $(BUILD))/python $(PYTHON) -c 'import csvd'"

# Times csvd.svd against numpy.linalg.svd and mpmath: the table of
# docs/python.md.
python-bench: python
	PYTHONPATH=$(abspath $(BUILD))/python $(PYTHON) -P python/bench.py

# The library, its header, the CMake and pkg-config package files and the
# program, under $(PREFIX); DESTDIR=... stages the install, as usual.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# CSVD against LAPACK's zgesvd: the per-kind table of test ratios, then the
# sweep of SWEEP extremely graded matrices on all cores, then the tables of
# the four precision models at every shape up to 32 x 32.
# ACCURACY_ARGS=--markdown prints both as Markdown.
ACCURACY_ARGS ?=
SWEEP ?= 1000000
accuracy: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target csvd-accuracy
	./$(BUILD)/csvd-accuracy $(ACCURACY_ARGS)
	./$(BUILD)/csvd-accuracy --sweep $(SWEEP) $(ACCURACY_ARGS)
	./$(BUILD)/csvd-accuracy --model spec $(ACCURACY_ARGS)
	./$(BUILD)/csvd-accuracy --model extended $(ACCURACY_ARGS)
	./$(BUILD)/csvd-accuracy --model double $(ACCURACY_ARGS)
	./$(BUILD)/csvd-accuracy --model float $(ACCURACY_ARGS)

$(FUZZ_BUILD)/CMakeCache.txt:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCSVD_BUILD_FUZZ=ON \
	  -DCSVD_BUILD_TESTS=OFF

# Fuzzes CSVD and CheckedCSVD for FUZZ_TIME seconds, starting from the
# regression corpus. A failing input is kept in $(FUZZ_BUILD)/artifacts/ and
# makes the command fail: add it to fuzz/corpus-regressions/.
fuzz: fuzz-deps $(FUZZ_BUILD)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target csvd_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus $(FUZZ_BUILD)/artifacts
	$(FUZZ_BUILD)/fuzz/csvd_fuzz -max_total_time=$(FUZZ_TIME) -timeout=10 \
	  -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/ \
	  $(FUZZ_BUILD)/corpus fuzz/corpus-regressions

# OpenBLAS, a peer of the bench: Debian's libopenblas0-pthread, downloaded
# and unpacked into the bench's build tree (not installed), so that the
# system's BLAS, LAPACK and numpy stay as they are; the bench loads it beside
# reference LAPACK. It needs libgfortran5, which reference LAPACK needs too.
OPENBLAS_DIR := $(BENCH_BUILD)/openblas
OPENBLAS_LIB := $(OPENBLAS_DIR)/usr/lib/$(shell g++ \
  -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)/openblas-pthread/libopenblas.so.0

$(OPENBLAS_LIB):
	@echo "OpenBLAS missing from $(OPENBLAS_DIR): fetching Debian's" \
	  "libopenblas0-pthread and unpacking it there (not installing it)"
	rm -rf $(OPENBLAS_DIR)/deb && mkdir -p $(OPENBLAS_DIR)/deb
	cd $(OPENBLAS_DIR)/deb && { apt-get download -qq libopenblas0-pthread || \
	  { apt-get update -qq && apt-get download -qq libopenblas0-pthread; }; }
	dpkg -x $(OPENBLAS_DIR)/deb/libopenblas0-pthread_*.deb $(OPENBLAS_DIR)
	test -e $@

bench-build: bench-deps $(OPENBLAS_LIB)
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCSVD_BUILD_BENCH=ON -DCSVD_BUILD_TESTS=OFF \
	  -DCSVD_BENCH_OPENBLAS=$(abspath $(OPENBLAS_LIB))
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target csvd_bench

# The models against reference LAPACK, OpenBLAS and Eigen's SVDs on the same
# matrices, and the batch throughput; ends with the comparison table, the
# table of time per call against n, the batch table and the peer table. The
# output is kept in $(BENCH_BUILD)/bench.txt for `make bench-plot`.
# bash for pipefail: a failing bench fails the target despite the tee. The
# arguments are the recipe's own words, so a filter may hold quotes and
# parentheses: BENCH_ARGS="--benchmark_filter='^(A|B)/'".
bench: SHELL := /bin/bash
bench: bench-build
	set -o pipefail; ./$(BENCH_BUILD)/csvd_bench $(BENCH_ARGS) | \
	  tee $(BENCH_BUILD)/bench.txt

# The plot of docs/performance.md, docs/scaling.png, from the output of
# `make bench`.
bench-plot: plot-deps
	$(PYTHON) bench/plot_scaling.py $(BENCH_BUILD)/bench.txt docs/scaling.png

# The batch benchmarks, with the single 8x8 and 32x32 calls of CSVD, the
# models, zgesvd and OpenBLAS's zgesvd and cgesvd for the ratio of one call;
# their JSON, and the plot of docs/performance.md, throughput against
# threads (python3-matplotlib).
BATCH_JSON ?= $(BENCH_BUILD)/batch.json
BATCH_PLOT ?= docs/batch_scaling.png
bench-batch: bench-build plot-deps
	./$(BENCH_BUILD)/csvd_bench $(BENCH_ARGS) \
	  --benchmark_filter='^(batch/|(CSVD|Extended|Double|Float|zgesvd|OpenBLAS [zc]gesvd)/(full|values)/(8x8|32x32)$$)' \
	  --benchmark_out=$(BATCH_JSON) --benchmark_out_format=json
	$(PYTHON) bench/plot_batch.py $(BATCH_JSON) $(BATCH_PLOT)

format:
	clang-format -i $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(BENCH_BUILD)
