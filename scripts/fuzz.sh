#!/bin/sh
# Runs every fuzz target in build dir $1 for $2 seconds over its seed corpus
# (fuzz/corpus/<target>/, copied to a work dir so the seeds stay as they
# are), with fuzz/<target>.dict when there is one; any crash, leak,
# time-out, undefined behaviour or broken invariant makes this fail. The
# input that did it is kept in the build dir as <target>-crash-... (or
# -timeout-, -leak-, -oom-). Quiet but for a failing target's log; the last
# line sums up ("13 targets, 812345 executions, 0 crashes").
set -e
dir=$1; secs=$2
# Undefined behaviour stops the run like a crash, so it fails too.
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export UBSAN_OPTIONS
targets=0; executions=0; crashes=0
for t in "$dir"/*_fuzz; do
  [ -f "$t" ] && [ -x "$t" ] || continue   # not the corpus-* work dirs
  name=$(basename "$t")
  corpus=fuzz/corpus/$name
  work=$dir/corpus-$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
  targets=$((targets + 1))
  failed=0
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/$name-" $dict "$work" >"$dir/$name.log" 2>&1 || failed=1
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name.log" | tail -1)
  executions=$((executions + ${runs:-0}))
  if [ $failed = 1 ]; then
    crashes=$((crashes + 1))
    echo "fuzz: $name FAILED (log: $dir/$name.log)"
    tail -40 "$dir/$name.log"
  fi
done
echo "$targets targets, $executions executions, $crashes crashes"
[ $crashes = 0 ]
