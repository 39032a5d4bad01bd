# One-command set-up on Debian 12 (as root):
#   make run   installs what is missing, builds the programs, starts the workstation
#   make test  installs what is missing, builds everything, runs every suite
#   make fuzz  runs the request fuzzer for FUZZ_SECONDS (default 60)
# The service stand-in listens on port 8787; pick another with
#   make run TESSARINE_STAND_IN_PORT=8790
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
# Always passed: a port left out means 8787, not the port the build folder's
# cache kept from an earlier `make run TESSARINE_STAND_IN_PORT=...`.
TESSARINE_STAND_IN_PORT ?= 8787
CMAKE_ARGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARINE_STAND_IN_PORT=$(TESSARINE_STAND_IN_PORT)

.PHONY: deps configure build run test fuzz bench clean

deps:
	bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only the two programs (and the interface they embed): the test and bench
# targets are for make test. A taken stand-in port stops it before building.
run: configure
	bash scripts/run.sh --check $(BUILD)
	cmake --build $(BUILD) -j $(JOBS) --target tessarine tessarine-serve
	bash scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# New inputs go to $(BUILD)/fuzz-corpus; a failing input is written to
# $(BUILD)/fuzz/ and can be added to tests/fuzz/corpus once fixed.
fuzz: build
	mkdir -p $(BUILD)/fuzz-corpus
	$(BUILD)/fuzz/tessarine-fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=$(BUILD)/fuzz/ $(BUILD)/fuzz-corpus tests/fuzz/corpus

bench: build
	bash bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD)
