#!/usr/bin/env bash
# Sets everything up, builds and runs the whole test suite; on CI also under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
jobs=$(nproc)
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"
if [[ "${CI:-}" == "true" ]]; then
  # The project builds with both of Debian's compilers.
  cmake --preset clang >/dev/null
  cmake --build --preset clang -j "$jobs"
  ctest --preset clang -j "$jobs"
fi
if [[ "${CI:-}" == "true" || "${MORVALE_SANITIZE:-}" == "1" ]]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
fi
if [[ "${CI:-}" == "true" ]]; then
  # Every fuzz harness for a short run; a crash fails the run.
  tools/fuzz.sh "${MORVALE_FUZZ_SECONDS:-20}"
fi
