# Veltrane: `make run` installs what the application needs, builds it and starts it;
# `make test` installs everything, builds everything and runs every test.
BUILD ?= build
# The core tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD ?= $(BUILD)-sanitize
JOBS ?= $(shell nproc)
# What the page is built from: a change to any of these rebuilds it, nothing else does.
FRONTEND_SOURCES := $(shell find src public -type f ! -name '*.test.*' 2>/dev/null) \
  index.html vite.config.js package.json package-lock.json

.PHONY: deps app-deps frontend app backend build run test test-files test-format test-backend test-sanitize \
  test-frontend test-e2e bench clean

# Everything: the application, its tests and benchmarks.
deps:
	bash scripts/install-deps

# Only what the application needs to build and run.
app-deps:
	bash scripts/install-deps --app

dist/index.html: $(FRONTEND_SOURCES)
	npm run build

frontend: deps
	@$(MAKE) --no-print-directory dist/index.html

# The window and the page alone: no tests, benchmarks or test tools.
app: app-deps
	@$(MAKE) --no-print-directory dist/index.html
	cmake -S backend -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target veltrane

backend: deps frontend
	cmake -S backend -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: backend

run: app
	$(BUILD)/veltrane

test-backend: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S backend -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target veltrane_tests
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-frontend: build
	npm test

# Browser tests: the built page in the system Chromium against the test server.
test-e2e: test-frontend
	BUILD=$(BUILD) npm run test:e2e

# Every C++ file under backend/ and bench/ follows .clang-format.
test-format: deps
	git ls-files 'backend/*.cpp' 'backend/*.h' 'bench/*.cpp' 'bench/*.h' | xargs clang-format --dry-run --Werror

# Every test file of the tree is one that a runner below runs.
test-files: deps
	node scripts/check-test-files.mjs

test: test-files test-format test-backend test-sanitize test-frontend test-e2e

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) dist
