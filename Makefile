# Thin wrapper over scripts/ and CMake.
.PHONY: build test bench clean run install

# Where `make install` puts the program, its icons and its .desktop file.
PREFIX ?= /usr/local

build:
	scripts/setup
	scripts/build

test:
	scripts/test

# The benchmarks, each with its baseline in the same run.
bench:
	scripts/bench

clean:
	rm -rf build

# Builds when needed and starts the program (it needs a graphical session).
run: build
	build/src/kelvo

install: build
	cmake --install build --prefix "$(PREFIX)"
