# Calmora: `make run` starts the program, `make test` runs every test suite.
# Both install what a fresh Debian or Ubuntu machine is missing first.

BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
LIBCXX_BUILD ?= build-libcxx
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Debian packages the build, the program and the tests need.
APT_PACKAGES := build-essential cmake pkg-config git \
	nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev \
	libgtk-3-dev libwebkit2gtk-4.1-dev libxss-dev libharfbuzz-dev libpulse-dev \
	desktop-file-utils xvfb xauth openbox xcompmgr dbus dbus-x11 xdotool x11-utils x11-xserver-utils imagemagick clang-format pulseaudio pulseaudio-utils \
	fonts-noto-cjk fonts-noto-color-emoji python3 python3-gi python3-gi-cairo gir1.2-webkit2-4.1 \
	at-spi2-core gir1.2-atspi-2.0 \
	clang-19 libc++-19-dev libc++abi-19-dev googletest

.PHONY: all deps frontend configure build run test unit-tests tsan-tests asan-tests libcxx-tests frontend-tests bench \
	format clean \
	install uninstall package fuzz crash-long asan-week fonts gnome-test

all: build

# Installs only what is missing, so a prepared machine never calls apt-get.
deps:
	@missing=""; \
	for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	command -v npm >/dev/null 2>&1 || missing="$$missing nodejs npm"; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

