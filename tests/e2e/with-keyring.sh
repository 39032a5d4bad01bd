#!/usr/bin/env bash
# Runs its arguments inside a private D-Bus session with a fresh, unlocked
# gnome-keyring, so that the credential store works headless and nothing
# touches the machine's own session or keyring.
set -euo pipefail
if [[ -z ${TESSARINE_PRIVATE_KEYRING:-} ]]; then
  export TESSARINE_PRIVATE_KEYRING=1
  exec dbus-run-session -- "$0" "$@"
fi

root=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-keyring-XXXXXX")
export HOME="$root/home" XDG_RUNTIME_DIR="$root/run"
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
# The keyring unlocks with one newline on stdin (an empty password); an empty
# stdin leaves it locked, which looks like a missing secret.
echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
# The daemon is the one that owns the Secret Service name on this private bus.
keyring=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
  org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets 2>/dev/null | awk '{print $2}' || true)
cleanup() {
  if [[ -n $keyring ]]; then kill "$keyring" 2>/dev/null || true; fi
  rm -rf "$root"
}
trap cleanup EXIT
"$@"
