# The two commands of the README: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
# The browser suite's files run this many at a time (each an application and
# a browser, mostly waiting on each other): the CPUs, at most four.
E2E_JOBS ?= $(shell n=$$(nproc); echo $$(( n < 4 ? n : 4 )))
RELEASE_DIR := build/release
DEBUG_DIR := build/debug
TSAN_DIR := build/tsan
# Seconds each fuzz target runs for under `make fuzz`.
FUZZ_SECONDS ?= 60
# WERROR=ON (as CI sets it) turns our own code's warnings into errors.
WERROR ?= OFF
# UNITY=ON (the default) compiles each target in batches of files, which
# more than halves a cold build; UNITY=OFF compiles file by file, quicker
# when one file is edited again and again.
UNITY ?= ON
# The Node scripts/bootstrap provides where the system's is older than the
# front end needs (build/node/bin, absent otherwise) runs every node, npm and npx.
export PATH := $(CURDIR)/build/node/bin:$(PATH)
# ccache's keys use paths relative to the checkout, so clones in other
# folders share its entries (object files keep the first build's folder name).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true
# Files compiled against a precompiled header are cached too.
export CCACHE_SLOPPINESS := pch_defines,time_macros
CXX_SOURCES = find src tests bench tools fuzz \( -name '*.cpp' -o -name '*.h' \) -print0

.PHONY: all bootstrap frontend build install uninstall deb dist configure-debug build-debug run test test-cpp test-frontend test-frontend-types test-frontend-units test-e2e test-old-node tsan lint lint-cpp lint-propagation lint-prettier lint-eslint bench fuzz fuzz-build fuzz-run format clean

all: build

bootstrap:
	@scripts/bootstrap

# The front end is built again only when one of its files is newer than the
# last build (or npm ci ran since).
FRONTEND_INPUTS = $(shell find frontend -path frontend/node_modules -prune -o -path frontend/dist -prune -o -type f -print) \
	tools/notices.mjs
frontend: bootstrap
	@$(MAKE) --no-print-directory frontend/dist/index.html

frontend/dist/index.html: $(FRONTEND_INPUTS) frontend/node_modules/.bootstrap-stamp
	cd frontend && npm run --silent build

build: frontend
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTROVANE_TESTS=OFF -DTROVANE_UNITY=$(UNITY) -DTROVANE_WERROR=$(WERROR) >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# The release tree installed under PREFIX (DESTDIR, when set, is put in
# front). What it wrote is recorded per prefix in build/installs, apart from
# the tree's install_manifest.txt that packing and tests rewrite; `make
# uninstall` with the same PREFIX and DESTDIR removes exactly that.
PREFIX ?= /usr/local
INSTALL_RECORDS ?= build/installs
install: build
	scripts/install-prefix install --tree $(RELEASE_DIR) --prefix $(PREFIX) --records $(INSTALL_RECORDS)

uninstall:
	scripts/install-prefix uninstall --prefix $(PREFIX) --records $(INSTALL_RECORDS)

# The release tree as a Debian package installing to /usr: build/release/trovane_<version>_amd64.deb.
deb: build
	cd $(RELEASE_DIR) && cpack -G DEB

# The signed release the updater reads, in build/dist: the tarball of the
# installed tree, its .minisig and the manifest latest.json (see README).
dist: build
	scripts/make-release --tree $(RELEASE_DIR) --version "$(VERSION)" --key "$(RELEASE_KEY)" \
		--url "$(RELEASE_URL)" --notes "$(NOTES)" --out build/dist

run: build
	scripts/run-app $(RELEASE_DIR)/trovane $(ARGS)

