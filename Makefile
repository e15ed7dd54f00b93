# Veltrane: `make run` installs, builds and starts the application; `make test` installs,
# builds and runs every test.
BUILD ?= build
# The core tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer.
SANITIZE_BUILD ?= $(BUILD)-sanitize
JOBS ?= $(shell nproc)

.PHONY: deps frontend backend build run test test-format test-backend test-sanitize test-frontend test-e2e bench clean

deps:
	bash scripts/install-deps

frontend: deps
	@if [ -f package.json ]; then npm run build; fi

backend: deps frontend
	cmake -S backend -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

build: backend

run: build
	@if [ -x $(BUILD)/veltrane ]; then $(BUILD)/veltrane; else echo "the window is not built yet"; exit 1; fi

test-backend: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S backend -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTRANE_SANITIZE=ON >/dev/null
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target veltrane_tests
	cd $(SANITIZE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-frontend: build
	@if [ -f package.json ]; then npm test; fi

# Browser tests: the built page in the system Chromium against the test server.
test-e2e: test-frontend
	@if [ -f package.json ]; then BUILD=$(BUILD) npm run test:e2e; fi

# Every C++ file under backend/ and bench/ follows .clang-format.
test-format: deps
	git ls-files 'backend/*.cpp' 'backend/*.h' 'bench/*.cpp' 'bench/*.h' | xargs clang-format --dry-run --Werror

test: test-format test-backend test-sanitize test-frontend test-e2e

bench: build
	bash bench/run

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) dist
