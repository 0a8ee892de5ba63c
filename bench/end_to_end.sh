#!/bin/sh
# End to end: a 20 MB mixed file (ASCII text, Japanese UTF-8, escape
# sequences) sent by `cat` through KOMBU's pty host and through GNU screen,
# each in an 80 x 25 tmux window, timed to completion.  CPU time is that of the
# terminal and everything it starts (cat included, the same for both), counted
# by perf when it may count, else by /usr/bin/time.  tmux's own CPU for each run
# is shown beside it.
#
#   sh bench/end_to_end.sh [BUILD-DIRECTORY]     (default build-bench)
#   KOMBU_BENCH_MB=5 sh bench/end_to_end.sh     a smaller file
#   KOMBU_BENCH_ROUNDS=5 ...                     more rounds (default 3; the median is shown)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
kombu=$build/kombu
mixer=$build/bench/make_mixed_file
megabytes=${KOMBU_BENCH_MB:-20}
limit=${KOMBU_BENCH_TIMEOUT:-900}
rounds=${KOMBU_BENCH_ROUNDS:-3}

for program in "$kombu" "$mixer"; do
  [ -x "$program" ] || { echo "end_to_end: $program is missing; run make bench" >&2; exit 1; }
done
for tool in tmux screen; do
  command -v $tool >/dev/null 2>&1 || { echo "end_to_end: $tool is not installed (scripts/setup.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kombu-end-to-end.XXXXXX")
tmux="tmux -u -f /dev/null -L kombu-bench-$$"
cleanup() {
  $tmux kill-server >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

file=$work/mixed.txt
"$mixer" "$file" "$megabytes"
mkdir -m 700 "$work/screens" "$work/config"

# perf counts every process and thread the terminal starts, also a screen
# server that its front end never waits for; /usr/bin/time only waited ones.
if perf stat -x, -e task-clock -o /dev/null -- true >/dev/null 2>&1; then
  counter=perf
elif [ -x /usr/bin/time ]; then
  counter=time
else
  echo "end_to_end: neither perf nor /usr/bin/time can count CPU time" >&2; exit 1
fi

$tmux new-session -d -x 80 -y 25 -s bench "sleep 86400"
$tmux set -g status off
$tmux set -g default-size 80x25
tmux_pid=$($tmux display -p -t bench '#{pid}')
ticks=$(getconf CLK_TCK)

cpu_seconds_of() {  # utime + stime of a live process, in seconds
  awk -v t="$ticks" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / t }' "/proc/$1/stat"
}

# run NAME COMMAND: COMMAND in a fresh 80 x 25 window; waits until it ends.
run() {
  name=$1; shift
  case $counter in
    perf) timed="perf stat -x, -e task-clock -o $work/$name.cpu --" ;;
    time) timed="/usr/bin/time -f %U,%S -o $work/$name.cpu" ;;
  esac
  cat >"$work/$name.sh" <<EOF
export LANG=C.UTF-8 XDG_CONFIG_HOME=$work/config SCREENDIR=$work/screens
start=\$(date +%s.%N)
$timed $*
status=\$?
end=\$(date +%s.%N)
echo "\$start \$end \$status" > $work/$name.wall
EOF
  tmux_before=$(cpu_seconds_of "$tmux_pid")
  rm -f "$work/$name.wall"
  $tmux new-window -d -t bench -n "$name" "sh $work/$name.sh"
  size=$($tmux display -p -t "bench:$name" '#{pane_width}x#{pane_height}' 2>/dev/null || echo gone)
  waited=0
  while [ ! -s "$work/$name.wall" ]; do
    sleep 0.2
    waited=$((waited + 1))
    if [ $waited -gt $((limit * 5)) ]; then echo "end_to_end: $name did not finish in $limit s" >&2; exit 1; fi
  done
  tmux_after=$(cpu_seconds_of "$tmux_pid")
  wall=$(awk '{ printf "%.2f", $2 - $1 }' "$work/$name.wall")
  exit_status=$(awk '{ print $3 }' "$work/$name.wall")
  case $counter in
    perf) cpu=$(awk -F, '$3 == "task-clock" { printf "%.2f", $1 / 1000 }' "$work/$name.cpu") ;;
    time) cpu=$(awk -F, 'NF == 2 { printf "%.2f", $1 + $2 }' "$work/$name.cpu") ;;
  esac
  tmux_cpu=$(awk -v a="$tmux_before" -v b="$tmux_after" 'BEGIN { printf "%.2f", b - a }')
  echo "$name $wall $cpu $tmux_cpu $exit_status $size" >>"$work/results"
}

echo "End to end: $(wc -c <"$file") bytes through each terminal in an 80 x 25 tmux window," \
     "median of $rounds rounds (CPU by $counter)"
round=1
while [ $round -le "$rounds" ]; do
  run kombu "$kombu -- cat $file"
  run screen "screen -U -c /dev/null -S kombu-bench-$$ cat $file"
  run screen_detached "screen -D -m -U -c /dev/null -S kombu-bench-d-$$ cat $file"
  round=$((round + 1))
done

# One line per terminal: the median wall, CPU and tmux CPU of its rounds.
for name in kombu screen screen_detached; do
  awk -v n="$name" '$1 == n' "$work/results" >"$work/$name.rounds"
  median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  wall=$(awk '{ print $2 }' "$work/$name.rounds" | median)
  cpu=$(awk '{ print $3 }' "$work/$name.rounds" | median)
  tmux_cpu=$(awk '{ print $4 }' "$work/$name.rounds" | median)
  status=$(awk '$5 != 0 { bad = $5 } END { print bad ? bad : 0 }' "$work/$name.rounds")
  size=$(awk 'END { print $6 }' "$work/$name.rounds")
  echo "$name $wall $cpu $tmux_cpu $status $size"
done >"$work/medians"

awk '
  { name[NR] = $1; wall[$1] = $2; cpu[$1] = $3; tmuxcpu[$1] = $4; status[$1] = $5; size[$1] = $6 }
  END {
    printf "%-16s %9s %9s %10s %7s %7s\n", "terminal", "wall s", "CPU s", "tmux CPU s", "exit", "window"
    for (i = 1; i <= NR; i++) { n = name[i]
      printf "%-16s %9.2f %9.2f %10.2f %7s %7s\n", n, wall[n], cpu[n], tmuxcpu[n], status[n], size[n] }
    printf "speed ratio KOMBU / screen (> 1: KOMBU faster):  wall %.2f   CPU %.2f   CPU with tmux %.2f\n",
           wall["screen"] / wall["kombu"], cpu["screen"] / cpu["kombu"],
           (cpu["screen"] + tmuxcpu["screen"]) / (cpu["kombu"] + tmuxcpu["kombu"])
    printf "against the detached screen (no display):        wall %.2f   CPU %.2f\n",
           wall["screen_detached"] / wall["kombu"], cpu["screen_detached"] / cpu["kombu"]
  }' "$work/medians"
