#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer (leak checking on) and
# UndefinedBehaviorSanitizer in build-asan and runs it. Any sanitizer report
# fails the test that caused it, and so the run.
#   tools/sanitize.sh [ctest arguments...]
# TESK_ASAN_EXCLUDE_LABELS (a CTest label regex) leaves labels out; empty keeps all.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="${TESK_ASAN_BUILD:-$here/build-asan}"
build_jobs=$(nproc)
jobs=$build_jobs
[ "$jobs" -gt 8 ] && jobs=8

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTESK_SANITIZE=address,undefined -DTESK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$build_jobs"

# Reports abort the process (non-zero exit); leak checking at exit; UBSan prints
# the stack. tools/lsan.supp names only leaks inside system libraries, tools/asan.supp only
# reports from inside them.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1:exitcode=23:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=$here/tools/asan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=24"
supp="$here/tools/lsan.supp"
[ -f "$supp" ] && export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

exclude=()
if [ -n "${TESK_ASAN_EXCLUDE_LABELS:-}" ]; then
  exclude=(-LE "$TESK_ASAN_EXCLUDE_LABELS")
fi
log="$build/sanitize-ctest.log"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 "${exclude[@]}" "$@" \
  2>&1 | tee "$log" || status=1
# A report that did not end its process (a child, a reporter in a helper) still fails the run.
if grep -Eq '^(==[0-9]+==ERROR: |SUMMARY: (Address|Leak|UndefinedBehavior)Sanitizer)|runtime error: ' "$log"; then
  echo "sanitize.sh: sanitizer reports in $log" >&2
  status=1
fi
exit "$status"
