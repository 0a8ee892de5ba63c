#!/bin/sh
# End to end: KOMBU against GNU screen and tmux (nested in the user's
# terminal as a user runs it), with a bare pty reader as the floor, each run
# by terminal_harness as the user's terminal.  Then latency, rest and, with
# the receive benchmark's results, one table of ratios against the goals.
#
#   sh bench/end_to_end.sh [BUILD-DIRECTORY]       (default build-bench)
#   KOMBU_BENCH_MB="10 100"  megabytes of each host file (default 10 and 100)
#   KOMBU_BENCH_STREAMS="plain japanese editor"  the streams (mixed too if named)
#   KOMBU_BENCH_E2E_ROUNDS=9 rounds of each stream (default 9; medians shown)
#   KOMBU_BENCH_RESULTS=FILE the receive benchmark's results, to be summed up
#   KOMBU_BENCH_IDLE=10      seconds of rest measured (default 10)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
kombu=$build/kombu
mixer=$build/bench/make_mixed_file
harness=$build/bench/terminal_harness
sizes=${KOMBU_BENCH_MB:-10 100}
kinds=${KOMBU_BENCH_STREAMS:-plain japanese editor}
rounds=${KOMBU_BENCH_E2E_ROUNDS:-9}
idle_seconds=${KOMBU_BENCH_IDLE:-10}

for program in "$kombu" "$mixer" "$harness"; do
  [ -x "$program" ] || { echo "end_to_end: $program is missing; run make bench" >&2; exit 1; }
done
for tool in tmux screen; do
  command -v $tool >/dev/null 2>&1 || { echo "end_to_end: $tool is not installed (scripts/setup.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kombu-end-to-end.XXXXXX")
cleanup() { rm -rf "$work"; }
trap cleanup EXIT INT TERM
mkdir -m 700 "$work/screens" "$work/config"
export XDG_CONFIG_HOME="$work/config" SCREENDIR="$work/screens"
printf 'set -g status off\nset -g default-size 80x25\n' >"$work/tmux.conf"
results=${KOMBU_BENCH_RESULTS:-$work/results}
touch "$results"

peers="screen tmux"
terminals="kombu $peers bare"

n=0
# command TERMINAL HOST...: the terminal's command line with HOST as its program.
command_for() {
  terminal=$1; shift
  n=$((n + 1))
  case $terminal in
    kombu) echo "$kombu --scrollback 10000 -- $*" ;;  # the largest back scroll, in the memory figure
    screen) echo "screen -U -c /dev/null -S kombu-bench-$$-$n $*" ;;
    tmux) echo "tmux -u -f $work/tmux.conf -L kombu-bench-$$-$n new-session $*" ;;
    bare) echo "$*" ;;
  esac
}

# The host shows the file and stays, so every terminal is judged on its
# screen with the whole file on it (none ends with the host).
host_of() { echo "sh -c 'cat $1; exec sleep 3600'"; }

echo "End to end: $sizes MB of each stream into an 80 x 25 terminal played by the harness,"
echo "$rounds rounds, each terminal right after the other in an order that turns each round."
for megabytes in $sizes; do
  for kind in $kinds; do "$mixer" "$work/$kind.txt" "$megabytes" "$kind"; done
  round=1
  while [ "$round" -le "$rounds" ]; do
    order=$terminals
    turn=1
    while [ "$turn" -lt "$round" ]; do  # kombu first, then second, ...
      order=$(echo "$order" | awk '{ for (i = 2; i <= NF; i++) printf "%s ", $i; print $1 }')
      turn=$((turn + 1))
    done
    for kind in $kinds; do
      for terminal in $order; do
        host=$(host_of "$work/$kind.txt")
        line=$(command_for "$terminal" "$host")
        flag=""
        [ "$terminal" = bare ] && flag=--bare
        # shellcheck disable=SC2086
        out=$(eval "\"$harness\" throughput $flag -- $line" 2>"$work/last.err") || true
        echo "$megabytes-MB-$kind $terminal $round $out" >>"$work/runs"
        case $out in *screen=ok*) ;; *) echo "end_to_end: $terminal on $kind ($megabytes MB): ${out:-no result}" >&2; cat "$work/last.err" >&2 ;; esac
      done
    done
    round=$((round + 1))
  done
done

