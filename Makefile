# Thin wrapper over CMake: `make` builds every program into build/bin/, `make test` runs the
# whole CTest suite, `make sanitize` runs it again under AddressSanitizer and
# UndefinedBehaviorSanitizer, `make fuzz` runs the randomized campaign under them, `make demo`
# writes the report page build/demo/index.html, `make bench` runs the benchmarks, `make install`
# installs the programs and their manual pages under PREFIX (staged under DESTDIR when it is set).
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
DESTDIR ?=

FUZZ_SECONDS ?= 600
FUZZ_TARGET_SECONDS ?= 120

.PHONY: all configure test sanitize fuzz fuzz-targets fuzz-targets-build fuzz-coverage demo bench install format clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release > /dev/null

test: all
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOOLKIT_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	ctest --test-dir $(BUILD)-sanitize --output-on-failure -j $(JOBS)

# The fuzz targets (their own clang build, BUILD-fuzz) for FUZZ_TARGET_SECONDS each, then the
# random campaign over the programs for FUZZ_SECONDS; both run even when the first finds a fault.
fuzz: fuzz-targets-build
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOOLKIT_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	status=0; \
	tests/fuzz/run_targets.sh $(BUILD)-fuzz $(FUZZ_TARGET_SECONDS) || status=1; \
	python3 tests/fuzz/campaign.py --build $(BUILD)-sanitize --seconds $(FUZZ_SECONDS) || status=1; \
	exit $$status

fuzz-targets-build:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=Debug -DTOOLKIT_FUZZ=ON > /dev/null
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_targets

# The lines of its units each fuzz target reaches on its seeds and on what BUILD-fuzz found.
fuzz-coverage:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz-coverage -DCMAKE_BUILD_TYPE=Debug -DTOOLKIT_FUZZ=ON \
	    -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" > /dev/null
	cmake --build $(BUILD)-fuzz-coverage -j $(JOBS) --target fuzz_targets
	tests/fuzz/coverage.sh $(BUILD)-fuzz-coverage $(BUILD)-fuzz

# What CI runs: every fuzz target for FUZZ_TARGET_SECONDS (30) on its seeds.
fuzz-targets: fuzz-targets-build
	tests/fuzz/run_targets.sh $(BUILD)-fuzz $(FUZZ_TARGET_SECONDS)

# `make demo IMAGE=photo.png` runs the report on a picture of one's own instead of the samples;
# `make demo IMAGES=folder` adds the evaluation of every picture of the folder (evaluer);
# QUIET=1 prints nothing but the summary, KEEP=1 keeps the intermediate files.
demo: all
	DEMO_IMAGES="$(if $(IMAGES),$(abspath $(IMAGES)))" QUIET="$(QUIET)" KEEP="$(KEEP)" bash demo/run.sh $(BUILD) "$(IMAGE)"

bench: all
	bash bench/run.sh $(BUILD)

install: all
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(BUILD)-sanitize $(BUILD)-fuzz $(BUILD)-fuzz-coverage
