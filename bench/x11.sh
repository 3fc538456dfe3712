#!/usr/bin/env bash
# Runs a benchmark program (and its arguments) in a real X11 window under Xvfb, which
# setup.sh installs: SDL's X11 video driver in place of the offscreen one.
set -euo pipefail
exec xvfb-run -a -s "-screen 0 1280x1024x24" env SDL_VIDEODRIVER=x11 "$@"
