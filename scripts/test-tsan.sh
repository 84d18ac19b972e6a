#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (benchmarks left out) and runs the whole test suite under
# it. Every report, of a test program or of a program that a test starts, fails the run and is
# printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WVN_TSAN_BUILD_DIR:-build/tsan}
jobs=${WVN_JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DWVN_TSAN=ON -DWVN_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"

reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, one per process, so that none is lost in a child's standard error.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:log_path=$PWD/$reports/report}

status=0
ctest --test-dir "$build" -j "$jobs" -LE bench --output-on-failure --no-tests=error || status=1
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  for report in "$reports"/report*; do
    echo "--- $report"
    cat "$report"
  done
  status=1
fi
exit "$status"
