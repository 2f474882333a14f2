#!/usr/bin/env bash
# Runs the fuzz targets of build/linux32-fuzz (preset linux32-fuzz), all in
# parallel. For each target:
#   regression  every input of its committed corpus fuzz/corpus/TARGET, once;
#   fuzzing     libFuzzer for SECONDS seconds from that corpus (new inputs go
#               to build/fuzz/work/TARGET, never into the committed corpus),
#               with fuzz/TARGET.dict when there is one.
# A crash, a sanitizer report, a leak or an input slower than the timeout is
# a finding: libFuzzer writes it to build/fuzz/findings/TARGET-* and exits
# non-zero. Prints each target's executions and findings, then
# "[  PASSED  ] N tests." / "[  FAILED  ] N tests," lines (one test per
# target and stage), and exits 1 when there was a finding.
#
# Usage: scripts/run-fuzz.sh SECONDS [TARGET...]   (default: every *_fuzz target)
# Environment: WF_FUZZ_TIMEOUT (seconds one input may take, default 30),
# WF_FUZZ_JOBS (parallel processes per target, default 1), WF_FUZZ_OUT (the
# folder of the work corpora, logs and findings, default build/fuzz),
# WF_FUZZ_BIN (the folder of the targets, default build/linux32-fuzz).
set -uo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
SECONDS_EACH="${1:?usage: scripts/run-fuzz.sh SECONDS [TARGET...]}"
shift
BIN="${WF_FUZZ_BIN:-$ROOT/build/linux32-fuzz}"
OUT="${WF_FUZZ_OUT:-$ROOT/build/fuzz}"
TIMEOUT="${WF_FUZZ_TIMEOUT:-30}"
JOBS_EACH="${WF_FUZZ_JOBS:-1}"
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do TARGETS+=("$(basename "$source" .cpp)"); done
fi

# Huge requests are refusals, not the end of the run; sanitizer reports stop it.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:malloc_limit_mb=3000"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

rm -rf "$OUT/work" "$OUT/logs" "$OUT/findings" "$OUT/run"
mkdir -p "$OUT/work" "$OUT/logs" "$OUT/findings" "$OUT/run"

run_target() {
  local target="$1" program="$BIN/$1" corpus="$ROOT/fuzz/corpus/$1" log="$OUT/logs/$1"
  local dict=() inputs=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=$ROOT/fuzz/$target.dict")
  mkdir -p "$OUT/work/$target"
  if [ -d "$corpus" ]; then
    while IFS= read -r -d '' f; do inputs+=("$f"); done < <(find "$corpus" -type f -print0 | sort -z)
  fi
  if [ ${#inputs[@]} -gt 0 ]; then
    "$program" -timeout="$TIMEOUT" -close_fd_mask=3 -artifact_prefix="$OUT/findings/$target-" \
      "${inputs[@]}" >"$log.regression" 2>&1
    echo $? >"$log.regression.rc"
  else
    echo "no corpus" >"$log.regression"
    echo 0 >"$log.regression.rc"
  fi
  local parallel=()
  # Parallel workers write their logs to the current folder: each target
  # runs in a folder of its own, and the logs are kept beside its own.
  [ "$JOBS_EACH" -gt 1 ] && parallel=("-jobs=$JOBS_EACH" "-workers=$JOBS_EACH")
  mkdir -p "$OUT/run/$target"
  (cd "$OUT/run/$target" &&
   "$program" -max_total_time="$SECONDS_EACH" -timeout="$TIMEOUT" -close_fd_mask=3 -print_final_stats=1 \
     "${parallel[@]}" -artifact_prefix="$OUT/findings/$target-" "${dict[@]}" \
     "$OUT/work/$target" "$corpus" >"$log.fuzz" 2>&1)
  echo $? >"$log.fuzz.rc"
  for worker in "$OUT/run/$target"/fuzz-*.log; do
    [ -f "$worker" ] && mv "$worker" "$log.worker-$(basename "$worker")"
  done
}

for target in "${TARGETS[@]}"; do
  if [ ! -x "$BIN/$target" ]; then
    echo "run-fuzz: $BIN/$target is not built"
    echo 1 >"$OUT/logs/$target.fuzz.rc"
    continue
  fi
  run_target "$target" &
done
wait

passed=0
failed=0
failures=()
total_runs=0
for target in "${TARGETS[@]}"; do
  for stage in regression fuzz; do
    rc="$(cat "$OUT/logs/$target.$stage.rc" 2>/dev/null || echo 1)"
    if [ "$rc" -eq 0 ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      failures+=("$target.$stage")
    fi
  done
  inputs="$(grep -c '^Running: ' "$OUT/logs/$target.regression" 2>/dev/null || true)"
  # With -jobs the counts are in the workers' logs (fuzz-N.log in the current folder).
  runs="$(cat "$OUT/logs/$target.fuzz" "$OUT/logs/$target".worker-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' | awk '{s+=$1} END {print s+0}')"
  total_runs=$((total_runs + runs))
  # A slow unit (over 10 s, written for a look) is no finding.
  findings="$(ls "$OUT/findings/$target-"* 2>/dev/null | grep -vc -- '-slow-unit-' || true)"
  slow="$(ls "$OUT/findings/$target-"* 2>/dev/null | grep -c -- '-slow-unit-' || true)"
  printf 'run-fuzz: %-20s corpus %5s inputs, %9s executions in %s s, %s finding(s), %s slow input(s)\n' \
    "$target" "${inputs:-0}" "$runs" "$SECONDS_EACH" "$findings" "$slow"
done
echo "run-fuzz: $total_runs executions in all; findings, if any, in $OUT/findings"
for f in "${failures[@]}"; do
  echo "[  FAILED  ] $f (log: $OUT/logs/$f)"
  grep -E 'ERROR: |SUMMARY: |runtime error|Test unit written' "$OUT/logs/$f" | head -n 8
done
echo "[  PASSED  ] $passed tests."
[ "$failed" -gt 0 ] && echo "[  FAILED  ] $failed tests, listed above"
[ "$failed" -eq 0 ]
