# kv-9: the two commands users run are `make demo` and `make test`.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Packages the build and the tests need on a Debian machine.
BUILD_PACKAGES := build-essential cmake ninja-build pkg-config googletest libgtest-dev \
  libbenchmark-dev clang libclang-rt-dev libx11-dev libxrandr-dev libxinerama-dev libsndfile1-dev \
  libcli11-dev libpng-dev libstb-dev libvorbis-dev python3
TEST_PACKAGES := $(BUILD_PACKAGES) timgm6mb-soundfont xvfb libxtst-dev clang-tidy
# The Windows builds: the mingw-w64 cross compilers, and wine for both widths (wine32 is an i386
# package), Xvfb for the suites that open windows, imagemagick to picture them.
WINDOWS_PACKAGES := mingw-w64 g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest \
  wine wine32 wine64 xvfb xdotool imagemagick libstb-dev
# Only `make artwork` draws the pictures; the build embeds the kept results and needs none of it.
ARTWORK_PACKAGES := python3 python3-cairo fonts-dejavu-core fontconfig

.PHONY: all deps test-deps windows-deps artwork build windows test test-release test-tidy test-asan \
  test-tsan test-fuzz test-windows test-win32 test-win64 build-win32 build-win64 bench demo install \
  clean

all: build

deps:
	@scripts/install-deps.sh $(BUILD_PACKAGES)

test-deps:
	@scripts/install-deps.sh $(TEST_PACKAGES)

windows-deps:
	@scripts/install-deps.sh --i386 $(WINDOWS_PACKAGES)

# Redraws the editor's artwork and glyph fonts into resources/art (kept in git); run it after
# changing resources/generate.py and commit what it writes.
artwork:
	@scripts/install-deps.sh $(ARTWORK_PACKAGES)
	/usr/bin/python3 resources/generate.py

build: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the release build (unit, integration, test host), clang-tidy over the project's
# sources, the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer, the fuzz targets (clang), then both Windows builds under wine. Every build
# treats warnings as errors. Each stage runs even when one before it failed; the run ends with a
# summary of every stage (tests passed, failed and skipped, time), the reason of each skipped
# test, and the line "N passed, N failed[, N skipped]"; it fails when any stage failed.
TEST_STAGES := release tidy asan tsan fuzz win32 win64
# What the stages leave for the summary: their exit status and times, CTest's JUnit files.
TEST_RECORDS ?= $(CURDIR)/$(BUILD)-records
# Each CTest run records its results there; JUnit keeps every test's whole output (the skip
# reasons, and the Windows suites' case counts).
CTEST_RECORD = --output-junit $(TEST_RECORDS)/$(1).xml --test-output-size-passed 4000000 \
  --test-output-size-failed 4000000

test: test-deps
	@rm -rf $(TEST_RECORDS)
	@for stage in $(TEST_STAGES); do \
	  scripts/test-stage.sh $(TEST_RECORDS) $$stage $(MAKE) --no-print-directory test-$$stage; \
	done
	@scripts/test-summary.py $(TEST_RECORDS) $(TEST_STAGES)

test-release:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) $(call CTEST_RECORD,release-all)

# clang-tidy with the checks of .clang-tidy over src/ and tools/, every file in parallel, from the
# release build's compile commands (about a minute and a half on two cores, measured). The
# "N warnings generated." lines (compiler warnings the checks do not report) are left out.
TIDY_FILES = $(CURDIR)/(src|tools)/
test-tidy:
	@test -f $(BUILD)/compile_commands.json || $(MAKE) test-release
	set -o pipefail; run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet '$(TIDY_FILES)' 2>&1 | \
	  scripts/tidy-filter.py $(BUILD) '$(TIDY_FILES)' $(TEST_RECORDS)/tidy.tidy

test-asan:
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV9_SANITIZE=ON -DKV9_WERROR=ON -DKV9_BENCH=OFF -DKV9_TOOLS=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS) -L unit \
	  $(call CTEST_RECORD,asan-unit)

test-tsan:
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9_TSAN=ON -DKV9_WERROR=ON -DKV9_BENCH=OFF -DKV9_TOOLS=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS)
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1" \
	  ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS) -L unit \
	  $(call CTEST_RECORD,tsan-unit)

test-fuzz:
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DKV9_FUZZ=ON -DKV9_WERROR=ON -DKV9_BENCH=OFF -DKV9_TOOLS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	ctest --test-dir $(BUILD)-fuzz --output-on-failure -L fuzz $(call CTEST_RECORD,fuzz-all)

# The Windows plug-in: build-win32/kv9.dll (32-bit hosts) and build-win64/kv9.dll (64-bit
# hosts), cross-compiled with mingw-w64; Release without debug information, the size a user gets.
WIN_CMAKE = cmake -S . -B build-$(1) -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$(2).cmake \
  -DCMAKE_BUILD_TYPE=Release -DKV9_WERROR=ON -DKV9_BENCH=OFF -DKV9_TOOLS=ON

