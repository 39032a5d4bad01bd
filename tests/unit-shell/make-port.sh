#!/usr/bin/env bash
# The stand-in port that `make` configures: the one given on the command line
# or in the environment, else 8787, whatever port the build folder's cache
# kept from an earlier run. Each case configures the same build folder with
# the arguments `make run` would pass (read from a dry run), against a small
# project that takes the real config/constants.cmake.
#   usage: make-port.sh PATH/TO/SOURCE
set -uo pipefail
source_dir=${1:?usage: make-port.sh PATH/TO/SOURCE}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/probe"
cat >"$work/probe/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(port_probe NONE)
include("$source_dir/config/constants.cmake")
message(NOTICE "port \${TESSARINE_STAND_IN_PORT} site \${TESSARINE_SERVICE_SITE_URL}")
CMAKE

failures=0
# label | environment of make | arguments of make | expected
# The cases run in order on one build folder: each starts from the cache the
# one before left.
while IFS='|' read -r label environment arguments expected; do
  [[ -z $label ]] && continue
  # A make that runs this test passes its own variables down through MAKEFLAGS.
  # shellcheck disable=SC2086
  line=$(cd "$source_dir" && env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u TESSARINE_STAND_IN_PORT $environment \
    make --no-print-directory -n -o deps configure BUILD="$work/build" $arguments | grep '^cmake -S')
  if [[ -z $line ]]; then
    echo "FAIL $label: make configures nothing"
    failures=$((failures + 1))
    continue
  fi
  read -ra args <<<"${line#cmake -S . }"
  out=$(cmake -S "$work/probe" "${args[@]}" 2>&1 | grep '^port ')
  if [[ $out != "$expected" ]]; then
    echo "FAIL $label: expected '$expected', got '$out' from: $line"
    failures=$((failures + 1))
  fi
done <<'CASES'
a first plain run: 8787|||port 8787 site http://127.0.0.1:8787
a port given on the command line||TESSARINE_STAND_IN_PORT=8791|port 8791 site http://127.0.0.1:8791
the next plain run is on 8787 again, not the port the cache kept|||port 8787 site http://127.0.0.1:8787
a port given in the environment|TESSARINE_STAND_IN_PORT=8795||port 8795 site http://127.0.0.1:8795
CASES
((failures == 0)) && echo "make's stand-in port: all cases pass"
exit $((failures > 0))