frontend: deps
	@if [ -f frontend/package.json ]; then \
	  cd frontend && { [ -d node_modules ] && [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } && npm run --silent build; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCALMORA_WERROR=ON $(CMAKE_ARGS)

build: frontend configure
	cmake --build $(BUILD) -j $(JOBS)

# Cuts the pages' own CJK faces again from the installed Noto CJK collections; run it after
# adding text in a new character (a test says when one is missing).
fonts: configure
	cmake --build $(BUILD) --target calmora_subset_font
	bash tools/fonts/fonts.sh cut $(BUILD)/tools/fonts/calmora_subset_font

run: build
	./$(BUILD)/calmora

test: build
	$(MAKE) --no-print-directory frontend-tests unit-tests tsan-tests asan-tests libcxx-tests

unit-tests:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

frontend-tests:
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent test; fi

# The native core again under ThreadSanitizer (no shell, no benchmarks).
tsan-tests: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCALMORA_WERROR=ON -DCALMORA_SANITIZE=thread \
	  -DCALMORA_BUILD_SHELL=OFF -DCALMORA_BUILD_BENCHMARKS=OFF
	cmake --build $(TSAN_BUILD) -j $(JOBS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS)

# The native core again with clang 19 and libc++, the standard library of the
# Mac, so that what only libstdc++ accepts shows up here, with libc++'s own
# checks (bounds, null optionals) on. Debian's GoogleTest libraries are built
# for libstdc++, so this build compiles GoogleTest from /usr/src/googletest.
# Its folder is kept between runs: a run with nothing changed takes seconds.
libcxx-tests: deps
	cmake -S . -B $(LIBCXX_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCALMORA_WERROR=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  "-DCMAKE_CXX_FLAGS=-stdlib=libc++ -D_LIBCPP_HARDENING_MODE=_LIBCPP_HARDENING_MODE_EXTENSIVE" \
	  -DCALMORA_BUILD_SHELL=OFF -DCALMORA_BUILD_BENCHMARKS=OFF -DCALMORA_GTEST_FROM_SOURCE=ON
	cmake --build $(LIBCXX_BUILD) -j $(JOBS)
	cd $(LIBCXX_BUILD) && ctest --output-on-failure -j $(JOBS)

# Every way out of the program (signals, Quit, a quit during page calls and
# with a card open) again, on a build with AddressSanitizer and leak checking.
# tests/e2e/lsan.supp names what the toolkit keeps until exit by design.
asan-tests: frontend
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCALMORA_WERROR=ON -DCALMORA_SANITIZE=address \
	  -DCALMORA_BUILD_BENCHMARKS=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target calmora calmora-test calmora_e2e_fake_logind
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/e2e/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/tests/e2e/ubsan.supp \
	  python3 tests/e2e/e2e.py --calmora $(ASAN_BUILD)/calmora --calmora-test $(ASAN_BUILD)/calmora-test \
	  --fake-logind $(ASAN_BUILD)/tests/e2e/calmora_e2e_fake_logind --out $(ASAN_BUILD)/screenshots quit

# The panel in GNOME Shell 43 with its AppIndicator extension (tests/e2e/gnome_tests.py):
# a click opens the menu, whose "Open" shows the panel under the icon; a click on the bare
# desktop closes it. GNOME Shell is a large install for one test, so it is not part of
# `make test`; this target installs it where it is missing.
GNOME_PACKAGES := gnome-shell gnome-shell-extension-appindicator
gnome-test: build
	@missing=""; \
	for p in $(GNOME_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
	python3 tests/e2e/e2e.py --calmora $(BUILD)/calmora --calmora-test $(BUILD)/calmora-test \
	  --fake-logind $(BUILD)/tests/e2e/calmora_e2e_fake_logind --out $(BUILD)/screenshots gnome

# The program, its desktop entry, its icons and an autostart entry under
# CMAKE_INSTALL_PREFIX (default /usr/local), below DESTDIR when that is set.
install: build
	cmake --install $(BUILD) $(if $(CMAKE_INSTALL_PREFIX),--prefix $(CMAKE_INSTALL_PREFIX))

# Removes what `make install` put in place (its manifest lists every file).
uninstall:
	@[ -f $(BUILD)/install_manifest.txt ] || { echo "nothing was installed from $(BUILD)"; exit 1; }
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt | xargs -d '\n' rm -f --

# A .deb in $(BUILD)/ with its dependencies computed from the binary.
package: build
	cd $(BUILD) && cpack -G DEB

# The crash-safety attack of `make test` at length: 500 SIGKILLs at random
# moments while four streams change the settings (add --seed N to replay).
CRASH_KILLS ?= 500
crash-long: build
	python3 tests/e2e/crash_tests.py --calmora $(BUILD)/calmora --calmora-test $(BUILD)/calmora-test \
	  --kills $(CRASH_KILLS)

# Cards shown and answered cycle after cycle on a leak-checked build, with
# memory, threads and open files sampled: no leak and no growth per card.
WEEK_CYCLES ?= 1000
asan-week: frontend
	cmake -S . -B build-asan-week -DCMAKE_BUILD_TYPE=Debug -DCALMORA_WERROR=ON -DCALMORA_SANITIZE=address \
	  -DCALMORA_BUILD_BENCHMARKS=OFF
	cmake --build build-asan-week -j $(JOBS) --target calmora calmora-test calmora_e2e_fake_logind
	ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/e2e/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:suppressions=$(CURDIR)/tests/e2e/ubsan.supp \
	  python3 tests/e2e/week.py --calmora-test build-asan-week/calmora-test --cycles $(WEEK_CYCLES)

# Coverage-guided fuzzing (libFuzzer, clang 19) of the settings reader and the
# page-call argument decoder, FUZZ_SECONDS each; the corpora in fuzz/corpus are
# only read, new inputs go to build-fuzz/fuzz/work and crashes to
# build-fuzz/fuzz/artifacts. Not part of `make test`; its regression inputs
# (fuzz/regressions) are.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 60
fuzz:
	$(MAKE) --no-print-directory deps APT_PACKAGES="$(APT_PACKAGES) libclang-rt-19-dev"
	cmake -S . -B $(FUZZ_BUILD) -DCALMORA_FUZZ=ON -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target calmora_fuzz_settings calmora_fuzz_call_args
	mkdir -p $(FUZZ_BUILD)/fuzz/work/settings $(FUZZ_BUILD)/fuzz/work/call_args $(FUZZ_BUILD)/fuzz/artifacts
	$(FUZZ_BUILD)/fuzz/calmora_fuzz_settings -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/settings- $(FUZZ_BUILD)/fuzz/work/settings fuzz/corpus/settings
	$(FUZZ_BUILD)/fuzz/calmora_fuzz_call_args -max_total_time=$(FUZZ_SECONDS) \
	  -artifact_prefix=$(FUZZ_BUILD)/fuzz/artifacts/call_args- $(FUZZ_BUILD)/fuzz/work/call_args fuzz/corpus/call_args

bench: build
	@for b in $(BUILD)/bench/calmora_bench_*; do [ -x "$$b" ] && "$$b"; done

format:
	@git ls-files '*.cpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(LIBCXX_BUILD) frontend/dist
