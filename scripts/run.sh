#!/usr/bin/env bash
# Starts the workstation: the local service stand-in that the default build
# talks to, then the window when a display is there, else the loopback host.
#   run.sh [--check] BUILD
# --check only makes sure the stand-in can listen (make run calls it before
# building, so a taken port costs no build time).
set -euo pipefail
check_only=
if [[ ${1:-} == --check ]]; then
  check_only=1
  shift
fi
build=$(realpath -m "${1:-build}")
cd "$(dirname "$0")/.."

setting() {
  node -e "console.log(JSON.parse(require('fs').readFileSync(process.argv[1], 'utf8'))[process.argv[2]] ?? '')" \
    "$build/ui-settings.json" "$1"
}
site=$(setting SERVICE_SITE_URL)
token_prefix=$(setting TOKEN_PREFIX)

# The stand-in runs when the interface was built to talk to it: a site on
# this machine's loopback address.
stand_in_pid=
stand_in_log=$build/service-stand-in.log
cleanup() {
  if [[ -n $stand_in_pid ]]; then kill "$stand_in_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

start_stand_in() {
  local port=$1 line
  : >"$stand_in_log"
  # Its first line on stdout is its endpoint, once it listens; if it cannot
  # listen it says why on stderr and ends.
  exec 3< <(TESSARINE_UI_SETTINGS="$build/ui-settings.json" \
    node tools/service-stand-in/server.mjs --port "$port" 2>>"$stand_in_log" & echo "$!")
  read -r stand_in_pid <&3
  if ! read -r line <&3; then
    stand_in_pid=
    {
      echo
      echo "make run: the service stand-in cannot listen on 127.0.0.1:$port:"
      sed 's/^/  /' "$stand_in_log"
      if grep -q EADDRINUSE "$stand_in_log"; then echo "Another program holds that port."; fi
      echo "Start on another port, for example:"
      echo "  make run TESSARINE_STAND_IN_PORT=$((port + 1))"
      echo "(in your own build folder: cmake -DTESSARINE_STAND_IN_PORT=$((port + 1)) ...)"
    } >&2
    exit 1
  fi
  echo "$line" >>"$stand_in_log"
}

if [[ $site =~ ^http://127\.0\.0\.1:([0-9]+)$ && -f tools/service-stand-in/server.mjs ]]; then
  start_stand_in "${BASH_REMATCH[1]}"
  demo_token="${token_prefix}demo"
fi
[[ -n $check_only ]] && exit 0

# The one block a reader needs: where the workstation is and how to sign in.
announce() {
  echo
  echo "================================================================"
  echo "  Tessarine is running."
  local line
  for line in "$@"; do echo "  $line"; done
  if [[ -n ${demo_token:-} ]]; then
    echo "  Sign in with the demo token:  $demo_token"
    echo "  (the local service stand-in answers; its log: $stand_in_log)"
  fi
  echo "  Ctrl-C stops it."
  echo "================================================================"
  echo
}

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  announce "The window opens on your display."
  # The credential store needs a session bus. Without one (a bare X session,
  # ssh -X), the window gets a private bus of its own; the keyring is then
  # started on it when first needed.
  if [[ -z ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    dbus-run-session -- "$build/tessarine"
  else
    "$build/tessarine"
  fi
else
  echo "No display found: serving the workstation to a browser on this machine instead."
  first=1
  "$build/tessarine-serve" --port "${TESSARINE_PORT:-0}" | while IFS= read -r line; do
    if [[ -n $first ]]; then
      first=
      announce "Open this address in a browser on this machine:" "$line"
    else
      echo "$line"
    fi
  done
fi
