# Thin wrapper around CMake.
#   make                       build the optimised engine as ./quarn
#   make run                   build it, then start it reading UCI commands
#   make test                  build and run every test through CTest
#   make EXE=path CXX=g++-12   build the engine at that path with that compiler
#   make test SANITIZE=address,undefined | SANITIZE=thread
#   make pgo                   profile-guided build of ./quarn
#   make fuzz [FUZZ_SECONDS=60] build the libFuzzer targets with clang++ and run each that long
#   NATIVE=0                   portable build (no -march=native)

EXE      ?= quarn
NATIVE   ?= 1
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
CXX_NAME  := $(subst /,_,$(CXX))
BUILD_DIR ?= build/$(CXX_NAME)-native$(NATIVE)$(if $(SANITIZE),-san-$(subst $(comma),-,$(SANITIZE)))

CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
               -DQUARN_NATIVE=$(NATIVE_FLAG) -DQUARN_SANITIZE=$(SANITIZE) -DQUARN_WERROR=$(WERROR)

.PHONY: all run test build-tests configure pgo fuzz clean check-tools

all: $(EXE)

check-tools:
	@command -v cmake >/dev/null 2>&1 || { echo "cmake is missing: apt-get install cmake"; exit 1; }

configure: check-tools
	@cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS) >/dev/null

$(EXE): configure
	@cmake --build $(BUILD_DIR) --target quarn -j $(JOBS)
	@if [ "$(abspath $(BUILD_DIR)/quarn)" != "$(abspath $(EXE))" ]; then cp $(BUILD_DIR)/quarn $(EXE); fi

.PHONY: $(EXE)

run: $(EXE)
	./$(EXE)

build-tests: configure
	@if [ ! -f /usr/include/gtest/gtest.h ] && [ ! -f /usr/local/include/gtest/gtest.h ]; then \
	  echo "GoogleTest is missing: apt-get install libgtest-dev"; exit 1; fi
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build-tests
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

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

# Each target runs for FUZZ_SECONDS; a crash, a hang (-timeout), a memory blow-up or a sanitizer
# report stops it with a non-zero status and leaves the input under $(FUZZ_DIR)/artifacts.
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

clean:
	rm -rf build $(EXE)
