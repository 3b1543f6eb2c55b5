#!/usr/bin/env bash
# Builds the benchmarks (release build in build-bench) and runs them.
# Usage: tools/bench.sh [--list] [WHICH] [benchmark options...]
#   WHICH names an area (a folder of bench/: lib, frame), a benchmark (exchange, startup,
#   ...) or both (lib/parsers, frame/imagelistbox); without it every benchmark runs.
#   Options after WHICH go to the benchmark programs (Google Benchmark), e.g.
#   tools/bench.sh frame/imagelistbox --benchmark_filter=Sorted
#   --list prints the names and runs nothing.
#   TESK_BENCH_CALLGRIND=1 tools/bench.sh frame/startup counts instructions (valgrind)
#   instead of timing the starts.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$here/build-bench

list=false
if [ "${1:-}" = "--list" ]; then
  list=true
  shift
fi
which=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  which=$1
  shift
fi

"$here/tools/setup.sh" "$build" -DTESK_BUILD_BENCH=ON -DTESK_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
export QT_QPA_PLATFORM=offscreen

# Every benchmark program as "area/name path": bench/<area>/bench_[<area>_]<name>.
entries=()
while IFS= read -r b; do
  area=$(basename "$(dirname "$b")")
  name=$(basename "$b")
  name=${name#bench_}
  name=${name#"${area}"_}
  entries+=("$area/$name $b")
done < <(find "$build/bench" -mindepth 2 -maxdepth 2 -type f -name 'bench_*' -perm -u+x | sort)

selected=()
for e in "${entries[@]}"; do
  id=${e%% *}
  if [ -z "$which" ] || [ "$which" = "$id" ] || [ "$which" = "${id%%/*}" ] || [ "$which" = "${id#*/}" ]; then
    selected+=("$e")
  fi
done

if $list; then
  for e in "${selected[@]}"; do echo "${e%% *}"; done
  exit 0
fi
if [ ${#selected[@]} -eq 0 ]; then
  echo "bench: no benchmark is named \"$which\"; there are:" >&2
  for e in "${entries[@]}"; do echo "  ${e%% *}" >&2; done
  exit 2
fi
if [ -n "${TESK_BENCH_CALLGRIND:-}" ] && [ "${TESK_BENCH_CALLGRIND}" != 0 ] && ! command -v valgrind >/dev/null; then
  echo "bench: TESK_BENCH_CALLGRIND needs valgrind (apt-get install valgrind)" >&2
  exit 2
fi

for e in "${selected[@]}"; do
  echo "== ${e%% *}"
  "${e#* }" --benchmark_counters_tabular=true "$@"
done
