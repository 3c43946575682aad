# Build, test and demo of kpap. Everything a target needs is installed on first use.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Sanitizer builds: light optimization and line tables keep compiles short.
SANITIZE_FLAGS = -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1"
BUILD_PACKAGES = cmake make g++ pkg-config libgtest-dev libvterm-dev libpq-dev
# The manual pages are checked with mandoc and man-db; the package tests build the .deb and lint it.
DEB_PACKAGES = dpkg-dev file lintian
# The database log's tests start their own server from Debian's postgresql.
TEST_PACKAGES = $(BUILD_PACKAGES) tmux mandoc man-db postgresql $(DEB_PACKAGES)
PREFIX ?= /usr/local
DESTDIR ?=
FUZZ_PACKAGES = $(BUILD_PACKAGES) clang libclang-rt-dev
# Windows: cross-compiled with mingw-w64, GoogleTest built from its packaged
# sources, the tests run under Wine.
WINDOWS_PACKAGES = cmake make g++-mingw-w64-x86-64-posix googletest
WINDOWS_TEST_PACKAGES = $(WINDOWS_PACKAGES) $(BUILD_PACKAGES) wine wine64 tmux
WINDOWS_FLAGS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release

.PHONY: all build test test-normal test-asan demo bench fuzz clean packages test-packages install install-debug uninstall deb windows windows-debug test-windows

all: build

packages:
	@tools/ensure-packages $(BUILD_PACKAGES)

test-packages:
	@tools/ensure-packages $(TEST_PACKAGES)

# The two programs only; the tests, the bench and the fuzzers' replays build under their own targets.
build: packages
	@cmake -S . -B build $(CMAKE_FLAGS) >/dev/null
	@cmake --build build -j $(JOBS) --target kpap kpap-pager-sim

# The whole suite, then the same suite under AddressSanitizer + UBSan.
test: test-normal test-asan

test-normal: test-packages build
	@cmake --build build -j $(JOBS)
	cd build && ctest -j $(JOBS) --output-on-failure --timeout 300

test-asan: test-packages
	@cmake -S . -B build-asan $(SANITIZE_FLAGS) -DKPAP_SANITIZE=address,undefined -DKPAP_SANITIZE_TESTS=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -j $(JOBS) --output-on-failure --timeout 300


# Installs under PREFIX (default /usr/local), below DESTDIR when that is set,
# the programs stripped; install-debug keeps their symbols.
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

install-debug: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# Removes the files `make install` with the same PREFIX and DESTDIR put in place.
uninstall: build
	@DESTDIR="$(DESTDIR)" tools/uninstall.sh build "$(PREFIX)"

# The Debian package kpap_VERSION_ARCH.deb, in build/, checked by lintian.
deb: build
	@tools/ensure-packages $(DEB_PACKAGES)
	cd build && cpack -G DEB
	lintian --fail-on error build/kpap_$$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/CMakeCache.txt)_$$(dpkg --print-architecture).deb

demo: build
	@tools/demo.sh

bench: build
	@cmake --build build -j $(JOBS) --target bench
	@tools/bench.sh $(BENCH_ARGS)

fuzz:
	@tools/ensure-packages $(FUZZ_PACKAGES)
	@tools/fuzz.sh

# build-windows/kpap.exe, statically linked: nothing else needs to go beside
# it; stripped. windows-debug: build-windows-debug/kpap.exe with its symbols.
windows:
	@tools/ensure-packages $(WINDOWS_PACKAGES)
	@cmake -S . -B build-windows $(WINDOWS_FLAGS) >/dev/null
	@cmake --build build-windows -j $(JOBS) --target kpap

windows-debug:
	@tools/ensure-packages $(WINDOWS_PACKAGES)
	@cmake -S . -B build-windows-debug $(WINDOWS_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build-windows-debug -j $(JOBS) --target kpap

# The Windows build's tests under Wine, then kpap.exe on Wine's COM1 against
# the simulated pager (which the native build provides), then a check that
# nothing it started is left running. Not part of make test; .ci/run runs it
# after make test.
test-windows: build
	@tools/ensure-packages $(WINDOWS_TEST_PACKAGES)
	@cmake -S . -B build-windows $(WINDOWS_FLAGS) >/dev/null
	@cmake --build build-windows -j $(JOBS)
	@tools/wine-run cmd /c exit
	cd build-windows && ctest -j $(JOBS) --output-on-failure --timeout 300
	tools/wine-com-test.sh build-windows/kpap.exe build/kpap-pager-sim
	@tools/wine-left.sh build/kpap-pager-sim

clean:
	rm -rf build build-asan build-fuzz build-windows build-windows-debug