# The VST 3 bundle for Windows hosts carries both widths: build-windows/kv9.vst3.
windows: build-win32 build-win64
	rm -rf build-windows/kv9.vst3
	mkdir -p build-windows/kv9.vst3/Contents
	cp -R build-win64/kv9.vst3/Contents/x86_64-win build-win32/kv9.vst3/Contents/x86-win \
	  build-windows/kv9.vst3/Contents/

build-win32: windows-deps
	$(call WIN_CMAKE,win32,i686) -DKV9_TESTS=OFF
	cmake --build build-win32 -j $(JOBS) --target kv9 kv9_vst3

build-win64: windows-deps
	$(call WIN_CMAKE,win64,x86_64) -DKV9_TESTS=OFF
	cmake --build build-win64 -j $(JOBS) --target kv9 kv9_vst3

# Both widths, one after the other: the cross build of the DLL, kv9-render.exe and the suites
# of the code that differs on Windows, and those suites under wine (CTest label `unit`); then the
# editor's window under wine (scripts/wine-editor-test.sh), and the Linux build's suites that
# compare with the Windows build (label `windows`): the golden songs rendered by both, state
# chunks passed through both systems and the editor's window against the Linux frame
# (scripts/with-wine.sh provides the prefix, the wine server and a display).
test-windows:
	$(MAKE) test-win32
	$(MAKE) test-win64

test-win32 test-win64: test-win%: windows-deps
	$(call WIN_CMAKE,win$*,$(if $(filter 32,$*),i686,x86_64)) -DKV9_TESTS=ON
	cmake --build build-win$* -j $(JOBS)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV9_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS) --target kv9 kv9-render test_windows
	scripts/with-wine.sh build-win$* ctest --test-dir build-win$* --output-on-failure \
	  --timeout 600 -j $(JOBS) --no-tests=error -L unit $(call CTEST_RECORD,win$*-unit)
	scripts/with-wine.sh build-win$* scripts/wine-editor-test.sh build-win$* build-win$*/editor-shot
	scripts/with-wine.sh build-win$* env KV9_WINDOWS_BUILD=$(abspath build-win$*) \
	  KV9_WINE_EDITOR_DIR=$(abspath build-win$*/editor-shot) \
	  ctest --test-dir $(BUILD) --output-on-failure --timeout 600 --no-tests=error -L windows \
	  $(call CTEST_RECORD,win$*-windows)

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done
	@for level in sse2 plain; do for b in dsp voices; do echo "KV9_VECTOR=$$level bench_$$b"; \
	  KV9_VECTOR=$$level $(BUILD)/bench/bench_$$b; done; done

# The README's first command: install what is missing, build the plug-in and kv9-render, and
# render the demo song that ships with the repository into out/demo.wav and out/demo.png.
DEMO_BANK ?= /usr/share/sounds/sf2/TimGM6mb.sf2
DEMO_SONG := tools/render/demo/demo-song.mid

demo:
	@scripts/install-deps.sh $(BUILD_PACKAGES) timgm6mb-soundfont
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS) --target kv9 kv9-render
	@mkdir -p out
	$(BUILD)/kv9-render $(DEMO_SONG) --bank $(DEMO_BANK) -o out/demo.wav --picture out/demo.png

# Puts the plug-in where Linux hosts look for VST 2 plug-ins, the VST 3 bundle where they look
# for VST 3 plug-ins, and kv9-render on the user's path.
VST_DIR ?= $(HOME)/.vst
VST3_DIR ?= $(HOME)/.vst3
PREFIX ?= $(HOME)/.local

install: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKV9_INSTALL_VST_DIR="$(abspath $(VST_DIR))"
	cmake --build $(BUILD) -j $(JOBS) --target kv9 kv9_vst3 kv9-render
	install -d "$(VST_DIR)" "$(VST3_DIR)/kv9.vst3/Contents/x86_64-linux" "$(PREFIX)/bin"
	install -m 644 $(BUILD)/kv9.so "$(VST_DIR)/kv9.so"
	install -m 644 $(BUILD)/kv9.vst3/Contents/x86_64-linux/kv9.so \
	  "$(VST3_DIR)/kv9.vst3/Contents/x86_64-linux/kv9.so"
	install -m 755 $(BUILD)/kv9-render "$(PREFIX)/bin/kv9-render"
	@echo "Installed the plug-in:  $(VST_DIR)/kv9.so"
	@echo "Installed the VST 3:    $(VST3_DIR)/kv9.vst3"
	@echo "Installed kv9-render:   $(PREFIX)/bin/kv9-render"
	@case ":$$PATH:" in *":$(PREFIX)/bin:"*) ;; *) echo "Note: $(PREFIX)/bin is not on your PATH";; esac

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-records build-win32 build-win64 build-windows out
