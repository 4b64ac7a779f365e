#!/bin/sh
# make deb / make deb-check. The package is built with dpkg-buildpackage from
# a copy of the source tree in build-deb/src (dpkg-buildpackage writes its
# results beside the source directory: build-deb/, never outside the tree).
# "check" also runs lintian (an error fails), looks at the declared
# dependencies, lets apt work out the install of ./quortela_*.deb without
# doing it, and runs the packaged door's --version from the unpacked files.
set -e
cd "$(dirname "$0")/.."
what=${1:-build}
out=build-deb

# Only a system without dpkg at all cannot build the package; on Debian
# scripts/deps.sh has installed every tool used here.
if ! command -v dpkg-buildpackage >/dev/null; then
  echo "deb: SKIPPED: dpkg-buildpackage is not on this system (not Debian?): no package built or checked"
  exit 0
fi

rm -rf "$out"
mkdir -p "$out/src"
# The trees' builds and the browser tests' npm install may run beside this.
tar --warning=no-file-changed --exclude=./.git --exclude='./build' --exclude='./build-*' \
  --exclude='./tests/browser/node_modules*' -cf - . | tar -C "$out/src" -xf -
version=$(cd "$out/src" && dpkg-parsechangelog -S Version)
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=${JOBS:-2}" dpkg-buildpackage -b -us -uc \
   >../dpkg-buildpackage.log 2>&1) || {
  echo "deb: dpkg-buildpackage failed (log: $out/dpkg-buildpackage.log)"
  tail -40 "$out/dpkg-buildpackage.log"
  exit 1
}
deb=$(ls "$out"/quortela_"$version"_*.deb)
echo "deb: $deb"
[ "$what" = check ] || exit 0

# Its warnings and notes are shown; an error fails. (Its remark on running
# as root is left out: CI may well be root.)
rc=0
lintian --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || rc=$?
grep -v '^running with root privileges' "$out/lintian.log" || true
[ $rc = 0 ] || { echo "deb: lintian finds errors (status $rc)"; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
echo "deb: Depends: $depends"
case $depends in
  *libc6*libstdc++6*|*libstdc++6*libc6*) ;;
  *) echo "deb: the package does not declare libc6 and libstdc++6"; exit 1 ;;
esac

apt-get install -s "./$deb" >"$out/apt-simulate.log" 2>&1 || {
  echo "deb: apt cannot install ./$deb:"
  cat "$out/apt-simulate.log"
  exit 1
}

dpkg-deb -x "$deb" "$out/root"
said=$("$out/root/usr/bin/quortela" --version)
[ "$said" = "QuOrTeLa v$version" ] || {
  echo "deb: the packaged door says \"$said\", the package is version $version"
  exit 1
}
for f in usr/share/man/man1/quortela.1.gz usr/share/man/man5/quortela-dropfiles.5.gz \
         usr/share/doc/quortela/examples/QUORTELA.CFG usr/share/doc/quortela/README.md.gz \
         usr/share/doc/quortela/copyright usr/lib/quortela/quortela-web \
         usr/share/doc/quortela/examples/quortela-web.service; do
  [ -f "$out/root/$f" ] || { echo "deb: $f is not in the package"; exit 1; }
done
# The packaged door finds and runs quortela-web in /usr/lib/quortela (its
# --help needs no configuration), and needs none of its libraries itself.
"$out/root/usr/bin/quortela" web --help | grep -q "Usage: quortela web" || {
  echo "deb: the packaged door does not run quortela-web"; exit 1; }
if readelf -d "$out/root/usr/bin/quortela" | grep -E 'NEEDED.*(libssl|libcrypto|libvterm|libboost)'; then
  echo "deb: the packaged door links a library of quortela web's"; exit 1
fi
# The sample drop files as they are in the source, and the door takes each.
for f in DOOR32.SYS DOOR.SYS DORINFO1.DEF CHAIN.TXT; do
  cmp -s "$out/root/usr/share/doc/quortela/examples/$f" "doc/dropfiles/$f" || {
    echo "deb: the sample drop file $f is not in the package as in doc/dropfiles"; exit 1; }
  (cd "$out/root/usr/share/doc/quortela/examples" && QUORTELA_TMPDIR="$PWD" ../../../../bin/quortela \
     check -P"$f" >"../../../../../../check-$f.log" 2>&1) || {
    echo "deb: the packaged door does not take the sample $f:"; cat "$out/check-$f.log"; exit 1; }
done
echo "deb: no lintian errors, apt can install it, the packaged door runs: $said"
