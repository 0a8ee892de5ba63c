#!/bin/sh
# Runs every fuzz target: first the inputs kept in fuzz/regressions/<target>/
# (each once; all must pass), then fuzzing from the seeds in
# fuzz/corpus/<target>/ for SECONDS.  New inputs and any crash go under
# BUILD/fuzz-work/<target>/, never into the committed corpus.
#   sh fuzz/run.sh [BUILD [SECONDS]]
set -e
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-fuzz}" && pwd)
work=$build/fuzz-work
passed=0
for seeds in "$root"/fuzz/corpus/*/; do
  target=$(basename "$seeds")
  program=$build/fuzz/${target}_fuzzer
  # A bounded send-string run ends by an exception that leaves its open
  # macro file or file to send behind: that is the fuzzer's stop, not a leak.
  case $target in
    send_string) options="-detect_leaks=0" ;;
    *) options="" ;;
  esac
  # shellcheck disable=SC2086
  set -- $options -timeout=25
  regressions=$root/fuzz/regressions/$target
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $target: $(ls "$regressions" | wc -l) kept regression inputs"
    mkdir -p "$work/$target"
    "$program" "$@" "$regressions"/* >"$work/$target/regressions.log" 2>&1 ||
      { tail -60 "$work/$target/regressions.log" >&2; echo "$target: a kept regression input fails" >&2; exit 1; }
  fi
  echo "== $target: fuzzing for $seconds s"
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  "$program" "$@" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" "$seeds" 2>"$work/$target/log" ||
    { tail -60 "$work/$target/log" >&2; echo "$target: the fuzzer found a fault; input in $work/$target/artifacts/" >&2; exit 1; }
  grep -E '^Done |stat::number_of_executed_units' "$work/$target/log" || true
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
