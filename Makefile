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

.PHONY: all configure test sanitize fuzz demo bench install format clean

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

fuzz:
	cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOOLKIT_SANITIZE=ON > /dev/null
	cmake --build $(BUILD)-sanitize -j $(JOBS)
	python3 tests/fuzz/campaign.py --build $(BUILD)-sanitize --seconds $(FUZZ_SECONDS)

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
	rm -rf $(BUILD) $(BUILD)-sanitize
