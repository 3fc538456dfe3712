#!/usr/bin/env bash
# Sets everything up, builds a release and starts the game from its own folder.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Morvale
cd build/release/Source/Game
exec ./Morvale "$@"
