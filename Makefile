# planforge: the two commands for a fresh machine are `make demo` and `make test`.
BUILD := build
SANBUILD := build-san
ARMBUILD := build-arm
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test test-arm bench demo golden clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

# The suite runs twice: on the release build, then on a build of the same
# code with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLANFORGE_SANITIZE=ON
	cmake --build $(SANBUILD)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)

# Cross-builds everything for 32-bit ARM and runs the suite under qemu-arm.
test-arm:
	@sh scripts/install-deps.sh --arm
	cmake -S . -B $(ARMBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
	cmake --build $(ARMBUILD)
	ctest --test-dir $(ARMBUILD) --output-on-failure -j $(JOBS)

# Instructions, system calls, time and memory against the parse-only floor,
# on examples/ and generated trees (slow; not part of `make test`).
bench: build
	@sh scripts/install-deps.sh --bench
	sh bench/run.sh $(BUILD)

demo: build
	@sh scripts/demo.sh $(BUILD)

# Rewrites the expected trees of the golden cases from the program's output.
golden: build
	PLANFORGE_GOLDEN_UPDATE=1 $(BUILD)/e2e_tests --gtest_filter='Cases/Golden.*'
	git status --short tests/golden

clean:
	rm -rf $(BUILD) $(SANBUILD) $(ARMBUILD)
