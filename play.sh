#!/usr/bin/env bash
# Sets up what building and playing need, builds a release of the game and starts it from its
# own folder. CMAKE_BUILD_PARALLEL_LEVEL sets the build's job count (default: the processors).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target Morvale
cd build/release/Source/Game
exec ./Morvale "$@"
