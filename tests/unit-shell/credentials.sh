#!/usr/bin/env bash
# The credential store against a real Secret Service: a private D-Bus session
# with its own gnome-keyring, in a throwaway home, so the user's keyring is
# never touched. Then the same plugin with no Secret Service at all.
#   usage: credentials.sh PATH/TO/unit_tests
set -euo pipefail
unit_tests=${1:?usage: credentials.sh PATH/TO/unit_tests}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY

# Runs a script in a private session bus with a fresh home; the script finds
# the helpers below in $here.
in_private_session() {
  local name=$1 script=$2
  mkdir -p "$work/$name/home"
  mkdir -m 700 "$work/$name/runtime"
  HOME=$work/$name/home XDG_RUNTIME_DIR=$work/$name/runtime XDG_DATA_HOME=$work/$name/home/.local/share \
    dbus-run-session -- bash -euo pipefail -c "
      $(declare -f wait_for_name bus_owner start_prompter start_keyring)
      $script" private-session "$unit_tests" "$here" "$work/$name"
}

# The daemon claims its bus name shortly after it forks; wait for that, or
# the first call would have D-Bus activate a second, locked instance.
wait_for_name() {
  for _ in $(seq 600); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q true && return 0
    sleep 0.1
  done
  echo "no owner of $1 on the bus" >&2
  return 1
}
bus_owner() {
  dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$1" | awk '{print $2}'
}
# Starts gnome-keyring's Secret Service with the given options (its stdin is
# the password, when it unlocks) and prints its pid once it holds its name.
start_keyring() {
  gnome-keyring-daemon "$@" --components=secrets >/dev/null
  wait_for_name org.freedesktop.secrets
  bus_owner org.freedesktop.secrets
}
# A password dialog that the user does not answer (see stalled-prompter.py).
start_prompter() {
  /usr/bin/python3 "$here/stalled-prompter.py" "$1" &
  wait_for_name org.gnome.keyring.SystemPrompter
}

echo "== with a Secret Service (gnome-keyring in a private session)"
in_private_session login '
  unit_tests=$1 here=$2 dir=$3
  # One newline unlocks (and first creates) the login keyring; empty input does not.
  echo | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  wait_for_name org.freedesktop.secrets
  daemon=$(bus_owner org.freedesktop.secrets)
  trap "kill $daemon 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=1 "$unit_tests" --gtest_filter="CredentialStoreKeyring*"
  # The same keyring, locked, with a password dialog nobody answers at first.
  start_prompter "$dir/prompts"
  prompter=$!
  trap "kill $daemon $prompter 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=prompt TESSARINE_PROMPTER_LOG="$dir/prompts" TESSARINE_PROMPTER_PID=$prompter \
    "$unit_tests" --gtest_filter="CredentialStorePrompt*"
  # A keyring that keeps its bus name but never answers.
  kill -STOP "$daemon"
  TESSARINE_KEYRING=stalled "$unit_tests" --gtest_filter="CredentialStoreStalled*"
  kill -CONT "$daemon"
'

echo "== with a Secret Service and no keyring yet"
in_private_session empty '
  unit_tests=$1 here=$2 dir=$3
  gnome-keyring-daemon --start --components=secrets >/dev/null
  wait_for_name org.freedesktop.secrets
  daemon=$(bus_owner org.freedesktop.secrets)
  trap "kill $daemon 2>/dev/null || true" EXIT
  start_prompter "$dir/prompts"
  prompter=$!
  trap "kill $daemon $prompter 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=no-keyring TESSARINE_PROMPTER_LOG="$dir/prompts" TESSARINE_PROMPTER_PID=$prompter \
    "$unit_tests" --gtest_filter="CredentialStorePrompt*"
'

echo "== a token stored at one start and read at the next"
in_private_session restart '
  unit_tests=$1 here=$2 dir=$3
  # The first start: the login keyring is created (its password one newline)
  # and unlocked, and the token stored in it.
  daemon=$(echo | start_keyring --unlock)
  start_prompter "$dir/prompts"
  prompter=$!
  trap "kill $daemon $prompter 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=first-start TESSARINE_PROMPTER_LOG="$dir/prompts" TESSARINE_PROMPTER_PID=$prompter \
    "$unit_tests" --gtest_filter="CredentialStorePrompt*"
  # The program and the daemon end; the next start finds the keyring on disk,
  # locked, as a new login session does.
  kill "$daemon"
  for _ in $(seq 100); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus / \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q false && break
    sleep 0.1
  done
  daemon=$(start_keyring --start)
  trap "kill $daemon $prompter 2>/dev/null || true" EXIT
  TESSARINE_KEYRING=next-start TESSARINE_PROMPTER_LOG="$dir/prompts" TESSARINE_PROMPTER_PID=$prompter \
    "$unit_tests" --gtest_filter="CredentialStorePrompt*"
'

echo "== without any Secret Service"
env -u DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
  "$unit_tests" --gtest_filter="CredentialStoreWithoutService*"
