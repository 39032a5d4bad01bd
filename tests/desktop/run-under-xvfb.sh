#!/usr/bin/env bash
# Runs its arguments inside a private X server and a private D-Bus session,
# as the desktop suites need: a real window with nothing shared with the
# machine's own session. The server takes the first free display itself
# (-displayfd), so any number of these run side by side.
set -euo pipefail
dir=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-xvfb-XXXXXX")
xvfb=
cleanup() {
  if [[ -n $xvfb ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
: >"$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 &
xvfb=$!
# The number arrives, with its newline, once the server takes connections.
until read -r number <"$dir/display"; do
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "Xvfb did not start" >&2
    exit 1
  fi
  sleep 0.05
done
DISPLAY=":$number" dbus-run-session -- "$@"
