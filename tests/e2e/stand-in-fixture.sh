#!/usr/bin/env bash
# One service stand-in for a whole ctest run, on the port the interface was
# built for; every suite that signs in talks to it in a scope of its own
# (tests/e2e/signed_in.mjs), so those suites run side by side.
#   stand-in-fixture.sh start|stop BUILD
# start returns once the stand-in listens and leaves it running, its process
# id in BUILD/stand-in-fixture.pid and its output in BUILD/stand-in-fixture.log;
# stop ends that process.
set -euo pipefail
action=${1:?usage: stand-in-fixture.sh start|stop BUILD}
build=$(realpath -m "${2:?usage: stand-in-fixture.sh start|stop BUILD}")
source_dir=$(realpath "$(dirname "$0")/../..")
pid_file=$build/stand-in-fixture.pid
log=$build/stand-in-fixture.log

# The process the pid file names, if it is still our stand-in.
running() {
  local pid
  pid=$(cat "$pid_file" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'tools/service-stand-in/server\.mjs' || return 1
  echo "$pid"
}

# Not ended, nor ended and not yet waited for.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  [[ ${stat##*) } != Z* ]]
}

stop() {
  local pid
  if pid=$(running); then
    kill -TERM "$pid" 2>/dev/null || true
    # It closes its connections and ends; a hung one still ends it at the
    # second signal.
    for _ in $(seq 300); do
      alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$pid_file"
}

case $action in
stop)
  stop
  exit 0
  ;;
start) ;;
*)
  echo "usage: stand-in-fixture.sh start|stop BUILD" >&2
  exit 2
  ;;
esac

# A run that was cut short leaves its stand-in behind: end it first.
stop
# Another program (`make run`, a bench) may hold the port for a while.
deadline=$((SECONDS + 120))
while :; do
  : >"$log"
  # Its own session, and none of ctest's pipes, so that ctest neither waits
  # for it nor signals it when this test ends.
  TESSARINE_UI_SETTINGS="$build/ui-settings.json" setsid node "$source_dir/tools/service-stand-in/server.mjs" \
    </dev/null >>"$log" 2>&1 &
  pid=$!
  echo "$pid" >"$pid_file"
  # The first line is its endpoint once it listens; if it cannot, it ends.
  while alive "$pid" && ! grep -q '^http://' "$log"; do sleep 0.05; done
  if grep -q '^http://' "$log"; then
    head -n 1 "$log"
    exit 0
  fi
  wait "$pid" 2>/dev/null || true
  rm -f "$pid_file"
  if ! grep -q EADDRINUSE "$log" || ((SECONDS > deadline)); then
    echo "the service stand-in did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 1
done
