#!/bin/sh
# Builds the door and the benchmarks in BUILD (default build-bench), runs the
# in-process byte counts (Google Benchmark), then drives the built door and
# a plain relay over pseudo-terminals and prints one table of figures with
# each target marked met or not met, and last the browser's rows (the page
# in Debian's chromium beside quortela attach, bench/web_bench.js). A missed target does not fail the
# script; a build or a measurement that cannot be made does.
#
#   sh bench/run.sh [BUILD]
#   BENCH_KEYS=300 BENCH_PAIRS=1 BENCH_ROUNDS=5 BENCH_IDLE=62 BENCH_STARTS=5 BENCH_MANY=256 \
#   BENCH_PASTE_KB=1024 BENCH_FLOOD_KB=4096 BENCH_WEB_KEYS=200 BENCH_WEB_PAGES=5 sh bench/run.sh
set -eu

cd "$(dirname "$0")/.."
BUILD=${1:-build-bench}
KEYS=${BENCH_KEYS:-300}
PAIRS=${BENCH_PAIRS:-1}
ROUNDS=${BENCH_ROUNDS:-5}
IDLE=${BENCH_IDLE:-62}
STARTS=${BENCH_STARTS:-5}
MANY=${BENCH_MANY:-256}
PASTE_KB=${BENCH_PASTE_KB:-1024}
FLOOD_KB=${BENCH_FLOOD_KB:-4096}
JOBS=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DQUORTELA_BENCH=ON >/dev/null
BENCHES=""
for src in bench/*_bench.cpp; do
    BENCHES="$BENCHES $(basename "$src" .cpp)"
done
# shellcheck disable=SC2086
cmake --build "$BUILD" -j "$JOBS" --target quortela pty_driver door_rig quortela-web $BENCHES

OUT=$(mktemp -d /tmp/quortela_bench_out_XXXXXX)
trap 'rm -rf "$OUT"' EXIT INT TERM

echo "== in-process benchmarks"
for b in $BENCHES; do
    "$BUILD/$b" --benchmark_out="$OUT/$b.csv" --benchmark_out_format=csv
done

echo
echo "== over pseudo-terminals: the door beside plain relays (cat, tee), one run"
"$BUILD/pty_driver" --door="$BUILD/quortela" --keys="$KEYS" --pairs="$PAIRS" --rounds="$ROUNDS" --idle="$IDLE" \
    --starts="$STARTS" --many="$MANY" --paste-kb="$PASTE_KB" --flood-kb="$FLOOD_KB" \
    --bytes="$OUT/bytes_bench.csv"

echo
echo "== in the browser: Debian's chromium beside quortela attach, one run"
sh scripts/npm-deps.sh
QUORTELA_BINARY="$BUILD/quortela" DOOR_RIG="$BUILD/door_rig" node bench/web_bench.js
