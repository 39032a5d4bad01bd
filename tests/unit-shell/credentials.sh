#!/usr/bin/env bash
# The credential store against a real Secret Service: a private D-Bus session
# with its own gnome-keyring, in a throwaway home, so the user's keyring is
# never touched. Then the same plugin with no Secret Service at all.
#   usage: credentials.sh PATH/TO/unit_tests
set -euo pipefail
unit_tests=${1:?usage: credentials.sh PATH/TO/unit_tests}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_DATA_HOME=$work/home/.local/share
unset DISPLAY WAYLAND_DISPLAY

echo "== with a Secret Service (gnome-keyring in a private session)"
dbus-run-session -- bash -euo pipefail -c '
  # One newline unlocks (and first creates) the login keyring; empty input does not.
  echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  # The daemon claims its bus name shortly after it forks; wait for that, or
  # the first call would have D-Bus activate a second, locked instance.
  for _ in $(seq 100); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q true && break
    sleep 0.1
  done
  daemon=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk "{print \$2}")
  trap "kill $daemon 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=1 "$0" --gtest_filter="CredentialStoreKeyring*"
  # A keyring that keeps its bus name but never answers.
  kill -STOP "$daemon"
  TESSARINE_KEYRING=stalled "$0" --gtest_filter="CredentialStoreStalled*"
  kill -CONT "$daemon"
' "$unit_tests"

echo "== without any Secret Service"
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$unit_tests" --gtest_filter="CredentialStoreWithoutService*"
