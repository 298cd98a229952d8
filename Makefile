# Thin wrapper around CMake.
#   make                       build the optimised engine as ./quarn
#   make run                   build it, then start it reading UCI commands
#   make test                  build and run every test through CTest
#   make EXE=path CXX=g++-12   build the engine at that path with that compiler
#   make test SANITIZE=address,undefined | SANITIZE=thread
#   make pgo                   profile-guided build of ./quarn
#   NATIVE=0                   portable build (no -march=native)

EXE      ?= quarn
NATIVE   ?= 1
SANITIZE ?=
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
CTEST_ARGS ?=

ifeq ($(NATIVE),1)
  NATIVE_FLAG := ON
else
  NATIVE_FLAG := OFF
endif

comma     := ,
CXX_NAME  := $(subst /,_,$(CXX))
BUILD_DIR ?= build/$(CXX_NAME)-native$(NATIVE)$(if $(SANITIZE),-san-$(subst $(comma),-,$(SANITIZE)))

CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=$(CXX) \
               -DQUARN_NATIVE=$(NATIVE_FLAG) -DQUARN_SANITIZE=$(SANITIZE)

.PHONY: all run test build-tests configure pgo clean check-tools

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

clean:
	rm -rf build $(EXE)
