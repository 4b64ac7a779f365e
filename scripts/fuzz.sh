#!/bin/sh
# Runs every fuzz target in build dir $1 for $2 seconds over its seed corpus
# (fuzz/corpus/<target>/); any crash makes this fail.
set -e
dir=$1; secs=$2
status=0
for t in "$dir"/*_fuzz; do
  [ -x "$t" ] || continue
  name=$(basename "$t")
  corpus=fuzz/corpus/$name
  work=$dir/corpus-$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name for ${secs}s"
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=1024 -print_final_stats=0 "$work" >"$dir/$name.log" 2>&1 || { echo "fuzz: $name FAILED"; tail -40 "$dir/$name.log"; status=1; }
done
exit $status
