#!/bin/bash
# Builds everything with ASan and UBSan, runs every test, then runs each fuzz target briefly
# (a third as many at a time as there are processors) and prints its executions per second.
# Must run as root: the end-to-end tests run the real programs in private mount namespaces.
set -euo pipefail
cd "$(dirname "$0")/.."
if ((EUID != 0)); then
  echo "test.sh: run it as root (in a root shell, or with sudo)" >&2
  exit 1
fi
bash scripts/install-deps.sh
jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

cmake -S . -B build-asan -DKESTRA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 300)

# Runs one fuzz target; a failure leaves build-fuzz/NAME.failed beside its log.
run_fuzzer() {
  local fuzzer=$1 name corpus
  name=$(basename "$fuzzer")
  corpus=build-fuzz/corpus/$name
  mkdir -p "$corpus"
  local seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  if ! "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 "$corpus" "${seeds[@]}" >"build-fuzz/$name.log" 2>&1; then
    touch "build-fuzz/$name.failed"
  fi
}

if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -DKESTRA_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build-fuzz -j"$jobs" --target fuzzers
  shopt -s nullglob
  rm -f build-fuzz/*.failed
  parallel=$((jobs / 3 > 0 ? jobs / 3 : 1))
  names=()
  for fuzzer in build-fuzz/fuzzers/*; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    while (($(jobs -rp | wc -l) >= parallel)); do wait -n || true; done
    names+=("$(basename "$fuzzer")")
    echo "fuzz: $(basename "$fuzzer") for ${fuzz_seconds}s"
    run_fuzzer "$fuzzer" &
  done
  wait
  failed=0
  for name in "${names[@]}"; do
    rate=$(grep -a -o 'stat::average_exec_per_sec: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$' || true)
    echo "fuzz: $name ${rate:-?} executions per second"
    [ -e "build-fuzz/$name.failed" ] || continue
    echo "fuzz: $name FAILED"; tail -50 "build-fuzz/$name.log"; failed=1
  done
  ((failed == 0)) || exit 1
  echo "fuzz: every target ran clean"
fi
