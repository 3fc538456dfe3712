#!/usr/bin/env bash
# Builds the fuzz harnesses with clang and runs each for the given seconds (default 20),
# several at once (MORVALE_FUZZ_JOBS, default: every core). Usage: tools/fuzz.sh [seconds] [harness ...]
# New inputs go to build/fuzz/corpus/<name>; a crash is written to build/fuzz/crashes/<name>
# and fails the run: copy it into fuzz/regressions/<name>/ so the tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
bin=build/fuzz/fuzz
# Leaks inside the system's libraries (fontconfig, GL, SDL) are the test suite's too.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
if (($# == 0)); then
  set -- $(cd "$bin" && ls fuzz_* | sed 's/^fuzz_//')
fi
run_one() {
  local name=$1 seconds=$2 bin=$3
  local corpus=build/fuzz/corpus/$name crashes=build/fuzz/crashes/$name seeds=build/fuzz/seeds/$name
  mkdir -p "$corpus" "$crashes"
  rm -rf "$seeds" && mkdir -p "$seeds"
  # libFuzzer reads folders only: the seed files and folders are copied flat into one.
  while IFS= read -r seed; do
    [[ -z "$seed" ]] && continue
    find "$seed" -type f -size -1M -print0 | while IFS= read -r -d '' f; do
      cp "$f" "$seeds/$(echo "$f" | md5sum | cut -c1-12)_$(basename "$f")"
    done
  done <"$bin/$name.seeds"
  if "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$crashes/" "$corpus" "$seeds" >"build/fuzz/$name.log" 2>&1; then
    echo "fuzz $name: $(grep -E '^stat::number_of_executed_units' "build/fuzz/$name.log" | awk '{print $2}') runs, no crash"
  else
    echo "fuzz $name: FAILED (log build/fuzz/$name.log, input in $crashes)"
    tail -n 30 "build/fuzz/$name.log"
    return 1
  fi
}
export -f run_one
printf '%s\n' "$@" | xargs -P "${MORVALE_FUZZ_JOBS:-$(nproc)}" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$bin"
