#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan and UBSan) and runs every target for the
# given number of seconds, at most TESK_FUZZ_JOBS (default 6) at once; or, with --coverage,
# builds them for source-based coverage, replays the corpora and prints the line coverage of
# every file of the library; or, with --build, builds them and replays each target's seeds once
# (no fuzzing: what CI runs, so that the targets keep compiling and the seeds, reproducers of
# past findings among them, keep passing).
#   tools/fuzz.sh SECONDS [target...]
#   tools/fuzz.sh --coverage [target...]
#   tools/fuzz.sh --build [target...]
# The build folder is TESK_FUZZ_BUILD (default build-fuzz), the coverage build that folder with
# "-cov" added. Each target grows its own working corpus in <build>/corpus/<target> from the
# seeds in fuzz/corpus/<target>, with the dictionary fuzz/dict/<name>.dict that fits it;
# crashes go to <build>/crashes/<target>/, the output to <build>/logs/<target>.log. Exits
# non-zero when any target found a crash or a time-out (one input running 30 s: far beyond the
# milliseconds an input takes, so that a loaded machine does not raise false alarms). The
# coverage replay takes the seeds and, where they exist, the working corpora.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
coverage=0
build_only=0
case "${1:-}" in
  --coverage)
    coverage=1
    shift
    ;;
  --build)
    build_only=1
    shift
    ;;
  *)
    seconds=${1:?usage: tools/fuzz.sh SECONDS | --coverage | --build [target...]}
    shift
    ;;
esac
build=${TESK_FUZZ_BUILD:-$here/build-fuzz}
jobs=${TESK_FUZZ_JOBS:-6}

# What the fuzz build needs beyond the compiler's runtime: libFuzzer and the sanitizers
# (libclang-rt), llvm-profdata and llvm-cov for the coverage report (llvm).
packages=(cmake ninja-build pkg-config libpcre2-dev libssl-dev clang libclang-rt-14-dev)
if ((coverage)); then packages+=(llvm); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "fuzz: installing ${missing[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$here"/fuzz/fuzz_*.cpp; do
    targets+=("$(basename "$src" .cpp | sed 's/^fuzz_//')")
  done
fi

# The library files whose lines read what a server sends: each must reach 85%, every file 70%.
network_files=" commands.cpp crypto.cpp framing.cpp handle.cpp net_transport.cpp parsers.cpp records.cpp session.cpp text.cpp "

