#!/usr/bin/env bash
# Builds the benchmarks (release build in build-bench) and runs each of them.
# Usage: tools/bench.sh [name-filter]   e.g. tools/bench.sh frame
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/tools/setup.sh" "$here/build-bench" -DTESK_BUILD_BENCH=ON -DTESK_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
export QT_QPA_PLATFORM=offscreen
for b in $(find "$here/build-bench/bench" -type f -name 'bench_*' -perm -u+x | sort); do
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
