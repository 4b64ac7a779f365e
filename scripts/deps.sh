#!/bin/sh
# Checks the Debian packages the build needs; as root it installs the missing
# ones with apt-get, otherwise it names them and stops.
set -e
need="cmake ninja-build g++ make pkg-config libgtest-dev libbenchmark-dev libvterm-dev libboost-dev libssl-dev nlohmann-json3-dev chromium nodejs clang libclang-rt-14-dev strace man-db dpkg-dev debhelper lintian"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # Several builds on one machine may get here at once: take turns.
  exec 9>/tmp/quortela-apt.lock
  flock 9 2>/dev/null || true
  apt-get -o DPkg::Lock::Timeout=300 update -qq || true
  apt-get -o DPkg::Lock::Timeout=300 install -y -qq $missing
else
  echo "Missing Debian packages:$missing"
  echo "Install them with: sudo apt-get install$missing"
  exit 1
fi
