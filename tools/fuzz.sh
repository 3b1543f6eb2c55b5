#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan and UBSan) in build-fuzz and runs every
# target for the given number of seconds, at most TESK_FUZZ_JOBS (default 8) at once.
#   tools/fuzz.sh SECONDS [target...]
# Each target grows its own working corpus in build-fuzz/corpus/<target> from the seeds in
# fuzz/corpus/<target>; crashes go to build-fuzz/crashes/<target>/, the output to
# build-fuzz/logs/<target>.log. Exits non-zero when any target found a crash or a time-out
# (one input running 30 s: far beyond the milliseconds an input takes, so that a loaded
# machine does not raise false alarms).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:?usage: tools/fuzz.sh SECONDS [target...]}
shift
build="$here/build-fuzz"
jobs=${TESK_FUZZ_JOBS:-8}

cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$here"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp | sed 's/^fuzz_//')")
  done
fi

# Input size bounds: the stream readers and the parsers get room for long bodies, the
# pattern compiler short texts.
max_len() {
  case "$1" in
    pattern) echo 4096 ;;
    status|b64) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

mkdir -p "$build/logs"
run_one() {
  local t=$1
  local work="$build/corpus/$t" crashes="$build/crashes/$t"
  mkdir -p "$work" "$crashes"
  local seeds=()
  [ -d "$here/fuzz/corpus/$t" ] && seeds=("$here/fuzz/corpus/$t")
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$build/fuzz_$t" "$work" "${seeds[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
    >"$build/logs/$t.log" 2>&1
}

pids=()
names=()
status=0
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
  pids+=($!)
  names+=("$t")
done
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz_${names[$i]}: FOUND A FAULT, see $build/logs/${names[$i]}.log and $build/crashes/${names[$i]}/" >&2
    status=1
  fi
done

# Figures of every run: executions, speed, coverage and features reached.
printf '%-16s %12s %10s %8s %8s %8s\n' target runs exec/s cov ft corpus
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  [ -f "$log" ] || continue
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{print $2}' | tail -1 || true)
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | awk '{print $2}' | tail -1 || true)
  last=$(grep -E '#[0-9]+.*cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.*cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.*ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.*corp: \([0-9]*\).*/\1/p' <<<"$last")
  printf '%-16s %12s %10s %8s %8s %8s\n' "$t" "${runs:--}" "${speed:--}" "${cov:--}" "${ft:--}" "${corp:--}"
done
exit "$status"
