# The two commands of the README. Each installs the Debian packages it needs, configures and
# builds; `run` then runs the main job (scripts/main-job.sh), `test` the whole test suite.
PRESET ?= release
BUILD := build/$(PRESET)

.PHONY: deps build run test bench bench-exports fuzz install clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

# The main job: a lot of three invoices through kelnfe against the local test authority
# (output in $(BUILD)/main-job/).
run: build
	PRESET=$(PRESET) bash scripts/main-job.sh

test: build
	ctest --preset $(PRESET)

# One program directory: the library, the programs and the installation data (PREFIX=DIR).
install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix $(PREFIX))

bench: build
	$(BUILD)/bin/kelnfe_bench

# The exports through a dlopen host on 1, 2, 4, 8 and all cores, each beside its limit
# (BENCH_SECONDS a measure; the table in the README).
BENCH_SECONDS ?= 2
bench-exports: build
	$(BUILD)/bin/kelnfe_exports_bench --seconds $(BENCH_SECONDS)

# The libFuzzer programs of fuzz/ (their own clang build in build/fuzz), each run for
# FUZZ_SECONDS seconds; fails when one finds a fault (scripts/fuzz.sh).
FUZZ_SECONDS ?= 60
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf build
