#!/usr/bin/env bash
# Builds the program and starts it: ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
cmake --preset release
cmake --build --preset release
program=build/release/app/testencoding
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
Built $program, but there is no display to show its window on (DISPLAY is not set).
Start it under a virtual display instead:
  xvfb-run -a -s "-screen 0 1024x768x24" $program
MSG
  exit 2
fi
exec "$program"
