#!/bin/bash
# Runs the benchmarks against a build folder (default: build). Not part of
# the test suites: the numbers it prints are compared with their goals by eye.
#   bash bench/run.sh [BUILD] [RUNS]   (RUNS: at least 5, the default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
runs="${2:-5}"
bin="$build/bench/workbook_bench"
if [ ! -x "$bin" ]; then
  echo "no $bin: build first (cmake --build $build)" >&2
  exit 1
fi
# Debian's python3, which sees python3-xlsxwriter and python3-openpyxl.
/usr/bin/python3 "$here/run_workbook_bench.py" "$bin" "$runs"
echo
# Start, memory and IPC against their floors, in a private X server and
# D-Bus session like the desktop suites (at least 5 interleaved runs). The
# session starts the Secret Service on demand with its own environment, so
# the session gets a throwaway home: the keyring daemon never sees the user's.
bench_home=$(mktemp -d "${TMPDIR:-/tmp}/tessarine-bench-home-XXXXXX")
trap 'rm -rf "$bench_home"' EXIT
mkdir -m 700 "$bench_home/run"
env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME HOME="$bench_home" XDG_RUNTIME_DIR="$bench_home/run" \
  "$here/../tests/desktop/run-under-xvfb.sh" node "$here/start_ipc_bench.mjs" "$build" "$(( runs > 5 ? runs : 5 ))" \
  2> >(grep -v -e dbus-daemon -e SpiRegistry -e GNOME_KEYRING -e "X connection" >&2)
# The extraction road through the page, the host and the service stand-in;
# the login needs a Secret Service, hence the private keyring.
build="$(cd "$build" && pwd)"
export TESSARINE_SERVE="$build/tessarine-serve" TESSARINE_UI_SETTINGS="$build/ui-settings.json"
"$here/../tests/e2e/with-keyring.sh" node "$here/extraction_bench.mjs"
# The Lab's header read of a long spreadsheet, against a one-row one.
echo
"$here/../tests/e2e/with-keyring.sh" node "$here/header_bench.mjs"
"$here/../tests/e2e/with-keyring.sh" node "$here/ledger_bench.mjs"
