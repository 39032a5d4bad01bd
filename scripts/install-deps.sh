#!/usr/bin/env bash
# Brings every Debian and npm package that the build, the workstation and the
# test suites use. Safe to run again: it only installs what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

DEBIAN_PACKAGES=(
  build-essential cmake pkg-config git ca-certificates
  clang libclang-rt-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libsqlite3-dev sqlite3 libxlsxwriter-dev libbrotli-dev
  nlohmann-json3-dev libsimdjson-dev libboost1.81-dev
  libsecret-1-dev gnome-keyring gcr dbus dbus-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool webkit2gtk-driver
  chromium fonts-liberation fonts-noto-color-emoji
  poppler-utils python3 python3-openpyxl python3-xlsxwriter python3-dbus python3-gi
  xdg-utils desktop-file-utils
  nodejs npm
)

missing=()
for p in "${DEBIAN_PACKAGES[@]}"; do
  # Node may come from outside Debian on developer machines; a working node
  # and npm are as good as the Debian packages.
  if [[ $p == nodejs || $p == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
    continue
  fi
  dpkg-query -W -f '${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock changed since the last install.
stamp=node_modules/.tessarine-lock
if [[ ! -f $stamp ]] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
