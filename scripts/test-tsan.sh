#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (benchmarks left out) and runs the whole test suite under
# it. Every report, of a test program or of a program that a test starts, fails the run and is
# printed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WVN_TSAN_BUILD_DIR:-build/tsan}
jobs=${WVN_JOBS:-$(nproc)}

# Line tables (-g1) are all that the reports need, and they build faster than full debug
# information.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DWVN_TSAN=ON \
  -DWVN_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs"

reports="$build/tsan-reports"
rm -rf "$reports"
mkdir -p "$reports"
# Reports go to files, one per process, so that none is lost in a child's standard error.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:log_path=$PWD/$reports/report}

status=0
ctest --test-dir "$build" -j "$jobs" -LE bench --output-on-failure --no-tests=error || status=1
# A warning (a data race, a lock-order inversion, a signal-unsafe call) halts its process, but a
# program that a test starts may end unnoticed, so the files are searched. An error (an
# impossible allocation) is left to the test: a death test provokes one on purpose.
races=$(grep -l "WARNING: ThreadSanitizer" "$reports"/report* 2>/dev/null || true)
if [ -n "$races" ]; then
  echo "ThreadSanitizer reports:"
  for report in $races; do
    echo "--- $report"
    cat "$report"
  done
  status=1
fi
exit "$status"
