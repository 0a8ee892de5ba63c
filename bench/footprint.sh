#!/bin/sh
# Footprint of a running KOMBU in an 80 x 25 tmux window: its peak resident
# memory (VmHWM) after it has shown a few megabytes of mixed host output, and
# the CPU it uses while the host is quiet for 10 seconds (all its threads).
#
#   sh bench/footprint.sh [BUILD-DIRECTORY]     (default build-bench)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
kombu=$build/kombu
mixer=$build/bench/make_mixed_file
idle_seconds=${KOMBU_BENCH_IDLE:-10}
target_kb=8192

for program in "$kombu" "$mixer"; do
  [ -x "$program" ] || { echo "footprint: $program is missing; run make bench" >&2; exit 1; }
done
command -v tmux >/dev/null 2>&1 || { echo "footprint: tmux is not installed (scripts/setup.sh bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kombu-footprint.XXXXXX")
tmux="tmux -u -f /dev/null -L kombu-footprint-$$"
cleanup() {
  $tmux kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$mixer" "$work/mixed.txt" 4
mkdir -m 700 "$work/config"

# The host shows the file, notes that it is done, then stays quiet.
host="cat $work/mixed.txt; touch $work/shown; exec sleep 3600"
$tmux new-session -d -x 80 -y 25 -s footprint \
  "LANG=C.UTF-8 XDG_CONFIG_HOME=$work/config exec $kombu -- sh -c '$host'"
$tmux set -g status off
pid=$($tmux display -p -t footprint '#{pane_pid}')

waited=0
while [ ! -e "$work/shown" ]; do
  sleep 0.2
  waited=$((waited + 1))
  [ $waited -lt 1500 ] || { echo "footprint: the host output was not shown in 300 s" >&2; exit 1; }
done
sleep 2  # what the pty still holds reaches the screen

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat"; }
before=$(cpu_ticks)
sleep "$idle_seconds"
after=$(cpu_ticks)

hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
threads=$(awk '/^Threads:/ { print $2 }' "/proc/$pid/status")

awk -v hwm="$hwm" -v rss="$rss" -v target="$target_kb" -v threads="$threads" \
    -v before="$before" -v after="$after" -v ticks="$ticks" -v seconds="$idle_seconds" 'BEGIN {
  printf "Footprint of a running KOMBU (%d threads) after 4 MB of host output:\n", threads
  printf "  peak resident memory (VmHWM) %6.2f MB, now %6.2f MB; target under %.0f MB: %s (ratio to target %.2f)\n",
         hwm / 1024, rss / 1024, target / 1024, hwm < target ? "met" : "NOT met", hwm / target
  cpu = (after - before) / ticks
  printf "  CPU while idle for %d s: %.2f s (%.2f%% of one core)\n", seconds, cpu, 100 * cpu / seconds
}'
