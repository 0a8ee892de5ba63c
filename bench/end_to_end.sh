#!/bin/sh
# End to end: KOMBU against GNU screen and tmux (nested in the user's
# terminal as a user runs it), with a bare pty reader as the floor, each run
# by terminal_harness as the user's terminal.  Then latency, rest and, with
# the receive benchmark's results, one table of ratios against the goals.
#
#   sh bench/end_to_end.sh [BUILD-DIRECTORY]       (default build-bench)
#   KOMBU_BENCH_MB=20        megabytes of each host file (default 20)
#   KOMBU_BENCH_E2E_ROUNDS=5 rounds of each stream (default 5; medians shown)
#   KOMBU_BENCH_RESULTS=FILE the receive benchmark's results, to be summed up
#   KOMBU_BENCH_IDLE=10      seconds of rest measured (default 10)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
kombu=$build/kombu
mixer=$build/bench/make_mixed_file
harness=$build/bench/terminal_harness
megabytes=${KOMBU_BENCH_MB:-20}
rounds=${KOMBU_BENCH_E2E_ROUNDS:-5}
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

kinds="plain japanese editor mixed"
for kind in $kinds; do "$mixer" "$work/$kind.txt" "$megabytes" "$kind"; done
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

echo "End to end: $(wc -c <"$work/plain.txt") bytes of each stream into an 80 x 25 terminal played by the harness,"
echo "$rounds rounds, each terminal right after the other in an order that turns each round."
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
      echo "$kind $terminal $round $out" >>"$work/runs"
      case $out in *screen=ok*) ;; *) echo "end_to_end: $terminal on $kind: ${out:-no result}" >&2; cat "$work/last.err" >&2 ;; esac
    done
  done
  round=$((round + 1))
done

