# planforge: the two commands for a fresh machine are `make demo` and `make test`.
BUILD := build
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build test demo golden clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -G Ninja
	cmake --build $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

demo: build
	@sh scripts/demo.sh $(BUILD)

# Rewrites the expected trees of the golden cases from the program's output.
golden: build
	PLANFORGE_GOLDEN_UPDATE=1 $(BUILD)/e2e_tests --gtest_filter='Cases/Golden.*'
	git status --short tests/golden

clean:
	rm -rf $(BUILD)
