# The commands of the README: `make run`, `make test`, `make accuracy` and
# `make install PREFIX=...`.
BUILD ?= build
BUILD_TYPE ?= Release
CASE ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local

# Debian packages the build and the tests need; installed only when missing.
PACKAGES := cmake g++ make pkg-config libgtest-dev liblapack-dev

.PHONY: all build run test accuracy install deps clean format format-check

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

# The library, its header, the CMake and pkg-config package files and the
# program, under $(PREFIX); DESTDIR=... stages the install, as usual.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# CSVD against LAPACK's zgesvd: the per-kind table of test ratios.
# ACCURACY_ARGS=--markdown prints it as Markdown.
ACCURACY_ARGS ?=
accuracy: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS) --target csvd-accuracy
	./$(BUILD)/csvd-accuracy $(ACCURACY_ARGS)

format:
	clang-format -i $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

format-check:
	clang-format --dry-run -Werror $$(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
