#!/bin/sh
# Builds the fuzz targets as libFuzzer binaries (clang, AddressSanitizer and
# UBSan) in build-fuzz and runs each for a bounded time on a scratch copy of
# its kept corpus, which the run extends. Prints per target the executions
# run and the findings; exits non-zero when any target found something.
#
#   FUZZ_SECONDS   seconds per target (default 70; seven targets stay under 10 minutes)
#   FUZZ_TARGETS   targets to run (default: all)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
seconds=${FUZZ_SECONDS:-70}
jobs=${JOBS:-$(nproc)}
targets=${FUZZ_TARGETS:-"config_loader option_codec key_decoder hostile_pager plan_parser log_reader claims_reader"}

# Longest input worth trying per target: a stored record, an image and its
# ESID bank, a burst of terminal input, a whole conversation with the pager,
# a plan or a log of some dozen lines.
max_len() {
  case "$1" in
    config_loader) echo 512 ;;
    option_codec) echo 160 ;;
    key_decoder) echo 512 ;;
    *) echo 4096 ;;
  esac
}

# A build directory configured with another compiler cannot be switched to clang.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKPAP_FUZZ=ON >/dev/null

present=""
for t in $targets; do
  [ -f "$root/tests/fuzz/$t.cpp" ] && present="$present $t"
done
[ -n "$present" ] || { echo "no fuzz targets"; exit 1; }
build_targets=""
for t in $present; do build_targets="$build_targets fuzz_$t"; done
echo "Building$build_targets in $build"
# shellcheck disable=SC2086
if ! cmake --build "$build" -j "$jobs" --target $build_targets >"$build/fuzz-build.log" 2>&1; then
  tail -n 30 "$build/fuzz-build.log"
  exit 1
fi

work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work"
failed=0
summary=""
for t in $present; do
  corpus="$work/$t/corpus"
  findings="$work/$t/findings"
  mkdir -p "$corpus" "$findings"
  [ -d "$root/tests/fuzz/corpus/$t" ] && cp "$root/tests/fuzz/corpus/$t"/* "$corpus"/ 2>/dev/null || true
  kept=$(ls "$corpus" | wc -l)
  echo "== $t: ${seconds}s from $kept kept inputs"
  set +e
  (cd "$work/$t" && "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" \
    >"$work/$t/log" 2>&1)
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t/log" | tail -n 1)
  found=$(ls "$findings" | wc -l)
  grown=$(( $(ls "$corpus" | wc -l) - kept ))
  line="$t: ${runs:-?} executions, $found findings, $grown new corpus inputs"
  if [ "$rc" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    line="$line (exit $rc)"
    grep -E 'fuzz invariant broken|ERROR: |runtime error|SUMMARY' "$work/$t/log" | head -n 5
    for f in "$findings"/*; do [ -e "$f" ] && echo "  finding: $f"; done
    echo "  log: $work/$t/log"
  fi
  echo "$line"
  summary="$summary$line
"
done

echo
echo "Fuzzing summary (scratch corpora in $work/*/corpus):"
printf '%s' "$summary"
exit "$failed"
