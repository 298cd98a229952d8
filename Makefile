# Thin wrapper around CMake. `make help` prints this comment.
#   make                        build the optimised engine as ./quarn
#   make run                    build it, then start it reading UCI commands
#   make test                   build and run every test through CTest; says why each skipped test
#                               was skipped
#   make EXE=path CXX=g++-12    build the engine at that path with that compiler
#   make EXE=quarn.exe CXX=x86_64-w64-mingw32-g++-posix
#                               static Windows binary: portable, no tablebases, no tests
#   make test SANITIZE=address,undefined | SANITIZE=thread
#   make pgo                    profile-guided build of ./quarn
#   make tune                   tuning build build/tune/quarn: the network's search values as UCI
#                               options, for tools/spsa.py (the release option list stays as it is)
#   make fuzz [FUZZ_SECONDS=60] build the libFuzzer targets with clang++ and run each that long
#   make check-tools            install (as root) or name the Debian packages the build needs
#   make clean                  remove the build folders and ./quarn; generated data under
#                               build/ (nnue-data*, nnue-train*, match records) stays
# Variables and their defaults:
#   EXE=quarn                   where the engine goes
#   CXX=g++                     compiler; a MinGW one builds for Windows
#   NATIVE=1                    1: for this machine's CPU; 0: portable x86-64 (Windows default)
#   KERNELS=                    cap a native build's network kernels (and instruction set) below
#                               the CPU's: avx512 (no VNNI), avx2 or sse2; empty: the widest
#   SANITIZE=                   sanitizers for the engine and the tests
#   WERROR=OFF                  ON: warnings are errors (as in CI)
#   JOBS=$(nproc)               parallel build and test jobs
#   CTEST_ARGS=                 more ctest arguments, e.g. CTEST_ARGS="-R Perft"
#   BUILD_DIR=build/...         CMake folder, one per compiler, NATIVE and SANITIZE
#   FUZZ_SECONDS=60 FUZZ_DIR=build/fuzz FUZZ_CXX=clang++
# Missing Debian packages are installed with apt-get when make runs as root; otherwise make
# stops with the install line (tools/need-packages.sh).

EXE      ?= quarn
# A MinGW compiler cross-builds for Windows, portable unless NATIVE=1 is asked for.
WINDOWS  := $(findstring mingw,$(CXX))
NATIVE   ?= $(if $(WINDOWS),0,1)
KERNELS  ?=
SANITIZE ?=
WERROR   ?= OFF
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_ARGS ?=
FUZZ_SECONDS ?= 60
FUZZ_DIR     ?= build/fuzz
FUZZ_CXX     ?= clang++

ifeq ($(NATIVE),1)
  NATIVE_FLAG := ON
else
  NATIVE_FLAG := OFF
endif

comma     := ,
# The sub-makes of CMake need not announce every folder.
MAKEFLAGS += --no-print-directory
CXX_NAME  := $(subst /,_,$(CXX))
BUILD_DIR ?= build/$(CXX_NAME)-native$(NATIVE)$(if $(KERNELS),-$(KERNELS))$(if $(SANITIZE),-san-$(subst $(comma),-,$(SANITIZE)))

CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
               -DQUARN_NATIVE=$(NATIVE_FLAG) -DQUARN_KERNELS=$(KERNELS) -DQUARN_SANITIZE=$(SANITIZE) -DQUARN_WERROR=$(WERROR) \
               $(if $(WINDOWS),-DCMAKE_SYSTEM_NAME=Windows)
BUILT := $(BUILD_DIR)/quarn$(if $(WINDOWS),.exe)

# Debian packages: the compiler's (for the usual names), CMake, and libfathom for tablebases,
# which the Windows build goes without.
CXX_BASE     := $(notdir $(CXX))
CXX_PACKAGE  := $(if $(filter g++ c++,$(CXX_BASE)),g++) $(if $(filter clang++,$(CXX_BASE)),clang) \
                $(if $(filter x86_64-w64-mingw32-g++-posix,$(CXX_BASE)),g++-mingw-w64-x86-64-posix)
PACKAGES     := cmake $(CXX_PACKAGE) $(if $(WINDOWS),,libfathom-dev)
NEED         := sh tools/need-packages.sh

.PHONY: all help run test build-tests configure pgo tune fuzz clean check-tools

all: $(EXE)

help:
	@sed -n '1,/^[^#]/s/^# \{0,1\}//p' Makefile

check-tools:
	@$(NEED) $(PACKAGES)

configure: check-tools
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

$(EXE): configure
	@cmake --build $(BUILD_DIR) --target quarn -j $(JOBS)
	@# Copied beside it and renamed over it: an engine that is running (a match, a GUI) keeps its
	@# old file, where a plain copy would fail with "Text file busy".
	@if [ "$(abspath $(BUILT))" != "$(abspath $(EXE))" ]; then mkdir -p "$(dir $(EXE))" && \
	  cp $(BUILT) $(EXE).new && mv -f $(EXE).new $(EXE); fi

.PHONY: $(EXE)

run: $(EXE)
	$(if $(filter /%,$(EXE)),,./)$(EXE)

