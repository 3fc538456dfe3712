#!/usr/bin/env bash
# Installs the Debian packages Morvale needs: with no argument what building and playing the
# game needs (play.sh), with --tests also the test, fuzzing and benchmark tool chain (test.sh).
# Safe to run again; works as root or through sudo.
set -euo pipefail

# Building the game and playing it.
packages=(
  build-essential g++ cmake ninja-build pkg-config
  libsdl2-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri libegl-dev libegl1-mesa-dev
  libegl-mesa0 libglx-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libstb-dev
  libjpeg-dev libpng-dev
  libopenal-dev libopenal1
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libbullet-dev
  libx11-dev
)
# The tests, the second compiler, the fuzzers and the benchmarks.
test_packages=(
  clang-14 libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  lua5.4
  xvfb xauth # the tests that need a real X11 window start an Xvfb of their own; bench/x11.sh
)

case "${1:-}" in
  "") ;;
  --tests) packages+=("${test_packages[@]}") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

if [[ $(id -u) -eq 0 ]]; then
  sudo=()
else
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
