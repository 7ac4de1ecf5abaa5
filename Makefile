# planforge: the two commands for a fresh machine are `make demo` and `make test`.
BUILD := build
SANBUILD := build-san
ARMBUILD := build-arm
MUSLBUILD := build-musl
FUZZBUILD := build-fuzz
DEMOBUILD := build-demo
# Runs of each fuzz target in `make test`; seconds of each in `make fuzz`.
FUZZ_RUNS := 20000
FUZZ_SECONDS := 600
# Hostile configurations and interrupted runs of `make soak`.
SOAK_CONFIGS := 20000
SOAK_KILLS := 2000
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test test-arm test-musl bench demo golden clean fuzz-build fuzz soak

all: build

# What the build and the suite need, and the newest libexpat the package
# lists offer: the suite tests the defences against hostile files on it.
# Build targets install only what is missing.
deps:
	@sh scripts/install-deps.sh --upgrade

build:
	@sh scripts/install-deps.sh
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

# The suite runs twice: on the release build, then on a build of the same
# code with AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer.
# Then every fuzz target runs a fixed number of times. The hostile-input
# tests' figures (memory, time) are shown after the release pass: the
# sanitizers' shadow memory and checks make them no measure of the program.
test: deps
	@$(MAKE) --no-print-directory build
	rm -f $(BUILD)/figures.txt
	PLANFORGE_FIGURES=$(CURDIR)/$(BUILD)/figures.txt ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@sh scripts/test-skips.sh $(BUILD)
	@cat $(BUILD)/figures.txt 2>/dev/null || true
	cmake -S . -B $(SANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLANFORGE_SANITIZE=ON
	cmake --build $(SANBUILD)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANBUILD) --output-on-failure -j $(JOBS)
	@sh scripts/test-skips.sh $(SANBUILD)
	$(MAKE) --no-print-directory fuzz-build
	sh scripts/fuzz.sh $(FUZZBUILD) runs $(FUZZ_RUNS)

# libFuzzer targets (fuzz/), built with clang in a directory of their own.
fuzz-build:
	@sh scripts/install-deps.sh
	cmake -S . -B $(FUZZBUILD) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLANFORGE_FUZZ=ON
	cmake --build $(FUZZBUILD) --target fuzzers

# Every fuzz target for FUZZ_SECONDS, keeping the corpus in $(FUZZBUILD)/corpus.
fuzz: fuzz-build
	sh scripts/fuzz.sh $(FUZZBUILD) time $(FUZZ_SECONDS)

# The hostile-input tests with many more configurations and interruptions.
soak: build
	rm -f $(BUILD)/figures.txt
	PLANFORGE_HOSTILE_CONFIGS=$(SOAK_CONFIGS) PLANFORGE_KILLS=$(SOAK_KILLS) \
	  PLANFORGE_FIGURES=$(CURDIR)/$(BUILD)/figures.txt \
	  ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -R 'Hostile'
	@cat $(BUILD)/figures.txt 2>/dev/null || true

# Cross-builds everything for 32-bit ARM and runs the suite under qemu-arm.
# Its BuildPaths test takes the SDK's road for armhf: libquill alone into a
# staging sysroot, the device program built against it, both run in a root.
test-arm:
	@sh scripts/install-deps.sh --arm --upgrade
	cmake -S . -B $(ARMBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
	cmake --build $(ARMBUILD)
	ctest --test-dir $(ARMBUILD) --output-on-failure -j $(JOBS)
	@sh scripts/test-skips.sh $(ARMBUILD)

# Builds the two programs against musl (cmake/musl.cmake, libexpat from
# Debian's source built by install-deps.sh) and runs the end-to-end tests,
# built here against the build machine's C library, on them.
test-musl:
	@sh scripts/install-deps.sh --musl $(MUSLBUILD) --upgrade
	cmake -S . -B $(MUSLBUILD) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake -DPLANFORGE_TESTS=OFF -DPLANFORGE_SANDBOX=ON
	cmake --build $(MUSLBUILD)
	cmake -S . -B $(MUSLBUILD)/suite -G Ninja -DPLANFORGE_MUSL_PROGRAMS=$(CURDIR)/$(MUSLBUILD)
	cmake --build $(MUSLBUILD)/suite --target e2e_tests
	ctest --test-dir $(MUSLBUILD)/suite --output-on-failure -j $(JOBS) -L e2e
	@sh scripts/test-skips.sh $(MUSLBUILD)/suite

# Instructions, system calls, time and memory against the parse-only floor,
# on examples/ and generated trees (slow; not part of `make test`).
bench: build
	@sh scripts/install-deps.sh --bench
	sh bench/run.sh $(BUILD)

# The sandbox program and the daemon stand-in in a build folder of their
# own, without the tests: a compiler, CMake, Ninja, pkg-config and libexpat
# are all it needs (installed when missing and run as root).
demo:
	@sh scripts/install-deps.sh --build
	cmake -S . -B $(DEMOBUILD) -G Ninja -DPLANFORGE_TESTS=OFF -DPLANFORGE_DEMO=ON
	cmake --build $(DEMOBUILD) --target planforge-sandbox paramd
	@sh scripts/demo.sh $(DEMOBUILD)

# Rewrites the expected trees of the golden cases from the program's output.
golden: build
	PLANFORGE_GOLDEN_UPDATE=1 $(BUILD)/e2e_tests --gtest_filter='Cases/Golden.*'
	git status --short tests/golden

clean:
	rm -rf $(BUILD) $(SANBUILD) $(ARMBUILD) $(MUSLBUILD) $(FUZZBUILD) $(DEMOBUILD)
