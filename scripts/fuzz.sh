#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan; a tree of its own) and runs them.
#
#   scripts/fuzz.sh TARGET [SECONDS]   runs fuzz/TARGET_fuzzer.cc for SECONDS (default 600) and
#                                      adds the inputs that reach new code to fuzz/corpus/TARGET
#   scripts/fuzz.sh --check [SECONDS]  runs every target for SECONDS (default 20), a few at a
#                                      time, leaving the corpora as they are; any crash, leak,
#                                      time-out or memory overrun fails, with its input printed
#
# A failing input is written to build/fuzz/artifacts/TARGET/; add it to fuzz/corpus/TARGET/ once
# the fault is mended, so that the CTest replay keeps trying it. Runs share the build tree: start
# one at a time.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${WVN_FUZZ_BUILD_DIR:-build/fuzz}
jobs=${WVN_JOBS:-$(nproc)}
parallel=${WVN_FUZZ_PARALLEL:-4}

usage() {
  echo "usage: $0 TARGET [SECONDS] | --check [SECONDS]" >&2
  exit 2
}

[ $# -ge 1 ] || usage

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DWVN_FUZZ=ON -DWVN_BUILD_TESTS=OFF \
  -DWVN_BUILD_BENCHMARKS=OFF >/dev/null
if [ "$1" = "--check" ]; then
  cmake --build "$build" -j "$jobs" --target wvn_fuzzers
else
  cmake --build "$build" -j "$jobs" --target "wvn_fuzz_$1"
fi

# Readable stacks in the reports: a symbolizer of clang's version, or any other one.
if [ -z "${ASAN_SYMBOLIZER_PATH:-}" ]; then
  for symbolizer in llvm-symbolizer-16 /usr/lib/llvm-16/bin/llvm-symbolizer llvm-symbolizer; do
    if command -v "$symbolizer" >/dev/null 2>&1; then
      export ASAN_SYMBOLIZER_PATH
      ASAN_SYMBOLIZER_PATH=$(command -v "$symbolizer")
      break
    fi
  done
fi

# Fails on a crash, a leak, a sanitizer report, an input that runs longer than 10 s, more than
# 2 GiB of memory in all or a single allocation of more than 256 MiB.
options=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1)

# run TARGET SECONDS FIRST_CORPUS: libFuzzer writes new inputs into FIRST_CORPUS and reads the
# seed corpus beside it.
run() {
  local target=$1 seconds=$2 new_inputs=$3
  local artifacts="$build/artifacts/$target"
  mkdir -p "$artifacts" "$new_inputs"
  "$build/fuzz/wvn_fuzz_$target" "${options[@]}" -max_total_time="$seconds" \
    -artifact_prefix="$artifacts/" "$new_inputs" "fuzz/corpus/$target"
}

if [ "$1" != "--check" ]; then
  target=$1
  seconds=${2:-600}
  [ -d "fuzz/corpus/$target" ] || { echo "No corpus fuzz/corpus/$target" >&2; exit 2; }
  new_inputs=$(mktemp -d)
  trap 'rm -rf "$new_inputs"' EXIT
  run "$target" "$seconds" "$new_inputs"
  # Only what adds coverage joins the corpus, so that it stays small.
  "$build/fuzz/wvn_fuzz_$target" -merge=1 "fuzz/corpus/$target" "$new_inputs"
  exit 0
fi

seconds=${2:-20}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
targets=()
for program in "$build"/fuzz/wvn_fuzz_*; do
  [ -x "$program" ] && targets+=("${program##*/wvn_fuzz_}")
done
[ ${#targets[@]} -gt 0 ] || { echo "No fuzz targets built" >&2; exit 1; }

check() {
  local target=$1
  if run "$target" "$seconds" "$logs/$target.inputs" >"$logs/$target.log" 2>&1; then
    local runs speed
    runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$')
    speed=$(grep -o 'average_exec_per_sec: *[0-9]*' "$logs/$target.log" | grep -o '[0-9]*$')
    echo "fuzz $target: ok, ${runs:-?} runs in $seconds s (${speed:-?}/s)"
    return 0
  fi
  echo "fuzz $target: FAILED"
  tail -n 60 "$logs/$target.log"
  for input in "$build/artifacts/$target"/*; do
    [ -f "$input" ] || continue
    echo "--- input $input:"
    od -A x -t x1z -v "$input" | head -n 64
  done
  return 1
}

rm -rf "$build/artifacts"
failed=0
running=0
for target in "${targets[@]}"; do
  check "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