# Per stream: the median over the rounds of each terminal's wall time and of
# the round's own ratios.
awk -v rounds="$rounds" '
  function field(s, name,   i, n, kv) { n = split(s, kv, " "); for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2); return "" }
  function median(list,   n, v, i, j, t) { n = split(list, v, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
                                        return n == 0 ? 0 : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
  { kind = $1; term = $2; round = $3; line = $0
    w = field(line, "wall"); c = field(line, "cpu"); r = field(line, "rss_kb"); s = field(line, "screen")
    wall[kind, term, round] = w; walls[kind, term] = walls[kind, term] " " w; cpus[kind, term] = cpus[kind, term] " " c
    if (s != "ok") bad[kind, term]++
    if (term == "kombu" && r + 0 > rss) rss = r + 0
    kinds[kind] = 1; terms[term] = 1 }
  END {
    printf "%-9s %-7s %8s %8s %8s\n", "stream", "terminal", "wall s", "CPU s", "screen"
    split("plain japanese editor mixed", order, " ")
    split("kombu screen tmux bare", torder, " ")
    for (k = 1; k <= 4; k++) { kind = order[k]; if (!(kind in kinds)) continue
      for (t = 1; t <= 4; t++) { term = torder[t]; if (!((kind, term) in walls)) continue
        printf "%-9s %-7s %8.3f %8.3f %8s\n", kind, term, median(walls[kind, term]), median(cpus[kind, term]), (kind, term) in bad ? "DIFFERS" : "ok" } }
    printf "\nthe median of the ratios within each round: KOMBU wall / peer wall (goal <= 0.5 against screen), KOMBU throughput / bare pty (goal >= 0.5)\n"
    printf "%-9s %16s %16s %16s\n", "stream", "KOMBU/screen", "KOMBU/tmux", "of bare pty"
    for (k = 1; k <= 4; k++) { kind = order[k]; if (!(kind in kinds)) continue
      ls = ""; lt = ""; lb = ""; mins = 99; mint = 99; minb = 99
      for (round = 1; round <= rounds; round++) {
        kw = wall[kind, "kombu", round]; if (kw + 0 <= 0) continue
        if (wall[kind, "screen", round] + 0 > 0) { x = kw / wall[kind, "screen", round]; ls = ls " " x }
        if (wall[kind, "tmux", round] + 0 > 0) { x = kw / wall[kind, "tmux", round]; lt = lt " " x }
        if (wall[kind, "bare", round] + 0 > 0) { x = wall[kind, "bare", round] / kw; lb = lb " " x }
      }
      printf "%-9s %16s %16s %16s\n", kind, sprintf("%.2f", median(ls)), sprintf("%.2f", median(lt)), sprintf("%.2f", median(lb))
      printf "e2e_%s_vs_screen %.3f\ne2e_%s_vs_tmux %.3f\ne2e_%s_of_bare %.3f\n", kind, median(ls), kind, median(lt), kind, median(lb) >> "/dev/stderr"
    }
    printf "e2e_rss_kb %d\n", rss >> "/dev/stderr"
    for (k = 1; k <= 4; k++) for (t = 1; t <= 4; t++) if ((order[k], torder[t]) in bad) printf "e2e_screens differ\n" >> "/dev/stderr"
  }' "$work/runs" 2>>"$results"

echo
echo "Latency (median and 90th percentile of 40, ms): host -> screen after a quiet moment; key -> host;"
echo "echo: a typed key until the host's echo of it is on the screen"
printf '%-8s %16s %16s %16s\n' terminal "host -> screen" "key -> host" "echo"
for terminal in kombu $peers; do
  line=$(command_for "$terminal" @HOST@)
  out=$(eval "\"$harness\" latency --rounds 40 -- $line" 2>/dev/null) || true
  echo "$out" | awk -v t="$terminal" '
    function field(s, name,   i, n, kv) { n = split(s, kv, " "); for (i = 1; i <= n; i++) if (index(kv[i], name "=") == 1) return substr(kv[i], length(name) + 2); return "-" }
    { printf "%-8s %16s %16s %16s\n", t, field($0, "screen_median_ms") " (" field($0, "screen_p90_ms") ")",
             field($0, "key_median_ms") " (" field($0, "key_p90_ms") ")", field($0, "echo_median_ms") " (" field($0, "echo_p90_ms") ")"
      if (t == "kombu") printf "latency_screen_ms %s\nlatency_key_ms %s\nlatency_echo_ms %s\n", field($0, "screen_median_ms"), field($0, "key_median_ms"), field($0, "echo_median_ms") > "/dev/stderr" }' 2>>"$results"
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
awk '
  { v[$1] = $2 }
  function row(what, value, goal, met) { printf "  %-52s %10s   %-10s %s\n", what, value, goal, met ? "met" : "NOT MET" }
  function num(k) { return (k in v) ? v[k] + 0 : -1 }
  END {
    split("plain_text shift_jis dec_kanji editor_redraw fast_scroll", s, " ")
    for (i = 1; i <= 5; i++) if (("receive_" s[i] "_median") in v)
      row("receive " s[i] " / libvterm (median of rounds)", v["receive_" s[i] "_median"], ">= 2", num("receive_" s[i] "_median") >= 2 && v["receive_" s[i] "_screens"] == "same")
    split("plain japanese editor mixed", e, " ")
    for (i = 1; i <= 4; i++) if (("e2e_" e[i] "_vs_screen") in v)
      row("end to end " e[i] ": KOMBU wall / screen wall", sprintf("%.2f", v["e2e_" e[i] "_vs_screen"]), "<= 0.5", num("e2e_" e[i] "_vs_screen") <= 0.5)
    if ("e2e_plain_of_bare" in v) row("end to end ASCII: KOMBU throughput / bare pty", sprintf("%.2f", v["e2e_plain_of_bare"]), ">= 0.5", num("e2e_plain_of_bare") >= 0.5)
    if ("latency_screen_ms" in v) row("host -> screen, median ms", v["latency_screen_ms"], "<= 1", num("latency_screen_ms") <= 1 && num("latency_screen_ms") >= 0)
    if ("latency_echo_ms" in v) row("typed key -> host echo on screen, median ms", v["latency_echo_ms"], "<= 1", num("latency_echo_ms") <= 1 && num("latency_echo_ms") >= 0)
    if ("latency_key_ms" in v) row("key -> host, median ms", v["latency_key_ms"], "< 1", num("latency_key_ms") < 1 && num("latency_key_ms") >= 0)
    if ("idle_wakeups_per_s" in v) row("at rest: wake-ups per second", v["idle_wakeups_per_s"], "<= 1", num("idle_wakeups_per_s") <= 1 && num("idle_wakeups_per_s") >= 0)
    if ("idle_cpu_per_10s" in v) row("at rest: CPU seconds per 10 s", v["idle_cpu_per_10s"], "<= 0.005", num("idle_cpu_per_10s") <= 0.005 && num("idle_cpu_per_10s") >= 0)
    if ("e2e_rss_kb" in v) row("peak resident memory, MB", sprintf("%.2f", v["e2e_rss_kb"] / 1024), "< 8", num("e2e_rss_kb") > 0 && num("e2e_rss_kb") < 8192)
    if ("e2e_screens" in v) row("every final screen as the host left it", "no", "yes", 0)
  }' "$results"
