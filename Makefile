# make test      - install what is missing, build, run every test
# make run       - install what is missing, build, start the application (ARGS="--overlay" passes flags)
# make install   - build and install into PREFIX (default ~/.local): the program's own folder,
#                  a launcher on PATH, the icon and the desktop entry of the velmora: links
# make bench     - build and run the benchmarks
# make bench-follow - measure voice following on real speech through both audio paths
#                  (FOLLOW_ARGS="--runs 3 --case NAME --path external|microphone")
# make sanitize  - build the fast labels' tests (SANITIZE_LABELS) with clang, AddressSanitizer,
#                  LeakSanitizer and UndefinedBehaviorSanitizer in build-hardening and run them
# make fuzz      - build the libFuzzer targets in the same folder and run each over its seed
#                  corpus, then for FUZZ_SECONDS on new inputs
BUILD ?= build
HARDEN_BUILD ?= build-hardening
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# The labels whose tests need no speech engine, media or daemon and reach only the core, the
# platform layer, the course platform's client and the updater: the decoders of outside input and
# what they store. The application areas' tests (shell, talks, AI link, publishing) reach nearly
# every library, and compiling those a second time with the sanitizers would take CI on two cores
# past its time; they run in the main build.
SANITIZE_LABELS ?= core scripts pace remote hardening follow sync talks-doc course-records course-api \
  course-credentials course-account course-signin update-crypto update-install
export CCACHE_DIR ?= $(HOME)/.cache/velmora-ccache
export CCACHE_BASEDIR ?= $(abspath $(dir $(CURDIR)))

empty :=
space := $(empty) $(empty)
SANITIZE_LABEL_LIST := $(subst $(space),;,$(strip $(SANITIZE_LABELS)))
SANITIZE_LABEL_REGEX := ^($(subst $(space),|,$(strip $(SANITIZE_LABELS))))$$

.PHONY: all bootstrap configure build test bench bench-follow run install harden-configure sanitize fuzz clean mcp-client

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

bench-follow: build
	$(BUILD)/bench/follow/velmora_follow_quality $(FOLLOW_ARGS)

# Said before anything is built: without a desktop there is nothing to show.
run:
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "Velmora needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set." >&2; exit 1; fi
	@$(MAKE) --no-print-directory build
	exec $(BUILD)/app/velmora $(ARGS)

install: build
	cmake --install $(BUILD) $(if $(PREFIX),--prefix "$(PREFIX)")

# The sanitizer run and the fuzzers share one clang build folder: its libraries carry the
# sanitizers and the fuzzers' coverage at once, so each is compiled a single time for both.
harden-configure: bootstrap
	cmake -S . -B $(HARDEN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" \
	  -DVELMORA_SANITIZE=ON -DVELMORA_FUZZ=ON "-DVELMORA_TEST_LABELS=$(SANITIZE_LABEL_LIST)" \
	  -DVELMORA_MCP_CLIENT_DIR=$(abspath $(BUILD))/mcp-client

sanitize: harden-configure mcp-client
	cmake --build $(HARDEN_BUILD) -j $(JOBS) --target velmora_tests
	cd $(HARDEN_BUILD) && \
	  ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=0 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions.txt:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS) -L '$(SANITIZE_LABEL_REGEX)' $(CTEST_ARGS)

fuzz: harden-configure
	cmake --build $(HARDEN_BUILD) -j $(JOBS) --target velmora_fuzzers
	scripts/run-fuzzers $(HARDEN_BUILD) $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf $(BUILD) $(HARDEN_BUILD)
