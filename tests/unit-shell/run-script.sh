#!/usr/bin/env bash
# scripts/run.sh, the start of `make run`, against the real service stand-in
# and stand-in programs that only record how they were started: a taken
# stand-in port stops it at once with a way out, and a free one ends in the
# block that says where to go and how to sign in.
#   usage: run-script.sh PATH/TO/SOURCE
set -uo pipefail
source_dir=${1:?usage: run-script.sh PATH/TO/SOURCE}
work=$(mktemp -d)
holder=
cleanup() {
  if [[ -n $holder ]]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"
}

# A build folder with the settings and two recording programs.
make_build() {
  local dir=$1 port=$2
  mkdir -p "$dir"
  printf '{"SERVICE_SITE_URL":"http://127.0.0.1:%s","TOKEN_PREFIX":"hv_live_"}\n' "$port" >"$dir/ui-settings.json"
  cat >"$dir/tessarine" <<'PROGRAM'
#!/usr/bin/env bash
echo "window bus=${DBUS_SESSION_BUS_ADDRESS:-}" >>"$(dirname "$0")/started"
PROGRAM
  cat >"$dir/tessarine-serve" <<'PROGRAM'
#!/usr/bin/env bash
echo "serve $*" >>"$(dirname "$0")/started"
echo "http://127.0.0.1:4321/?token=t0k%2Ben"
echo "a later line"
PROGRAM
  chmod +x "$dir/tessarine" "$dir/tessarine-serve"
}

failures=0
fail() {
  echo "FAIL $1"
  failures=$((failures + 1))
}
expect_in() {  # label, text, wanted part
  [[ $2 == *"$3"* ]] || fail "$1: no '$3' in: $2"
}

# --- a taken port: both the pre-build check and the start stop at once
taken=$(free_port)
node -e "require('net').createServer().listen($taken,'127.0.0.1')" &
holder=$!
for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$taken") 2>/dev/null && break; sleep 0.1; done
for mode in --check ""; do
  label="taken port${mode:+ ($mode)}"
  make_build "$work/taken$mode" "$taken"
  # shellcheck disable=SC2086
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 bash "$source_dir/scripts/run.sh" $mode "$work/taken$mode" 2>&1)
  rc=$?
  ((rc == 1)) || fail "$label: exit code $rc, expected 1"
  expect_in "$label" "$out" "cannot listen on 127.0.0.1:$taken"
  expect_in "$label" "$out" "Another program holds that port."
  expect_in "$label" "$out" "make run TESSARINE_STAND_IN_PORT=$((taken + 1))"
  [[ ! -e $work/taken$mode/started ]] || fail "$label: a program started: $(cat "$work/taken$mode/started")"
done
kill "$holder"
holder=

# --- a free port, no display: the browser address, passed through as it is
port=$(free_port)
make_build "$work/browser" "$port"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 20 bash "$source_dir/scripts/run.sh" "$work/browser" 2>&1)
rc=$?
((rc == 0)) || fail "browser: exit code $rc: $out"
block=$(sed -n '/^=====/,/^=====/p' <<<"$out")
expect_in "browser" "$block" "Open this address in a browser on this machine:"
expect_in "browser" "$block" "  http://127.0.0.1:4321/?token=t0k%2Ben"
expect_in "browser" "$block" "Sign in with the demo token:  hv_live_demo"
[[ $(tail -n 1 <<<"$out") == "a later line" ]] || fail "browser: the program's later lines are not passed through: $out"
grep -q "^http://127.0.0.1:$port/api.php$" "$work/browser/service-stand-in.log" || fail "browser: the stand-in did not listen on $port"

# --- a display: the window, inside a private session bus when there is none
for bus in "" "unix:path=$work/some-bus"; do
  label="window with bus '${bus}'"
  port=$(free_port)
  dir=$work/window-${bus:+given}
  make_build "$dir" "$port"
  if [[ -n $bus ]]; then bus_env=(DBUS_SESSION_BUS_ADDRESS="$bus"); else bus_env=(-u DBUS_SESSION_BUS_ADDRESS); fi
  out=$(env -u WAYLAND_DISPLAY "${bus_env[@]}" DISPLAY=:97 timeout 20 bash "$source_dir/scripts/run.sh" "$dir" 2>&1)
  rc=$?
  ((rc == 0)) || fail "$label: exit code $rc: $out"
  expect_in "$label" "$out" "The window opens on your display."
  started=$(cat "$dir/started" 2>/dev/null)
  if [[ -z $bus ]]; then
    [[ $started == "window bus=unix:"* ]] || fail "$label: the window got no session bus: '$started'"
  else
    [[ $started == "window bus=$bus" ]] || fail "$label: the window's bus changed: '$started'"
  fi
done

((failures == 0)) && echo "run.sh: all cases pass"
exit $((failures > 0))