# Per stream: the median over the rounds of each terminal's wall and CPU
# time, and of the round's own ratios, with their spread (lowest - highest).
awk -v rounds="$rounds" -v kinds="$kinds" -v sizes="$sizes" '
  function field(s, name,   i, n, kv) { n = split(s, kv, " "); for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2); return "" }
  function sorted(list, v,   n, i, j, t) { n = split(list, v, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }; return n }
  function median(list,   n, v) { n = sorted(list, v); return n == 0 ? 0 : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
  function spread(list,   n, v) { n = sorted(list, v); return n == 0 ? "-" : sprintf("%.2f-%.2f", v[1], v[n]) }
  { kind = $1; term = $2; round = $3; line = $0
    w = field(line, "wall"); c = field(line, "cpu"); r = field(line, "rss_kb"); s = field(line, "screen")
    wall[kind, term, round] = w; cpu[kind, term, round] = c
    walls[kind, term] = walls[kind, term] " " w; cpus[kind, term] = cpus[kind, term] " " c
    if (s != "ok") bad[kind, term]++
    if (term == "kombu" && r + 0 > rss) rss = r + 0
    seen[kind] = 1 }
  END {
    nk = split(kinds, ko, " "); ns = split(sizes, so, " "); nt = split("kombu screen tmux bare", to, " ")
    printf "%-15s %-7s %8s %13s %8s %13s %8s\n", "stream", "terminal", "wall s", "spread", "CPU s", "spread", "screen"
    for (z = 1; z <= ns; z++) for (k = 1; k <= nk; k++) { kind = so[z] "-MB-" ko[k]; if (!(kind in seen)) continue
      for (t = 1; t <= nt; t++) { term = to[t]; if (!((kind, term) in walls)) continue
        printf "%-15s %-7s %8.3f %13s %8.3f %13s %8s\n", kind, term, median(walls[kind, term]), spread(walls[kind, term]),
               median(cpus[kind, term]), spread(cpus[kind, term]), (kind, term) in bad ? "DIFFERS" : "ok" } }
    printf "\nthe median of the ratios within each round (spread): KOMBU wall / peer wall (goal <= 0.5 against tmux),\n"
    printf "KOMBU throughput / bare pty (goal >= 0.5), KOMBU wall / its CPU (CPU of KOMBU, cat and sh)\n"
    printf "%-15s %20s %20s %20s %20s\n", "stream", "KOMBU/screen", "KOMBU/tmux", "of bare pty", "wall/CPU"
    for (z = 1; z <= ns; z++) for (k = 1; k <= nk; k++) { kind = so[z] "-MB-" ko[k]; if (!(kind in seen)) continue
      ls = ""; lt = ""; lb = ""; lc = ""
      for (round = 1; round <= rounds; round++) {
        kw = wall[kind, "kombu", round]; if (kw + 0 <= 0) continue
        if (wall[kind, "screen", round] + 0 > 0) ls = ls " " kw / wall[kind, "screen", round]
        if (wall[kind, "tmux", round] + 0 > 0) lt = lt " " kw / wall[kind, "tmux", round]
        if (wall[kind, "bare", round] + 0 > 0) lb = lb " " wall[kind, "bare", round] / kw
        if (cpu[kind, "kombu", round] + 0 > 0) lc = lc " " kw / cpu[kind, "kombu", round]
      }
      printf "%-15s %20s %20s %20s %20s\n", kind, sprintf("%.2f (%s)", median(ls), spread(ls)), sprintf("%.2f (%s)", median(lt), spread(lt)),
             sprintf("%.2f (%s)", median(lb), spread(lb)), sprintf("%.2f (%s)", median(lc), spread(lc))
      printf "e2e_%s_vs_screen %.3f\ne2e_%s_vs_tmux %.3f\ne2e_%s_of_bare %.3f\ne2e_%s_wall_per_cpu %.3f\n", kind, median(ls), kind, median(lt), kind, median(lb), kind, median(lc) >> "/dev/stderr"
    }
    printf "e2e_rss_kb %d\n", rss >> "/dev/stderr"
    for (kind in seen) for (t = 1; t <= nt; t++) if ((kind, to[t]) in bad) printf "e2e_screens differ\n" >> "/dev/stderr"
  }' "$work/runs" 2>>"$results"

echo
echo "Latency (median and 90th percentile of 40, ms): host -> screen after a quiet moment; the same"
echo "for a change 4 ms after the previous one (close); key -> host; echo: a typed key until the host's"
echo "echo of it is on the screen"
printf '%-8s %16s %16s %16s %16s\n' terminal "host -> screen" "close changes" "key -> host" "echo"
for terminal in kombu $peers; do
  line=$(command_for "$terminal" @HOST@)
  out=$(eval "\"$harness\" latency --rounds 40 -- $line" 2>/dev/null) || true
  echo "$out" | awk -v t="$terminal" '
    function field(s, name,   i, n, kv) { n = split(s, kv, " "); for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2); return "-" }
    function pair(name) { return field($0, name "_median_ms") " (" field($0, name "_p90_ms") ")" }
    { printf "%-8s %16s %16s %16s %16s\n", t, pair("screen"), pair("close"), pair("key"), pair("echo")
      if (t == "kombu") printf "latency_screen_ms %s\nlatency_close_ms %s\nlatency_key_ms %s\nlatency_echo_ms %s\n", field($0, "screen_median_ms"), field($0, "close_median_ms"), field($0, "key_median_ms"), field($0, "echo_median_ms") > "/dev/stderr" }' 2>>"$results"
