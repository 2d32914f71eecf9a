# The commands of the README. `make test` is what CI runs.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
RELEASE_DIR := build/release
# Work trees of one repository share compiled objects through ccache.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: FORCE deps test web-build web-test web-check web-lint format-check tidy-check build bench fuzz run clean

deps:
	tools/install-deps

# The same check for `make run`, made again only when the list changes.
DEPS_STAMP := build/deps-installed.stamp
$(DEPS_STAMP): tools/install-deps
	tools/install-deps
	@mkdir -p build && touch $@

# Debug build with AddressSanitizer and UndefinedBehaviorSanitizer; every
# test suite is run by CTest in parallel. Line tables are all the debug
# information it keeps (enough for the sanitizers' reports), and -Og costs a
# quarter less to compile than -O1 for code that runs nearly as fast.
# The interface is built first, so that the program and its tests embed the
# real one, and only once.
test: deps web-build
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -Og" -DORVANDEL_SANITIZE=ON -DORVANDEL_WERROR=ON -DORVANDEL_WEB_OUT=$(CURDIR)/web/out
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) tidy-check
	$(MAKE) web-check

# The C++ lines changed since tools/lint-base: their layout (.clang-format),
# and their code (.clang-tidy).
format-check: deps
	tools/lint-changed format
tidy-check: deps
	tools/lint-changed tidy

# The interface: install the locked packages, generate the command bindings,
# type-check and build.
web-build:
	cd web && npm ci --no-audit --no-fund
	cd web && npm run build

# The interface's checks and tests on its last build: ESLint, Prettier, the
# type check of the tests, the unit tests and the browser tests (Playwright
# Test, web/playwright.config.ts) against the test host (screenshots in
# $(TEST_DIR)/web-screenshots, each failed test's trace and host logs in its
# results folder).
web-check:
	cd web && npm run lint
	cd web && npm run format:check
	cd web && npm run typecheck:tests
	cd web && npx vitest run
	cmake --build $(TEST_DIR) -j $(JOBS) --target orvandel-testhost
	cd web && E2E_HOST=$(CURDIR)/$(TEST_DIR)/orvandel-testhost E2E_SHOTS=$(CURDIR)/$(TEST_DIR)/web-screenshots \
	  timeout 1800 npx playwright test

# The interface built and tested on its own (the test host from the last
# `make test` build).
web-test: web-build web-check

# The release build treats compiler warnings as errors too.
build: deps
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_TESTS=OFF -DORVANDEL_WERROR=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The benchmarks, on a release build as users run the program: the native
# benchmark programs, then the interface's against a release test host.
bench: deps
	cd web && npm ci --no-audit --no-fund && npm run build
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_WERROR=ON \
	  -DORVANDEL_TESTS=OFF -DORVANDEL_BENCH=ON -DORVANDEL_TESTHOST=ON
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	@set -e; for b in $(RELEASE_DIR)/*_bench; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done
	cd web && node ../bench/web_bench.mjs ../$(RELEASE_DIR)/orvandel-testhost
	node bench/package_rows_bench.mjs

# The fuzz targets (the document decoder, the database file loader and the
# document operations on a loaded file), built with clang and libFuzzer,
# each run for FUZZ_SECONDS (default 60).
# New inputs go to build/fuzz/corpus/<target>; the seeds in
# velmoth-litedb/fuzz/corpus are read, never written. Crashes land in
# build/fuzz/artifacts. The document operations target finds new features
# on most inputs, where the entropic schedule's bookkeeping of rare
# features costs more than it gains: it runs with the plain schedule.
FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DORVANDEL_TESTS=OFF -DORVANDEL_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target bson_decoder_fuzz database_file_fuzz database_operations_fuzz \
	  unitypackage_fuzz
	mkdir -p $(FUZZ_DIR)/corpus/bson_decoder $(FUZZ_DIR)/corpus/database_file \
	  $(FUZZ_DIR)/corpus/database_operations $(FUZZ_DIR)/corpus/unitypackage $(FUZZ_DIR)/artifacts
	$(FUZZ_DIR)/bson_decoder_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	  -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	  $(FUZZ_DIR)/corpus/bson_decoder velmoth-litedb/fuzz/corpus/bson_decoder
	$(FUZZ_DIR)/database_file_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=81920 \
	  -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	  $(FUZZ_DIR)/corpus/database_file velmoth-litedb/fuzz/corpus/database_file
	$(FUZZ_DIR)/database_operations_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=81920 -entropic=0 \
	  -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	  $(FUZZ_DIR)/corpus/database_operations velmoth-litedb/fuzz/corpus/database_operations
	$(FUZZ_DIR)/unitypackage_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	  -artifact_prefix=$(FUZZ_DIR)/artifacts/ \
	  $(FUZZ_DIR)/corpus/unitypackage velmoth-gui/fuzz/corpus/unitypackage

# The program on the user's own data (the creator tool's folder in
# LocalAppData: $LOCALAPPDATA when set, else the XDG data folder). The
# interface is built first when Node.js is there, and only when its sources
# changed since its last build (a stamp in the release folder); else the program shows
# the earlier build or its placeholder page. The release folder is set up
# once (Ninja runs CMake again itself when a CMakeLists.txt changes), and again
# only when the interface it embeds moves.
WEB_INPUTS = $(shell find web/src web/public web/scripts -type f 2>/dev/null) web/index.html \
  web/package.json web/package-lock.json web/vite.config.ts web/tsconfig.json \
  velmoth-gui/src/commands/command_list.hpp velmoth-gui/src/commands/command_types.json
WEB_STAMP := $(RELEASE_DIR)/web-built.stamp

# A missing build of the interface is made again whatever the stamp says.
$(WEB_STAMP): $(WEB_INPUTS) $(if $(wildcard web/out/index.html),,FORCE)
	@mkdir -p $(RELEASE_DIR)
	@if command -v npm >/dev/null 2>&1; then \
	  (cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && \
	    npm run build) && touch $@ || \
	    echo "make run: the interface could not be built; the program shows an earlier build of it or its placeholder page"; \
	fi

run: $(DEPS_STAMP) $(WEB_STAMP)
	@web_out=$$([ -f web/out/index.html ] && echo $(CURDIR)/web/out || echo $(CURDIR)/velmoth-gui/assets/placeholder); \
	if ! grep -qx "ORVANDEL_WEB_OUT:PATH=$$web_out" $(RELEASE_DIR)/CMakeCache.txt 2>/dev/null || \
	   [ ! -f $(RELEASE_DIR)/build.ninja ]; then \
	  cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANDEL_TESTS=OFF -DORVANDEL_WERROR=ON \
	    -DORVANDEL_WEB_OUT=$$web_out; \
	fi
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target orvandel-app
	$(RELEASE_DIR)/orvandel

FORCE:

clean:
	rm -rf build
