#!/bin/sh
# Runs every fuzz target in build dir $1 for $2 seconds over its seed corpus
# (fuzz/corpus/<target>/, copied to a work dir so the seeds stay as they
# are), with fuzz/<target>.dict when there is one; any crash, leak,
# time-out, undefined behaviour or broken invariant makes this fail. The
# input that did it is kept in the build dir as <target>-crash-... (or
# -timeout-, -leak-, -oom-). The targets run side by side, $JOBS at a time
# (default: the number of processors). Quiet but for a failing target's
# log; the last line sums up ("13 targets, 812345 executions, 0 crashes").
set -e
# Undefined behaviour stops the run like a crash, so it fails too.
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export UBSAN_OPTIONS

# One target: its log in $dir/<target>.log, $dir/<target>.passed when it
# ran to its time without a fault.
if [ "$1" = --one ]; then
  dir=$2; secs=$3; t=$4
  name=$(basename "$t")
  corpus=fuzz/corpus/$name
  work=$dir/corpus-$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  dict=""
  [ -f "fuzz/$name.dict" ] && dict="-dict=fuzz/$name.dict"
  "$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$dir/$name-" $dict "$work" >"$dir/$name.log" 2>&1 && : >"$dir/$name.passed"
  exit 0
fi

dir=$1; secs=$2
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

list=$dir/fuzz-targets.list
: >"$list"
for t in "$dir"/*_fuzz; do
  [ -f "$t" ] && [ -x "$t" ] || continue   # not the corpus-* work dirs
  echo "$t" >>"$list"
  rm -f "$t.passed"
done
xargs -P "$jobs" -I{} sh "$0" --one "$dir" "$secs" {} <"$list" || true

targets=0; executions=0; crashes=0
while read -r t; do
  name=$(basename "$t")
  targets=$((targets + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/$name.log" | tail -1)
  executions=$((executions + ${runs:-0}))
  if [ ! -f "$dir/$name.passed" ]; then
    crashes=$((crashes + 1))
    echo "fuzz: $name FAILED (log: $dir/$name.log)"
    tail -40 "$dir/$name.log" || true
  fi
done <"$list"
echo "$targets targets, $executions executions, $crashes crashes"
[ $crashes = 0 ]