# The tests need GoogleTest too (the setting reaches check-tools through configure).
build-tests: PACKAGES += libgtest-dev parallel
build-tests: configure
	@$(if $(WINDOWS),echo "No tests for a Windows build; check its binary with tools/windows-check.py"; exit 1)
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# CTest marks a skipped test "Skipped" and no more; the reason is in the test's own output, which
# its JUnit report keeps. After the run, one line per skipped test: the GoogleTest GTEST_SKIP
# message, else the output's last line that says "skip", else CTest's own ground.
define SKIP_REASONS
function attr(line, key,   v) { v = line; if (!sub(".*" key "=\"", "", v)) return ""; sub(/".*/, "", v); return v }
function plain(s) { gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s); gsub(/&apos;/, "'", s); gsub(/&amp;/, "\\&", s); return s }
/<testcase / { name = attr($$0, "name"); skipped = $$0 ~ /status="notrun"/; why = ""; said = ""; gtest = 0; out = 0 }
skipped && /<skipped message=/ { why = plain(attr($$0, "message")) }
skipped && /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
skipped && out {
  line = $$0; last = sub(/<\/system-out>.*/, "", line); line = plain(line)
  if (gtest == 1) { if (line == "" || line ~ /^\[/) gtest = 2; else said = said (said == "" ? "" : " ") line }
  else if (line ~ /: Skipped$$/) { gtest = 1; said = "" }
  else if (!gtest && tolower(line) ~ /skip/ && line !~ /^\[/) said = line
  if (last) out = 0
}
skipped && /<\/testcase>/ { print "Skipped " name ": " (said != "" ? said : why) }
endef
export SKIP_REASONS

test: build-tests
	@cd $(BUILD_DIR) && rm -f Testing/junit.xml && status=0 && \
	  { ctest --output-on-failure -j $(JOBS) --output-junit Testing/junit.xml $(CTEST_ARGS) || status=$$?; } && \
	  { [ ! -f Testing/junit.xml ] || awk "$$SKIP_REASONS" Testing/junit.xml; } && exit $$status

# Profile-guided build: train an instrumented binary on bench and perft, then rebuild in the same
# folder (the profiles are found by object path).
pgo: check-tools
	@rm -rf build/pgo build/pgo-data
	@cmake -S . -B build/pgo $(CMAKE_FLAGS) -DQUARN_TESTS=OFF -DQUARN_PGO=generate \
	  -DQUARN_PGO_DIR=$(CURDIR)/build/pgo-data >/dev/null
	@cmake --build build/pgo --target quarn -j $(JOBS)
	@build/pgo/quarn "bench 11" >/dev/null
	@build/pgo/quarn "go perft 5" >/dev/null
	@cmake -S . -B build/pgo $(CMAKE_FLAGS) -DQUARN_TESTS=OFF -DQUARN_PGO=use \
	  -DQUARN_PGO_DIR=$(CURDIR)/build/pgo-data >/dev/null
	@cmake --build build/pgo --target quarn -j $(JOBS)
	@cp build/pgo/quarn $(EXE)

# The tuner's engine: a build of its own folder, so the release build is never a tuning one.
tune: check-tools
	@cmake -S . -B build/tune $(CMAKE_FLAGS) -DQUARN_TESTS=OFF -DQUARN_TUNE=ON >/dev/null
	@cmake --build build/tune --target quarn -j $(JOBS)

# Each target runs for FUZZ_SECONDS; a crash, a hang (-timeout), a memory blow-up or a sanitizer
# report stops it with a non-zero status and leaves the input under $(FUZZ_DIR)/artifacts.
fuzz: PACKAGES += clang libclang-rt-14-dev
fuzz: check-tools
	@command -v $(FUZZ_CXX) >/dev/null 2>&1 && \
	  [ -f "$$($(FUZZ_CXX) -print-file-name=libclang_rt.fuzzer-x86_64.a)" ] || { \
	  echo "Fuzzing needs clang++ and libFuzzer: apt-get install clang libclang-rt-14-dev"; exit 1; }
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DQUARN_NATIVE=$(NATIVE_FLAG) -DQUARN_SANITIZE=address,undefined -DQUARN_FUZZ=ON \
	  -DQUARN_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) --target fuzz_uci fuzz_fen -j $(JOBS)
	@mkdir -p $(FUZZ_DIR)/artifacts
	@for t in uci fen; do \
	  mkdir -p $(FUZZ_DIR)/corpus-$$t; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(FUZZ_DIR)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=4096 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_DIR)/artifacts/$$t- \
	    $(FUZZ_DIR)/corpus-$$t tests/fuzz/corpus/$$t > $(FUZZ_DIR)/fuzz_$$t.log 2>&1 || { \
	    tail -n 80 $(FUZZ_DIR)/fuzz_$$t.log; echo "fuzz_$$t FAILED (log: $(FUZZ_DIR)/fuzz_$$t.log)"; exit 1; }; \
	  grep -E "^stat::number_of_executed_units|^Done" $(FUZZ_DIR)/fuzz_$$t.log; \
	done

# Generated data under build/ (the network's games and checkpoints, match and fit records: hours of
# CPU) is not a build product: clean removes only the CMake folders, the CI and fuzz output.
clean:
	rm -rf build/*-native* build/ci build/fuzz build/tune $(EXE)
