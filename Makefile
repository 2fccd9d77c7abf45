# Entry points: `make run` (main job) and `make test` (every test).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build program run test clean

deps:
	./scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what the example needs: the program and the example's checker.
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target Drel check_zro2_solution

run: program
	./scripts/run-example $(BUILD)

# Every test; GL tests need a display, so the whole run sits under Xvfb.
test: build
	xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

clean:
	rm -rf $(BUILD)
