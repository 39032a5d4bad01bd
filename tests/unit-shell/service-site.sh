#!/usr/bin/env bash
# The interface's service site as config/constants.cmake derives it: the
# stand-in on its port unless a site is named, and only a scheme and a host.
#   usage: service-site.sh PATH/TO/config/constants.cmake
set -uo pipefail
constants=${1:?usage: service-site.sh PATH/TO/constants.cmake}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/print.cmake" <<CMAKE
include("$constants")
message(NOTICE "\${TESSARINE_SERVICE_SITE_URL}")
CMAKE

failures=0
# label | cmake arguments | expected site, or "refused: <part of the message>"
while IFS='|' read -r label args expected; do
  [[ -z $label ]] && continue
  # shellcheck disable=SC2086
  out=$(cmake $args -P "$work/print.cmake" 2>&1)
  rc=$?
  if [[ $expected == refused:* ]]; then
    want=${expected#refused: }
    if ((rc == 0)) || [[ $(tr -s ' \n' ' ' <<<"$out") != *"$want"* ]]; then
      echo "FAIL $label: expected a refusal naming '$want', got rc=$rc: $out"
      failures=$((failures + 1))
    fi
  elif ((rc != 0)) || [[ $out != "$expected" ]]; then
    echo "FAIL $label: expected '$expected', got rc=$rc: $out"
    failures=$((failures + 1))
  fi
done <<'CASES'
default: the stand-in on its port||http://127.0.0.1:8787
another stand-in port|-DTESSARINE_STAND_IN_PORT=9911|http://127.0.0.1:9911
a real service|-DTESSARINE_SERVICE_SITE_URL=https://service.example|https://service.example
a trailing slash is dropped|-DTESSARINE_SERVICE_SITE_URL=https://service.example/|https://service.example
a site with a path is refused|-DTESSARINE_SERVICE_SITE_URL=https://service.example/app|refused: must be a scheme and a host without a path
a site without a scheme is refused|-DTESSARINE_SERVICE_SITE_URL=service.example|refused: must be a scheme and a host without a path
CASES
((failures == 0)) && echo "service settings: all cases pass"
exit $((failures > 0))
