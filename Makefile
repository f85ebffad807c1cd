# make test      - install what is missing, build, run every test
# make run       - install what is missing, build, start the application
# make bench     - build and run the benchmarks
# make sanitize  - build with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer in a
#                  folder of its own and run the fast labels (SANITIZE_LABELS) there
# make fuzz      - build the libFuzzer targets with clang in a folder of their own and run each
#                  for FUZZ_SECONDS over its seed corpus
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# The labels whose tests need no speech engine, media or daemon.
SANITIZE_LABELS ?= core scripts pace remote hardening architecture talks-doc exporters follow
export CCACHE_DIR ?= $(HOME)/.cache/velmora-ccache
export CCACHE_BASEDIR ?= $(abspath $(dir $(CURDIR)))

empty :=
space := $(empty) $(empty)
SANITIZE_LABEL_LIST := $(subst $(space),;,$(strip $(SANITIZE_LABELS)))
SANITIZE_LABEL_REGEX := ^($(subst $(space),|,$(strip $(SANITIZE_LABELS))))$$

.PHONY: all bootstrap configure build test bench run sanitize fuzz clean mcp-client

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja: CMakeLists.txt | bootstrap
	cmake -S . -B $(BUILD) -G Ninja

configure: bootstrap
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The MCP client the AI link's tests connect with: the SDK as pinned by the lock file, installed
# with npm beside the build.
MCP_CLIENT_LOCK := tests/fixtures/ai/mcp-client/package-lock.json
$(BUILD)/mcp-client/node_modules/.package-lock.json: $(MCP_CLIENT_LOCK) tests/fixtures/ai/mcp-client/package.json
	mkdir -p $(BUILD)/mcp-client
	cp tests/fixtures/ai/mcp-client/package.json $(MCP_CLIENT_LOCK) $(BUILD)/mcp-client/
	cd $(BUILD)/mcp-client && npm ci --no-audit --no-fund --loglevel=error

mcp-client: bootstrap $(BUILD)/mcp-client/node_modules/.package-lock.json

test: build mcp-client
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	$(BUILD)/bench/velmora_bench $(BENCH_ARGS)

run: build
	@if [ -x $(BUILD)/app/velmora ]; then exec $(BUILD)/app/velmora $(ARGS); \
	else echo "The application is not built yet: only the libraries, tests and benchmarks exist."; fi

sanitize: bootstrap
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
	  -DVELMORA_SANITIZE=ON "-DVELMORA_TEST_LABELS=$(SANITIZE_LABEL_LIST)"
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	cd $(SANITIZE_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L '$(SANITIZE_LABEL_REGEX)' $(CTEST_ARGS)

fuzz: bootstrap
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target velmora_fuzzers
	scripts/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD)
