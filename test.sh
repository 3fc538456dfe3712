#!/usr/bin/env bash
# Sets everything up, builds and runs the whole test suite; on CI also under the sanitizers.
# CMAKE_BUILD_PARALLEL_LEVEL sets the build's job count and CTEST_PARALLEL_LEVEL the tests'
# (both default to the number of processors; a small machine builds the debug tree with fewer).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --tests
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
test_jobs=${CTEST_PARALLEL_LEVEL:-$jobs}
cmake --preset debug >/dev/null
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$test_jobs"
if [[ "${CI:-}" == "true" ]]; then
  # The project builds with both of Debian's compilers.
  cmake --preset clang >/dev/null
  cmake --build --preset clang -j "$jobs"
  ctest --preset clang -j "$test_jobs"
fi
if [[ "${CI:-}" == "true" || "${MORVALE_SANITIZE:-}" == "1" ]]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$test_jobs"
fi
if [[ "${CI:-}" == "true" ]]; then
  # Every fuzz harness for a short run; a crash fails the run.
  tools/fuzz.sh "${MORVALE_FUZZ_SECONDS:-20}"
fi
