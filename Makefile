# The two commands of the README: `make test` and `make run`.
# Both install the Debian packages the build needs when they are missing.

BUILD      ?= build
BUILD_ASAN ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all setup configure build test test-asan bench fuzz clean run

all: build

setup:
	@bash tools/setup.sh

# The test build favours compile time: light optimisation, no debug info.
$(BUILD)/build.ninja: | setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" $(CMAKE_ARGS)

configure: setup $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 600

# The program in a window (SDL2), started in its own folder, where the four
# sample databases are put when they are missing (files there are kept: the
# program's updates may have replaced them).
RUN_DIR   = $(BUILD)/app
RUN_FILES = texty.abs vysledkyf.ABS hokejvys.abs basket.abs
run: configure
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: there is no display here; run it on a virtual one with: xvfb-run -a make run"; exit 1; fi
	cmake --build $(BUILD) -j $(JOBS) --target velto velto_sample_files
	@for f in $(RUN_FILES); do \
	  if [ ! -f "$(RUN_DIR)/$$f" ]; then cp "$(RUN_DIR)/sample/$$f" "$(RUN_DIR)/$$f" && echo "make run: sample database $$f"; fi; done
	cd $(RUN_DIR) && ./velto

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELTO_SANITIZE=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS) --timeout 1200

BUILD_BENCH ?= build-bench
bench: setup
	cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELTO_BENCH=ON -DVELTO_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/*_bench; do [ -x "$$b" ] && "$$b"; done

# Every libFuzzer target (*_fuzz.cpp), built with clang, each run for
# FUZZ_SECONDS; one input that takes longer than FUZZ_TIMEOUT seconds is a
# finding too (readers bound their work by what the input holds; the
# largest picture they take, 32 M pixels, costs seconds in this
# instrumented build).
BUILD_FUZZ   ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TIMEOUT ?= 20
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_FUZZ=ON -DVELTO_TESTS=OFF $(CMAKE_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@mkdir -p $(BUILD_FUZZ)/corpus
	@# Seeds from independent writers (Debian's python3-pil), where there is one.
	@for py in /usr/bin/python3 python3; do $$py -c 'import PIL' 2>/dev/null && { $$py tools/fuzz_seeds.py $(BUILD_FUZZ)/corpus; break; }; done; true
	@for f in $$(find $(BUILD_FUZZ) -name '*_fuzz' -type f -perm -u+x); do \
	  n=$$(basename $$f); mkdir -p $(BUILD_FUZZ)/corpus/$$n; \
	  echo "fuzz: $$n"; $$f -max_total_time=$(FUZZ_SECONDS) -timeout=$(FUZZ_TIMEOUT) $(BUILD_FUZZ)/corpus/$$n || exit 1; done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_BENCH)