done

echo
echo "Rest: a quiet shell host for $idle_seconds s after the start has settled (every thread and process of the terminal)"
printf '%-8s %14s %14s\n' terminal "wake-ups / s" "CPU s"
for terminal in kombu $peers; do
  line=$(command_for "$terminal" sh)
  out=$(eval "\"$harness\" idle --seconds $idle_seconds -- $line" 2>/dev/null) || true
  echo "$out" | awk -v t="$terminal" -v secs="$idle_seconds" '
    function field(s, name,   i, n, kv) { n = split(s, kv, " "); for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2); return "-" }
    { printf "%-8s %14s %14s\n", t, field($0, "wakeups_per_s"), field($0, "cpu_s")
      if (t == "kombu") printf "idle_wakeups_per_s %s\nidle_cpu_per_10s %.5f\n", field($0, "wakeups_per_s"), field($0, "cpu_s") * 10 / secs > "/dev/stderr" }' 2>>"$results"
done

# ---- One table against the goals ----
echo
echo "Goals (load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores):"
awk -v kinds="$kinds" -v sizes="$sizes" '
  { v[$1] = $2 }
  function row(what, value, goal, met) { printf "  %-52s %10s   %-10s %s\n", what, value, goal, met ? "met" : "NOT MET" }
  function num(k) { return (k in v) ? v[k] + 0 : -1 }
  END {
    split("plain_text shift_jis dec_kanji editor_redraw fast_scroll", s, " ")
    split("16 256 4096", c, " ")
    for (j = 1; j <= 3; j++) for (i = 1; i <= 5; i++) { k = "receive_" s[i] "_" c[j]; if ((k "_median") in v)
      row("receive " s[i] " / libvterm, " c[j] "-byte chunks", v[k "_median"], ">= 2", num(k "_median") >= 2 && v[k "_screens"] == "same") }
    nk = split(kinds, e, " "); ns = split(sizes, z, " ")
    for (m = 1; m <= ns; m++) for (i = 1; i <= nk; i++) { k = "e2e_" z[m] "-MB-" e[i]; if (!((k "_vs_tmux") in v)) continue
      row("end to end " z[m] " MB " e[i] ": KOMBU wall / tmux wall", sprintf("%.2f", v[k "_vs_tmux"]), "<= 0.5", num(k "_vs_tmux") <= 0.5)
      row("end to end " z[m] " MB " e[i] ": KOMBU of bare pty", sprintf("%.2f", v[k "_of_bare"]), ">= 0.5", num(k "_of_bare") >= 0.5) }
    if ("latency_screen_ms" in v) row("host -> screen, median ms", v["latency_screen_ms"], "<= 1", num("latency_screen_ms") <= 1 && num("latency_screen_ms") >= 0)
    if ("latency_close_ms" in v) row("host -> screen 4 ms after a change, median ms", v["latency_close_ms"], "<= 1", num("latency_close_ms") <= 1 && num("latency_close_ms") >= 0)
    if ("latency_echo_ms" in v) row("typed key -> host echo on screen, median ms", v["latency_echo_ms"], "<= 1", num("latency_echo_ms") <= 1 && num("latency_echo_ms") >= 0)
    if ("latency_key_ms" in v) row("key -> host, median ms", v["latency_key_ms"], "< 1", num("latency_key_ms") < 1 && num("latency_key_ms") >= 0)
    if ("idle_wakeups_per_s" in v) row("at rest: wake-ups per second", v["idle_wakeups_per_s"], "<= 1", num("idle_wakeups_per_s") <= 1 && num("idle_wakeups_per_s") >= 0)
    if ("idle_cpu_per_10s" in v) row("at rest: CPU seconds per 10 s", v["idle_cpu_per_10s"], "<= 0.005", num("idle_cpu_per_10s") <= 0.005 && num("idle_cpu_per_10s") >= 0)
    if ("e2e_rss_kb" in v) row("peak resident memory, MB", sprintf("%.2f", v["e2e_rss_kb"] / 1024), "< 8", num("e2e_rss_kb") > 0 && num("e2e_rss_kb") < 8192)
    if ("e2e_screens" in v) row("every final screen as the host left it", "no", "yes", 0)
  }' "$results"
