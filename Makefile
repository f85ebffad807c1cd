# make test  - install what is missing, build, run every test
# make run   - install what is missing, build, start the application
# make bench - build and run the benchmarks
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_DIR ?= $(HOME)/.cache/velmora-ccache
export CCACHE_BASEDIR ?= $(abspath $(dir $(CURDIR)))

.PHONY: all bootstrap configure build test bench run clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B $(BUILD) -G Ninja

configure: bootstrap
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	$(BUILD)/bench/velmora_bench $(BENCH_ARGS)

run: build
	@if [ -x $(BUILD)/app/velmora ]; then exec $(BUILD)/app/velmora $(ARGS); \
	else echo "The application is not built yet: only the libraries, tests and benchmarks exist."; fi

clean:
	rm -rf $(BUILD)
