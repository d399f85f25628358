#!/usr/bin/env bash
# Starts the desktop program from a build directory when there is a display to
# show it on; without one, runs the command-line demo instead and says why.
#   scripts/run-gui.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
gui="$build/bin/tarvik-gui"

# The browser page needs no display of ours: say where it is either way.
page="$build/web/tarvik.html"
if [[ -f "$page" ]]; then
  echo "run-gui: the browser page is $(cd "$(dirname "$page")" && pwd)/tarvik.html;" \
       "open it in a browser (it works offline, from disk)." >&2
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run-gui: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the" \
       "desktop program cannot open its window; running the command-line demo instead." >&2
  exec "$here/demo.sh" "$build"
fi
if [[ ! -x "$gui" ]]; then
  echo "run-gui: $gui is missing; build first (make build)." >&2
  exit 1
fi
exec "$gui"
