#!/bin/sh
# Installs the browser tests' npm packages (tests/browser/package-lock.json,
# playwright-core: it drives Debian's chromium and downloads no browser) into
# tests/browser/node_modules with npm ci, unless that lock is installed
# already. Without npm, as root, it installs Debian's npm first.
set -e
cd "$(dirname "$0")/../tests/browser"
if ! command -v npm >/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    exec 9>/tmp/quortela-apt.lock
    flock 9 2>/dev/null || true
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -qq npm
    exec 9>&-
  else
    echo "npm is missing: install it with: sudo apt-get install npm"
    exit 1
  fi
fi
# Builds of several trees may get here at once: one installs, the others wait.
exec 8>node_modules.lock
flock 8 2>/dev/null || true
if cmp -s package-lock.json node_modules/.quortela-installed-lock 2>/dev/null; then
  exit 0
fi
npm ci --no-audit --no-fund --ignore-scripts --loglevel=error
cp package-lock.json node_modules/.quortela-installed-lock
