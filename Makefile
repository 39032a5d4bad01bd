# One-command set-up on Debian 12 (as root):
#   make run   installs what is missing, builds, starts the workstation
#   make test  installs what is missing, builds, runs every suite
#   make fuzz  runs the request fuzzer for FUZZ_SECONDS (default 60)
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: deps build run test fuzz bench clean

deps:
	bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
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