if ((coverage)); then
  cov="$build-cov"
  cmake -S "$here/fuzz" -B "$cov" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DTESK_FUZZ_COVERAGE=ON >/dev/null
  cmake --build "$cov" -j "$jobs" >/dev/null
  rm -rf "$cov/profiles"
  mkdir -p "$cov/profiles"
  objects=()
  for t in "${targets[@]}"; do
    dirs=()
    for d in "$here/fuzz/corpus/$t" "$build/corpus/$t"; do
      [ -d "$d" ] && dirs+=("$d")
    done
    [ ${#dirs[@]} -eq 0 ] && continue
    # -runs=0: every input of the corpora once, then stop.
    LLVM_PROFILE_FILE="$cov/profiles/$t-%p.profraw" "$cov/fuzz_$t" -runs=0 -max_len=1048576 \
      -timeout=30 -artifact_prefix="$cov/profiles/" "${dirs[@]}" >"$cov/profiles/$t.log" 2>&1 ||
      { echo "fuzz_$t: replaying its corpus failed, see $cov/profiles/$t.log" >&2; exit 1; }
    objects+=("$cov/fuzz_$t")
  done
  [ ${#objects[@]} -gt 0 ] || { echo "fuzz: no corpus to replay" >&2; exit 1; }
  llvm-profdata merge -sparse "$cov"/profiles/*.profraw -o "$cov/fuzz.profdata"
  args=("${objects[0]}")
  for o in "${objects[@]:1}"; do args+=(-object "$o"); done
  # Columns of the report: name, regions (3), functions (3), lines, missed lines, line cover.
  report=$(llvm-cov report "${args[@]}" -instr-profile "$cov/fuzz.profdata" "$here"/lib/src/*.cpp 2>/dev/null)
  printf '%-20s %8s %8s %8s\n' file lines missed cover
  below=()
  for src in "$here"/lib/src/*.cpp; do
    f=$(basename "$src")
    row=$(awk -v f="$f" '$1 == f { print $8, $9, $10 }' <<<"$report")
    if [ -z "$row" ]; then
      printf '%-20s %8s %8s %8s\n' "$f" - - "0.00%"
      below+=("$f")
      continue
    fi
    read -r lines missed cover <<<"$row"
    printf '%-20s %8s %8s %8s\n' "$f" "$lines" "$missed" "$cover"
    goal=70
    [[ "$network_files" == *" $f "* ]] && goal=85
    awk -v c="${cover%\%}" -v g="$goal" 'BEGIN { exit !(c < g) }' && below+=("$f")
  done
  awk '$1 == "TOTAL" { printf "%-20s %8s %8s %8s\n", "all", $8, $9, $10 }' <<<"$report"
  if ((${#below[@]})); then
    echo "below the goal (85% for the files that read network input, 70% for the others): ${below[*]}"
  fi
  exit 0
fi

cmake -S "$here/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

if ((build_only)); then
  # -runs=0: every seed once, then stop; a target without seeds runs the empty input.
  status=0
  for t in "${targets[@]}"; do
    seeds=()
    [ -d "$here/fuzz/corpus/$t" ] && seeds=("$here/fuzz/corpus/$t")
    mkdir -p "$build/logs"
    if ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" \
      "$build/fuzz_$t" -runs=0 -max_len=1048576 -timeout=30 -rss_limit_mb=2048 \
      -artifact_prefix="$build/logs/$t." "${seeds[@]}" \
      >"$build/logs/$t.seeds.log" 2>&1; then
      echo "fuzz_$t: built, seeds pass"
    else
      echo "fuzz_$t: FAILED on its seeds, see $build/logs/$t.seeds.log" >&2
      status=1
    fi
  done
  exit "$status"
fi

# Input size bounds: the stream readers, the sessions and the parsers get room for long bodies,
# the pattern compiler short texts.
max_len() {
  case "$1" in
    pattern) echo 4096 ;;
    status|b64) echo 8192 ;;
    *) echo 65536 ;;
  esac
}

# The dictionary of each target: its own where it reads no protocol text, else the protocol's.
dict_of() {
  case "$1" in
    config|b64|pattern|request) echo "$here/fuzz/dict/$1.dict" ;;
    *) echo "$here/fuzz/dict/protocol.dict" ;;
  esac
}

mkdir -p "$build/logs"
# Each run leaves its exit status in <build>/logs/<target>.rc: waiting on the pid of a job that
# has ended is unreliable once the job table has been listed (the throttle below lists it).
run_one() {
  local t=$1
  local work="$build/corpus/$t" crashes="$build/crashes/$t"
  mkdir -p "$work" "$crashes"
  local seeds=()
  [ -d "$here/fuzz/corpus/$t" ] && seeds=("$here/fuzz/corpus/$t")
  local rc=0
  ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1" UBSAN_OPTIONS="print_stacktrace=1" \
    "$build/fuzz_$t" "$work" "${seeds[@]}" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -dict="$(dict_of "$t")" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$crashes/" >"$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$t.rc"
}

for t in "${targets[@]}"; do
  rm -f "$build/logs/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 1; done
  run_one "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  rc=$(cat "$build/logs/$t.rc" 2>/dev/null || echo none)
  if [ "$rc" != 0 ]; then
    echo "fuzz_$t: FOUND A FAULT (status $rc), see $build/logs/$t.log and $build/crashes/$t/" >&2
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
