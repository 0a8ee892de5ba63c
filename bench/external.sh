#!/bin/sh
# The end-to-end throughput again, timed by a harness that is not ours:
# hyperfine runs each terminal in a pseudo-terminal of util-linux's `script`
# (80 x 25, its output thrown away), with `cat FILE` as the program inside;
# KOMBU, tmux and GNU screen end when it ends.  The bare pty is `cat FILE`
# alone in the same.  Prints, for every stream, each terminal's median wall
# time with its spread (lowest - highest of the runs) and KOMBU's ratios.
#
#   sh bench/external.sh [BUILD-DIR]     (default build-bench)
#   KOMBU_BENCH_MB=10                    size of each stream (default 10)
#   KOMBU_BENCH_EXTERNAL_RUNS=9          runs of each command (default 9)
set -eu

build=${1:-build-bench}
kombu=$(cd "$build" && pwd)/kombu
mixer=$(cd "$build" && pwd)/bench/make_mixed_file
megabytes=${KOMBU_BENCH_MB:-10}
runs=${KOMBU_BENCH_EXTERNAL_RUNS:-9}
kinds=${KOMBU_BENCH_STREAMS:-plain japanese editor}

for tool in hyperfine script tmux screen; do
  command -v $tool >/dev/null 2>&1 || { echo "external: $tool is not installed (scripts/setup.sh bench)" >&2; exit 1; }
done
[ -x "$kombu" ] && [ -x "$mixer" ] || { echo "external: build $build first (make bench)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kombu-external.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -m 700 "$work/screens" "$work/config"
export XDG_CONFIG_HOME="$work/config" SCREENDIR="$work/screens" TERM=xterm-256color
printf 'set -g status off\nset -g default-size 80x25\n' >"$work/tmux.conf"

# in_pty COMMAND: COMMAND in a pty of its own, 80 x 25.
in_pty() { echo "script -qec \"stty rows 25 cols 80; $1\" /dev/null >/dev/null"; }

echo "External harness: hyperfine, $runs runs of each, $megabytes MB streams, each terminal in"
echo "a pty of script(1) with cat as its program; wall time, median (lowest - highest)."
printf '%-9s %-18s %-18s %-18s %-18s %9s %9s %9s\n' stream kombu tmux screen bare "K/tmux" "K/screen" "bare/K"
for kind in $kinds; do
  file=$work/$kind.txt
  "$mixer" "$file" "$megabytes" "$kind" >/dev/null
  hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/$kind.json" \
    -n kombu "$(in_pty "$kombu -- cat $file")" \
    -n tmux "$(in_pty "tmux -L kombu-external-$$ -f $work/tmux.conf new-session cat $file")" \
    -n screen "$(in_pty "screen -U -c /dev/null cat $file")" \
    -n bare "$(in_pty "cat $file")" >/dev/null
  python3 - "$work/$kind.json" "$kind" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
def cell(name):
    r = results[name]
    return "%.3f (%.3f-%.3f)" % (r["median"], r["min"], r["max"])
k, t, s, b = (results[n]["median"] for n in ("kombu", "tmux", "screen", "bare"))
print("%-9s %-18s %-18s %-18s %-18s %9.2f %9.2f %9.2f" %
      (sys.argv[2], cell("kombu"), cell("tmux"), cell("screen"), cell("bare"), k / t, k / s, b / k))
EOF
done
