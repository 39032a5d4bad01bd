#!/usr/bin/env bash
# Starts the workstation: the local service stand-in that the default build
# talks to, then the window when a display is there, else the loopback host.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

# The stand-in listens where the interface was built to look for the service.
api_url=$(node -e "console.log(JSON.parse(require('fs').readFileSync('$build/ui-settings.json','utf8')).API_URL)")
stand_in_pid=
if [[ $api_url == http://127.0.0.1:* && -f tools/service-stand-in/server.mjs ]]; then
  port=$(node -e "console.log(new URL('$api_url').port)")
  TESSARINE_UI_SETTINGS="$PWD/$build/ui-settings.json" node tools/service-stand-in/server.mjs --port "$port" &
  stand_in_pid=$!
  trap '[[ -n $stand_in_pid ]] && kill $stand_in_pid 2>/dev/null' EXIT
fi

if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  "$build/tessarine"
else
  echo "No display found: serving the workstation to a browser on this machine instead."
  "$build/tessarine-serve" --port "${TESSARINE_PORT:-0}" | while read -r line; do
    echo "Open $line in a browser on this machine (Ctrl-C stops it)."
  done
fi
