# Two entry points, each doing all set-up on a fresh machine:
#   make demo   builds velmora and runs the example scripts
#   make test   builds velmora with its C++ tests and runs every test
PYTHON ?= python3
VENV := .venv
PY := $(VENV)/bin/python
BUILD_DIR := build/test
DEMO_BUILD_DIR := build/demo
ASAN_BUILD_DIR := build/asan
PIP_BUILD := $(PY) -m pip install --quiet --no-build-isolation --no-deps

.PHONY: demo test test-python test-cpp build sanitize fuzz bench wheel system-deps clean

$(VENV)/.installed: pyproject.toml tools/install_requirements.py
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) tools/install_requirements.py test
	touch $@

# The demo needs only what building velmora needs, not the test extra.
$(VENV)/.demo-installed: pyproject.toml tools/install_requirements.py
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install --quiet --upgrade pip
	$(PY) tools/install_requirements.py
	touch $@

system-deps:
	@tools/system_deps.sh

build: $(VENV)/.installed system-deps
	$(PIP_BUILD) -C build-dir=$(BUILD_DIR) -C cmake.define.VELMORA_BUILD_TESTS=ON .

demo: $(VENV)/.demo-installed
	$(PIP_BUILD) -C build-dir=$(DEMO_BUILD_DIR) .
	$(PY) examples/diff_objects.py
	@echo
	$(PY) examples/diff_documents.py

test: build
	$(PY) -m pytest --run-slow
	$(VENV)/bin/ctest --test-dir $(BUILD_DIR) --output-on-failure -j2

# The whole suite against an AddressSanitizer + UndefinedBehaviorSanitizer build.
# The modules are loaded from the build tree; the sanitizer runtime has to be
# preloaded because the interpreter itself is not instrumented.
sanitize: $(VENV)/.installed system-deps
	$(VENV)/bin/cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_TESTS=ON -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -DSKBUILD_SABI_COMPONENT=Development.SABIModule
	$(VENV)/bin/cmake --build $(ASAN_BUILD_DIR)
	$(VENV)/bin/ctest --test-dir $(ASAN_BUILD_DIR) --output-on-failure -j2
	LD_PRELOAD="$$(g++ -print-file-name=libasan.so) $$(g++ -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  PYTHONPATH=$(ASAN_BUILD_DIR) $(PY) -m pytest -p no:cacheprovider $(PYTEST_ARGS)

# The libFuzzer targets in fuzz/, built with clang, each run for FUZZ_SECONDS
# on its seed corpus and regression inputs, one after the other. Inputs that
# find new coverage go to build/fuzz/corpus/<target>, failing ones to
# build/fuzz/artifacts/<target>/; a failing input belongs in
# fuzz/regressions/<target>/, which make test replays.
FUZZ_BUILD_DIR := build/fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := json_reader diff_json json_differential matcher report_writer ignore_order table_diff

fuzz: $(VENV)/.installed system-deps
	$(VENV)/bin/cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DVELMORA_FUZZ=ON -DPython_EXECUTABLE=$(abspath $(PY)) \
	  -DSKBUILD_SABI_COMPONENT=Development.SABIModule
	$(VENV)/bin/cmake --build $(FUZZ_BUILD_DIR) --target fuzzers -j2
	failed=""; for target in $(FUZZ_TARGETS); do \
	  binary=$(FUZZ_BUILD_DIR)/fuzz/fuzz_$$target; \
	  if [ ! -x $$binary ]; then echo "fuzz: $$target was not built, skipped"; continue; fi; \
	  mkdir -p $(FUZZ_BUILD_DIR)/corpus/$$target $(FUZZ_BUILD_DIR)/artifacts/$$target; \
	  $$binary -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=3072 \
	    -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD_DIR)/artifacts/$$target/ \
	    $(FUZZ_BUILD_DIR)/corpus/$$target fuzz/corpus/$$target fuzz/regressions/$$target \
	    || failed="$$failed $$target"; \
	done; \
	if [ -n "$$failed" ]; then echo "fuzz: failing targets:$$failed"; exit 1; fi

BENCH_BUILD_DIR := build/bench

bench: $(VENV)/.installed
	$(PY) tools/install_requirements.py bench
	$(PIP_BUILD) -C build-dir=$(BENCH_BUILD_DIR) -C cmake.define.VELMORA_BUILD_BENCH=ON .
	$(PY) bench/json_equal.py
	$(PY) bench/json_diff.py
	$(PY) bench/objects.py
	$(PY) bench/ignore_order.py
	VELMORA_BENCH_DIR=$(BENCH_BUILD_DIR) $(PY) bench/sequence.py
	$(BENCH_BUILD_DIR)/table_diff_bench
	$(PY) bench/tables.py

# A release in dist/: the sdist and a manylinux wheel. The Arrow libraries are
# left out of the wheel: _velmora_tables finds pyarrow's through its RUNPATH.
# Then both are checked in fresh virtual environments.
wheel: $(VENV)/.installed
	$(PY) tools/install_requirements.py release
	rm -rf dist
	$(PY) -m build --no-isolation --outdir dist/build .
	PATH="$(abspath $(VENV))/bin:$$PATH" $(VENV)/bin/auditwheel repair \
	  --exclude 'libarrow.so.*' --exclude 'libarrow_compute.so.*' --wheel-dir dist dist/build/*.whl
	cp dist/build/*.tar.gz dist/
	$(VENV)/bin/auditwheel show dist/*.whl
	$(VENV)/bin/abi3audit --strict --report dist/*.whl
	$(PY) tools/check_release.py dist

clean:
	rm -rf build $(VENV)
