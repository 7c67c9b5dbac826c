# Thin wrapper over scripts/ and CMake.
.PHONY: build test bench clean run install

# Where `make install` puts the program, its icons and its .desktop file.
PREFIX ?= /usr/local

build:
	scripts/setup --tests
	scripts/build

test:
	scripts/test

# The benchmarks, each with its baseline in the same run.
bench:
	scripts/bench

# Every build folder of the scripts.
clean:
	rm -rf build build-release build-fuzz build-bench

# Installs what building and running need, builds the program (Release, build-release/) and
# starts it, never as root (it needs a graphical session).
run:
	scripts/run

install:
	scripts/setup
	scripts/build-release
	cmake --install build-release --prefix "$(PREFIX)"