# The sanitized tree is built with clang, whose unoptimised code generation
# takes well under half of gcc's time there; the release tree stays with gcc,
# so both compilers' warnings hold.
configure-debug: frontend
	cmake -S . -B $(DEBUG_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
		-DTROVANE_SANITIZE=ON -DTROVANE_UNITY=$(UNITY) -DTROVANE_WERROR=$(WERROR) >/dev/null

build-debug: configure-debug
	cmake --build $(DEBUG_DIR) -j $(JOBS)

test: build build-debug
	$(MAKE) --no-print-directory test-cpp test-frontend test-e2e

test-cpp:
	cd $(DEBUG_DIR) && ctest --output-on-failure -j $(JOBS)

# The type check and the unit tests run side by side (the check is one thread).
test-frontend:
	$(MAKE) --no-print-directory -j2 --output-sync=target test-frontend-types test-frontend-units

test-frontend-types:
	cd frontend && npx tsc --noEmit

test-frontend-units:
	cd frontend && npx vitest run

# The browser suite drives the sanitized program (its first report fails
# the file that started it); the cases about what only a release build
# does run the release program, named by TROVANE_RELEASE_BIN.
test-e2e:
	cd frontend && TROVANE_BIN=$(CURDIR)/$(DEBUG_DIR)/trovane TROVANE_RELEASE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane \
		node --test --test-concurrency=$(E2E_JOBS) ../tests/e2e/

# Bootstrap and the front end's build on a copy of the tree with Debian 12's
# own Node 18 first on PATH (downloaded from Debian, in a mount namespace).
test-old-node:
	tests/install/old-node.sh

# The C++ suites whose code runs on several threads, under ThreadSanitizer
# (clang, -O1) in a tree of their own; only the test binary is built there.
TSAN_SUITES ?= Bridge*:Store*:ManualClock*:SystemClock*:BoundedWorkers*:Runtime*:EventLoop*:Channel*:StreamSubscribers*:Timers*:AppTimers*:Mcp*:Lan*:Companion*:Remote*:Update*-*DeathTest*
tsan: frontend
	cmake -S . -B $(TSAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
		-DTROVANE_TSAN=ON -DTROVANE_UNITY=$(UNITY) -DTROVANE_WERROR=$(WERROR) >/dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target trovane_tests
	$(TSAN_DIR)/trovane_tests --gtest_filter='$(TSAN_SUITES)' --gtest_brief=1

# Figures of the release binary beside their peers (nginx, wrk and a C
# atomic write, installed by scripts/bench-peers), printed with ratio and goal;
# the gtk back end's memory on a private display (Xvfb, as its tests run).
# Builds only the two bench programs on top of the release tree.
bench: build
	@scripts/bench-peers
	cmake -S . -B $(RELEASE_DIR) -DTROVANE_BENCH=ON >/dev/null
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target trovane_atomic_write trovane_launch_timer trovane_store_client trovane_bench
	cd frontend && TROVANE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane TROVANE_ATOMIC_WRITE=$(CURDIR)/$(RELEASE_DIR)/trovane_atomic_write \
		TROVANE_LAUNCH_TIMER=$(CURDIR)/$(RELEASE_DIR)/trovane_launch_timer TROVANE_STORE_CLIENT=$(CURDIR)/$(RELEASE_DIR)/trovane_store_client \
		node ../bench/peers.mjs
	cd frontend && TROVANE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane node ../bench/startup.mjs
	$(RELEASE_DIR)/trovane_bench
	cd frontend && TROVANE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane ../tests/gtk/with-display.sh node ../bench/windows-memory.mjs
	cd frontend && node ../bench/calc.mjs
	cd frontend && TROVANE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane node ../bench/scanners.mjs
	cd frontend && TROVANE_BIN=$(CURDIR)/$(RELEASE_DIR)/trovane node ../bench/hashes.mjs
	bench/lan-netns.sh $(RELEASE_DIR)/trovane || test $$? -eq 77

# The parsers' libFuzzer targets (fuzz/), linked in the sanitized tree on
# top of what `make test` built there, each run for FUZZ_SECONDS.
fuzz: fuzz-build
	$(MAKE) --no-print-directory fuzz-run

fuzz-build: configure-debug
	cmake --build $(DEBUG_DIR) -j $(JOBS) --target fuzz_targets

fuzz-run:
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD_DIR=$(DEBUG_DIR) scripts/run-fuzz

# Formatting (clang-format, Prettier), errors passed up with TRY in src/, and
# the front end's lint (ESLint: layers, cycles, hooks). They run side by side,
# ESLint on as many threads as there are jobs.
lint: bootstrap
	$(MAKE) --no-print-directory -j3 --output-sync=target lint-cpp lint-propagation lint-prettier lint-eslint

lint-cpp:
	$(CXX_SOURCES) | xargs -0 clang-format --dry-run --Werror

lint-propagation:
	scripts/check-propagation

lint-prettier:
	cd frontend && npm run --silent format:check

lint-eslint:
	cd frontend && npm run --silent lint -- --concurrency=$(JOBS)

format: bootstrap
	$(CXX_SOURCES) | xargs -0 clang-format -i
	cd frontend && npm run --silent format

clean:
	rm -rf build frontend/dist
