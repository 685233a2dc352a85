# Quorvex / Valtorinque: the commands a newcomer and CI use.
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS = -G Ninja

.PHONY: run test bench deps build build-asan build-tsan clean

deps:
	@bash scripts/install-deps

build: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Debug -DVTQ_SANITIZE=address >/dev/null
	@cmake --build build-asan -j $(JOBS)

build-tsan: deps
	@cmake -S . -B build-tsan $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTQ_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)

run: deps
	@cmake -S . -B build $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS) --target Quorvex
	./build/Quorvex $(ARGS)

test: build build-asan build-tsan
	@bash scripts/run-tests

bench: build
	@bash scripts/run-bench

clean:
	rm -rf build build-asan build-tsan
