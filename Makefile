# The two set-up commands of the README: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: deps build run test unit e2e bench install deb asan fuzz fuzz-ci clean windows windows-kit windows-test windows-installer

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/tarnwick

test: build
	scripts/test-all $(BUILD) $(JOBS)

unit: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

e2e: build
	cd $(BUILD) && ctest --output-on-failure -L e2e

bench: deps
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	bench/run $(BUILD)-bench

# Installs under the build's prefix (default /usr/local; needs root there).
install: build
	cmake --install $(BUILD)

# A Debian package for /usr: $(BUILD)-deb/tarnwick_<version>_<arch>.deb.
deb: deps
	cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTARNWICK_TESTS=OFF
	cmake --build $(BUILD)-deb -j $(JOBS)
	cd $(BUILD)-deb && cpack -G DEB


# The unit and GUI tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# in their own build folder. Any error, and any leak of ours, fails the run;
# asan/lsan.supp names the toolkit's own leaks by function (full stacks: slow unwinding).
SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
asan: export ASAN_OPTIONS = detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:fast_unwind_on_malloc=0
asan: export LSAN_OPTIONS = suppressions=$(CURDIR)/asan/lsan.supp:print_suppressions=0
asan: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
asan: deps
	cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_FLAGS="$(SANITIZE)" -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS) -L 'unit|gui'

# The writers' fuzzer (libFuzzer, clang) over the checked-in corpus for
# FUZZ_SECONDS; new inputs it finds go to $(BUILD)-fuzz/corpus, not the tree.
FUZZ_SECONDS ?= 300
fuzz: export UBSAN_OPTIONS = print_stacktrace=1:halt_on_error=1
fuzz: deps
	cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
	  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link $(SANITIZE)" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link $(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_writers
	mkdir -p $(BUILD)-fuzz/corpus
	$(BUILD)-fuzz/fuzz/fuzz_writers -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -timeout=20 \
	  -print_final_stats=1 $(BUILD)-fuzz/corpus fuzz/corpus

# The short pass CI runs.
fuzz-ci:
	$(MAKE) fuzz FUZZ_SECONDS=60

# Windows: tarnwick.exe and the kit's tests for x86_64 Windows, cross-built
# with mingw-w64 against libraries built once from Debian's sources into a
# cache outside the checkout (scripts/build-windows-deps); the tests run under
# Wine (windows-test, and `make test`, which builds the installer its tests run).
WINDOWS_TOOLCHAIN = cmake/mingw-w64-x86_64-posix.cmake
# The video libraries (libvpx, libwebp, FFmpeg's) have a cache of their own
# (scripts/build-windows-video-deps), so that they never rebuild wxWidgets.
windows: deps
	nice -n 19 scripts/build-windows-deps >/dev/null
	nice -n 19 scripts/build-windows-video-deps >/dev/null
	cmake -S . -B $(BUILD)-windows -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(WINDOWS_TOOLCHAIN) \
	  -DTARNWICK_WINDEPS=$$(scripts/build-windows-deps --prefix) \
	  -DTARNWICK_WINVIDEO=$$(scripts/build-windows-video-deps --prefix)
	cmake --build $(BUILD)-windows -j $(JOBS)

# The image kit and its tests for Windows alone: no wx, a few minutes cold.
windows-kit: deps
	nice -n 19 scripts/build-windows-deps --kit >/dev/null
	cmake -S . -B $(BUILD)-windows-kit -DCMAKE_BUILD_TYPE=Release -DTARNWICK_KIT_ONLY=ON \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/$(WINDOWS_TOOLCHAIN) \
	  -DTARNWICK_WINDEPS=$$(scripts/build-windows-deps --prefix)
	cmake --build $(BUILD)-windows-kit -j $(JOBS)

windows-test: windows-installer
	cd $(BUILD)-windows && ctest --output-on-failure -j $(JOBS)

# The NSIS installer and the portable zip: $(BUILD)-windows/tarnwick-<version>-setup.exe, -portable.zip.
windows-installer: windows
	cmake --build $(BUILD)-windows --target tarnwick_installer tarnwick_portable

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-deb $(BUILD)-kit $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-windows $(BUILD)-windows-kit
