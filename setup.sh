#!/usr/bin/env bash
# Installs every Debian package that building, testing and playing Morvale needs (Xvfb and
# xauth: the tests that draw into real X11 windows start an X server of their own, and
# xvfb-run runs the benchmarks in one).
# Safe to run again; works as root or through sudo.
set -euo pipefail

packages=(
  build-essential g++ clang-14 cmake ninja-build pkg-config
  libsdl2-dev libgl-dev libgl1-mesa-dev libgl1-mesa-dri libegl-dev libegl1-mesa-dev
  libegl-mesa0 libglx-mesa0
  libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libstb-dev
  libjpeg-dev libpng-dev
  libopenal-dev libopenal1
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libbullet-dev
  libclang-rt-14-dev
  lua5.4
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev xvfb xauth
)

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
