#!/usr/bin/env bash
# Runs a benchmark program (and its arguments) in a real X11 window under Xvfb, which
# setup.sh installs: SDL's X11 video driver in place of the offscreen one. The screen holds
# two 800 x 600 windows side by side (a benchmark's own path beside raw GL's).
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1680x1050x24" env SDL_VIDEODRIVER=x11 "$@"
