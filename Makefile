# Thin wrapper over scripts/ and CMake.
.PHONY: build test clean

build:
	scripts/setup
	scripts/build

test:
	scripts/test

clean:
	rm -rf build
