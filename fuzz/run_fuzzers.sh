#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build for a bounded time each.
#   run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]   (default: every fuzz_* of BUILD_DIR)
# FUZZ_JOBS targets run at once (default 1), each as FUZZ_WORKERS processes
# sharing one corpus (default 1). New inputs go to BUILD_DIR/fuzz-corpus/TARGET,
# crashes to BUILD_DIR/fuzz-artifacts/TARGET/, the logs to
# BUILD_DIR/fuzz-logs/TARGET.N.log. Exits 1 when any target found a fault; a
# found input belongs in fuzz/regressions/TARGET/.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
jobs=${FUZZ_JOBS:-1}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz_*; do [ -x "$binary" ] && targets+=("${binary##*/fuzz_}"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_fuzzers: no fuzz targets in $build" >&2
  exit 2
fi

run_one() {
  local target=$1
  local binary="$build/fuzz_$target" corpus="$build/fuzz-corpus/$target"
  local artifacts="$build/fuzz-artifacts/$target/" logs="$build/fuzz-logs"
  mkdir -p "$corpus" "$artifacts" "$logs"
  local seeds=()
  while IFS= read -r dir; do [ -n "$dir" ] && [ -d "$dir" ] && seeds+=("$dir"); done < "$build/fuzz/$target.seeds"
  local options=(-max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$artifacts")
  [ -f "$here/dictionaries/$target.dict" ] && options+=(-dict="$here/dictionaries/$target.dict")
  [ -n "${FUZZ_MAX_LEN:-}" ] && options+=(-max_len="$FUZZ_MAX_LEN")
  local workers=${FUZZ_WORKERS:-1} worker pids=() status=0
  for worker in $(seq 1 "$workers"); do
    "$binary" "${options[@]}" "$corpus" "${seeds[@]}" > "$logs/$target.$worker.log" 2>&1 &
    pids+=($!)
  done
  for worker in "${pids[@]}"; do wait "$worker" || status=1; done
  local executions=0 worker_executions
  for worker in $(seq 1 "$workers"); do
    worker_executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.$worker.log" | tail -1)
    executions=$((executions + ${worker_executions:-0}))
  done
  if [ $status -eq 0 ]; then
    echo "fuzz $target: $executions executions in $seconds s ($workers processes), no finding"
  else
    echo "fuzz $target: FAULT after $executions executions; see $logs/$target.*.log and $artifacts" >&2
  fi
  return $status
}

failed=0
pids=()
for target in "${targets[@]}"; do
  if [ ! -x "$build/fuzz_$target" ]; then
    echo "run_fuzzers: no target fuzz_$target in $build" >&2
    failed=1
    continue
  fi
  run_one "$target" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
