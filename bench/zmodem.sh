#!/bin/sh
# ZMODEM through KOMBU against lrzsz's sz -> rz joined directly, over the
# same kind of line: a local TCP connection and a socat pty pair (a serial
# cable without a rate of its own), in both directions.  KOMBU runs in a tmux
# window of its own.  Receiving, the host's sz starts KOMBU's rz, and the
# time is from the start of sz to the file standing whole in the download
# folder; sending, the host's rz asks, the file's name is typed on KOMBU's
# prompt, and the time is from the Enter to the file standing whole in the
# host's folder.  Both sides run with XON/XOFF off, as the direct run does:
# with it on KOMBU has ZMODEM escape every control, a quarter more bytes.
# Each round runs the direct case and KOMBU's one after the other, and the
# ratio is taken per round.  Goal: KOMBU at least 80 % of the direct rate.
#
# paced and paced_send are the cable cases over a serial line that has a
# rate: paced_line (built with the bench) relays between two pty pairs at
# 115200 bps, 8N1, 11 520 bytes a second each way, taking from a sender no
# more than a UART's FIFO ahead of the wire.  There the file's rate is also
# given as a fraction of the line's: goal for KOMBU at least 0.90.
#
#   sh bench/zmodem.sh [BUILD-DIRECTORY]         (default build-bench)
#   KOMBU_BENCH_ZMODEM_MB=20     megabytes of the file (default 20)
#   KOMBU_BENCH_ZMODEM_PACED_KB=256  kilobytes of the file over the paced
#                                line (default 256: 23 s a run)
#   KOMBU_BENCH_ZMODEM_ROUNDS=3  rounds of each (default 3; medians shown)
#   KOMBU_BENCH_ZMODEM_LINES="tcp cable tcp_send cable_send paced paced_send"
#                                the cases run
#   KOMBU_BENCH_RESULTS=FILE     the figures are added to it
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-bench}
case $build in /*) ;; *) build=$root/$build ;; esac
kombu=$build/kombu
megabytes=${KOMBU_BENCH_ZMODEM_MB:-20}
pacedKilobytes=${KOMBU_BENCH_ZMODEM_PACED_KB:-256}
rounds=${KOMBU_BENCH_ZMODEM_ROUNDS:-3}
lines=${KOMBU_BENCH_ZMODEM_LINES:-tcp cable tcp_send cable_send paced paced_send}
pacedLine=$build/bench/paced_line
lineBytesPerSecond=11520  # 115200 bps, 10 bits a byte at 8N1
[ -x "$kombu" ] || { echo "zmodem: $kombu is missing; run make bench" >&2; exit 1; }
case " $lines " in
*" paced"*) [ -x "$pacedLine" ] || { echo "zmodem: $pacedLine is missing; run make bench" >&2; exit 1; } ;;
esac
# The hosts end after their one connection; the cable is ended by its pid.
for tool in sz rz socat tmux python3 grep pgrep; do
  command -v $tool >/dev/null 2>&1 || { echo "zmodem: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kombu-zmodem.XXXXXX")
tmux="tmux -u -f /dev/null -L kombu-zmodem-$$"
# below PID: the processes below PID, each before its own.
below() { for child in $(pgrep -P "$1"); do echo "$child"; below "$child"; done; }
# A run cut short leaves nothing behind: the host's program, the line, KOMBU.
cleanup() {
  trap - EXIT
  $tmux kill-server 2>/dev/null || true
  # shellcheck disable=SC2046
  kill $(below $$) 2>/dev/null || true
  rm -rf "$work" 2>/dev/null || { sleep 0.5; rm -rf "$work"; }
}
trap cleanup EXIT
trap "exit 130" INT
trap "exit 143" TERM
mkdir -m 700 "$work/config" "$work/src" "$work/direct" "$work/kombu" "$work/host"
export XDG_CONFIG_HOME="$work/config"
# Each case sends src/file.bin: a link to the file of its size.
head -c $((megabytes * 1024 * 1024)) /dev/urandom >"$work/large.bin"
head -c $((pacedKilobytes * 1024)) /dev/urandom >"$work/paced.bin"
ln -f "$work/large.bin" "$work/src/file.bin"
size=$(wc -c <"$work/src/file.bin")
wholeWait=12000  # hundredths of a second
results=${KOMBU_BENCH_RESULTS:-$work/results}
touch "$results"

now() { date +%s.%N; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN { print a - b }'; }
# until_whole FILE: waits (at most two minutes, more on the paced line) for
# the file to stand whole.
until_whole() {
  i=0
  while [ "$({ wc -c <"$1"; } 2>/dev/null || echo 0)" != "$size" ] && [ $i -lt $wholeWait ]; do sleep 0.01; i=$((i + 1)); done
  cmp -s "$1" "$work/src/file.bin" || { echo "zmodem: $1 did not arrive whole" >&2; exit 1; }
}
# serve PORTFILE PROGRAM...: a TCP host of one connection, the program joined
# to it as its standard input and output (as a telnet-less host runs sz);
# the port it listens on is written to PORTFILE, and the time sz starts
# (once connected: KOMBU's own start is not counted) to PORTFILE.start.
cat >"$work/serve.py" <<'EOF_PY'
import os, socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(1)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(s.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
c, _ = s.accept()
s.close()
import time
with open(sys.argv[1] + ".start", "w") as f:
    f.write("%.6f" % time.time())
os.dup2(c.fileno(), 0)
os.dup2(c.fileno(), 1)
os.execvp(sys.argv[2], sys.argv[2:])
EOF_PY
# serve [FOLDER PROGRAM...]: as above, sz of the file by default.
serve() {
  rm -f "$work/port" "$work/port.start"
  if [ $# -eq 0 ]; then set -- "$work/src" sz -q file.bin; fi
  folder=$1
  shift
  (cd "$folder" && python3 "$work/serve.py" "$work/port" "$@" >/dev/null 2>&1 &)
  while [ ! -e "$work/port" ]; do sleep 0.02; done
  cat "$work/port"
}
# kombu_window ARGUMENTS: KOMBU in the bench's tmux window, in a UTF-8
# locale (its prompts are looked for on the screen).
kombu_window() {
  $tmux new-session -d -x 80 -y 25 "env -u LC_ALL -u LC_CTYPE LANG=C.UTF-8 $kombu $*"
}
# screen_shows TEXT: waits (at most a minute) for KOMBU's window to show it.
screen_shows() {
  i=0
  until $tmux capture-pane -p 2>/dev/null | grep -q "$1"; do
    [ $i -lt 3000 ] || { echo "zmodem: KOMBU's window never showed $1" >&2; exit 1; }
    sleep 0.02
    i=$((i + 1))
  done
}
# type_name_when_asked: waits (at most a minute) for KOMBU's prompt for the
# files the host's rz waits for, then types the file's name; the time of
# the Enter is the output.
type_name_when_asked() {
  screen_shows 'ホストが受信を待っています'
  $tmux send-keys -l "$work/src/file.bin"
  now
  $tmux send-keys Enter
}

direct_tcp() {
  rm -f "$work/direct/file.bin"
  p=$(serve)
  (cd "$work/direct" && socat TCP:127.0.0.1:$p EXEC:"rz -q",nofork)
  until_whole "$work/direct/file.bin"
  minus "$(now)" "$(cat "$work/port.start")"
}

kombu_tcp() {
  rm -f "$work/kombu/file.bin"
  p=$(serve)
  kombu_window --download-dir "$work/kombu" --flow none 127.0.0.1:$p
  until_whole "$work/kombu/file.bin"
  end=$(now)
  $tmux kill-server 2>/dev/null || true
  minus "$end" "$(cat "$work/port.start")"
}

# cable: a socat pty pair, or the paced line when $join is paced (it makes
# b last, and ends with the subshell that started it if that ends first).
cable() {
  rm -f "$work/a" "$work/b"
  if [ "$join" = paced ]; then
    "$pacedLine" 115200 "$work/a" "$work/b" 2>>"$work/paced.log" &
  else
    socat pty,raw,echo=0,link="$work/a" pty,raw,echo=0,link="$work/b" &
  fi
  cable_pid=$!
  i=0
  while [ ! -e "$work/a" ] || [ ! -e "$work/b" ]; do
    kill -0 $cable_pid 2>/dev/null && [ $i -lt 600 ] || { echo "zmodem: the $join line did not start" >&2; exit 1; }
    sleep 0.05
    i=$((i + 1))
  done
}

direct_cable() {
  rm -f "$work/direct/file.bin"
  cable
  start=$(now)
  (cd "$work/direct" && rz -q <"$work/a" >"$work/a") &
  (cd "$work/src" && sz -q file.bin <"$work/b" >"$work/b")
  until_whole "$work/direct/file.bin"
  end=$(now)
  kill $cable_pid 2>/dev/null || true
  wait 2>/dev/null || true
  minus "$end" "$start"
}

kombu_cable() {
  rm -f "$work/kombu/file.bin"
  cable
  kombu_window --download-dir "$work/kombu" --speed 115200 --flow none "$work/a"
  # The host starts once KOMBU has the line: on a loaded machine half a
  # second was not always enough, and the ZRQINIT went unheard.
  screen_shows PF1
  start=$(now)
  (cd "$work/src" && sz -q file.bin <"$work/b" >"$work/b")
  until_whole "$work/kombu/file.bin"
  end=$(now)
  $tmux kill-server 2>/dev/null || true
  kill $cable_pid 2>/dev/null || true
  wait 2>/dev/null || true
  minus "$end" "$start"
}

# Sending: the host's rz, and sz joined to it directly or KOMBU's sz.
direct_tcp_send() {
  rm -f "$work/host/file.bin"
  p=$(serve "$work/host" rz -q)
  start=$(now)
  (cd "$work/src" && socat TCP:127.0.0.1:$p EXEC:"sz -q file.bin",nofork)
  until_whole "$work/host/file.bin"
  minus "$(now)" "$start"
}

kombu_tcp_send() {
  rm -f "$work/host/file.bin"
  p=$(serve "$work/host" rz -q)
  kombu_window --flow none 127.0.0.1:$p
  start=$(type_name_when_asked)
  until_whole "$work/host/file.bin"
  end=$(now)
  $tmux kill-server 2>/dev/null || true
  minus "$end" "$start"
}

direct_cable_send() {
  rm -f "$work/host/file.bin"
  cable
  (cd "$work/host" && rz -q <"$work/b" >"$work/b") &
  start=$(now)
  (cd "$work/src" && sz -q file.bin <"$work/a" >"$work/a")
  until_whole "$work/host/file.bin"
  end=$(now)
  kill $cable_pid 2>/dev/null || true
  wait 2>/dev/null || true
  minus "$end" "$start"
}

kombu_cable_send() {
  rm -f "$work/host/file.bin"
  cable
  kombu_window --speed 115200 --flow none "$work/a"
  screen_shows PF1
  (cd "$work/host" && rz -q <"$work/b" >"$work/b") &
  start=$(type_name_when_asked)
  until_whole "$work/host/file.bin"
  end=$(now)
  $tmux kill-server 2>/dev/null || true
  kill $cable_pid 2>/dev/null || true
  wait 2>/dev/null || true
  minus "$end" "$start"
}

# The paced cases are the cable cases over the paced line.
direct_paced() { direct_cable; }
kombu_paced() { kombu_cable; }
direct_paced_send() { direct_cable_send; }
kombu_paced_send() { kombu_cable_send; }

# pace_check BYTES: a plain cat of BYTES each way at once through the paced
# line; prints each direction's rate as a fraction of the line's.
pace_check() {
  join=paced
  head -c "$1" /dev/urandom >"$work/pace.ab"
  head -c "$1" /dev/urandom >"$work/pace.ba"
  : >"$work/pace.ab.out"
  : >"$work/pace.ba.out"
  cable
  cat "$work/b" >"$work/pace.ab.out" &
  reader_b=$!
  cat "$work/a" >"$work/pace.ba.out" &
  reader_a=$!
  sleep 0.2  # both readers at their ports
  start=$(now)
  cat "$work/pace.ab" >"$work/a" &
  cat "$work/pace.ba" >"$work/b" &
  ab= ba= i=0
  while [ -z "$ab" ] || [ -z "$ba" ]; do
    [ -n "$ab" ] || [ "$(wc -c <"$work/pace.ab.out")" != "$1" ] || ab=$(now)
    [ -n "$ba" ] || [ "$(wc -c <"$work/pace.ba.out")" != "$1" ] || ba=$(now)
    [ $i -lt $((12000 + $1 / 50)) ] || break
    sleep 0.002
    i=$((i + 1))
  done
  kill $reader_a $reader_b $cable_pid 2>/dev/null || true
  wait 2>/dev/null || true
  cmp -s "$work/pace.ab" "$work/pace.ab.out" && cmp -s "$work/pace.ba" "$work/pace.ba.out" ||
    { echo "zmodem: the paced line did not carry a file whole" >&2; exit 1; }
  awk -v n="$1" -v r=$lineBytesPerSecond -v s="$start" -v ab="$ab" -v ba="$ba" \
    'BEGIN { printf "%.3f %.3f\n", n / (ab - s) / r, n / (ba - s) / r }'
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf 'ZMODEM, %s MB (%s KB over the paced line), %s rounds: seconds (median), KOMBU / direct rate (median, lowest-highest; goal >= 0.80)\n' "$megabytes" "$pacedKilobytes" "$rounds"
# The figures move with the machine's load: it is shown with them.
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %10s %10s %10s %12s\n' line direct kombu ratio 'ratio range'
: >"$work/paced.log"
: >"$work/of_line"
for line in $lines; do
  # The paced line carries the small file; the rest the large one.
  case $line in
  paced*)
    join=paced
    ln -f "$work/paced.bin" "$work/src/file.bin"
    size=$(wc -c <"$work/src/file.bin")
    wholeWait=$((12000 + size / 50))
    ;;
  *)
    join=socat
    ln -f "$work/large.bin" "$work/src/file.bin"
    size=$(wc -c <"$work/src/file.bin")
    wholeWait=12000
    ;;
  esac
  : >"$work/ratios"
  : >"$work/alones"
  : >"$work/directs"
  : >"$work/kombus"
  round=0
  while [ $round -lt "$rounds" ]; do
    # Which goes first changes from round to round: neither gets the quieter moment.
    # Each runs in the background, waited for: a signal to the bench is
    # heard at once, not when the run in hand ends.
    if [ $((round % 2)) -eq 0 ]; then
      direct_$line >"$work/direct.out" &
      wait $!
      kombu_$line >"$work/kombu.out" &
      wait $!
    else
      kombu_$line >"$work/kombu.out" &
      wait $!
      direct_$line >"$work/direct.out" &
      wait $!
    fi
    d=$(cat "$work/direct.out")
    k=$(cat "$work/kombu.out")
    echo "$d" >>"$work/directs"
    echo "$k" >>"$work/kombus"
    # What the paced line carries by itself in the same round, to read the
    # figures against: on a loaded machine it falls short of its rate.
    case $line in
    paced*)
      pace_check 32768 >"$work/pace.out" &
      wait $!
      pace=$(cat "$work/pace.out")
      echo "${pace% *} ${pace#* }" | awk '{ print $1 < $2 ? $1 : $2 }' >>"$work/alones"
      ;;
    esac
    awk -v d="$d" -v k="$k" 'BEGIN { print d / k }' >>"$work/ratios"
    round=$((round + 1))
  done
  ratio=$(median <"$work/ratios")
  range=$(sort -n "$work/ratios" | awk 'NR == 1 { low = $1 } { high = $1 } END { printf "%.2f-%.2f", low, high }')
  printf '%-10s %10.3f %10.3f %10.2f %12s\n' $line "$(median <"$work/directs")" "$(median <"$work/kombus")" "$ratio" "$range"
  printf 'zmodem_%s_of_direct %.3f\n' $line "$ratio" >>"$results"
  case $line in
  paced*)
    # The file's rate over the line's, each run: size / seconds / 11 520.
    for who in alone direct kombu; do
      if [ $who = alone ]; then sort -n "$work/alones"; else
        awk -v n="$size" -v r=$lineBytesPerSecond '{ print n / $1 / r }' "$work/${who}s" | sort -n
      fi |
        awk -v l="$line" -v w="$who" '{ v[NR] = $1 } END { printf "%s %s %.3f %.3f-%.3f\n", l, w, v[int((NR + 1) / 2)], v[1], v[NR] }' >>"$work/of_line"
    done
    printf 'zmodem_%s_of_line %s\n' $line "$(awk -v l=$line '$1 == l && $2 == "kombu" { print $3 }' "$work/of_line")" >>"$results"
    printf 'zmodem_%s_direct_of_line %s\n' $line "$(awk -v l=$line '$1 == l && $2 == "direct" { print $3 }' "$work/of_line")" >>"$results"
    printf 'zmodem_%s_line_alone %s\n' $line "$(awk -v l=$line '$1 == l && $2 == "alone" { print $3 }' "$work/of_line")" >>"$results"
    ;;
  esac
done

if [ -s "$work/of_line" ]; then
  printf '\nThe paced line, 115200 bps 8N1 (11520 bytes a second each way): the rate as a fraction of the\n'
  printf 'line'"'"'s (median, lowest-highest of the rounds; goal for KOMBU >= 0.90); "line alone": a plain cat\n'
  printf 'of 32 KB each way at once through it in the same round (the slower way)\n'
  printf '%-10s %20s %20s %20s\n' line 'line alone' direct kombu
  awk '{ f[$1, $2] = $3 " (" $4 ")" } $2 == "kombu" { order[++n] = $1 }
    END { for (i = 1; i <= n; i++) printf "%-10s %20s %20s %20s\n", order[i], f[order[i], "alone"], f[order[i], "direct"], f[order[i], "kombu"] }' "$work/of_line"
  awk '/late/ { ms += $6; if ($6 > most) most = $6; n++ }
    END { printf "the relay woke late, line time made up: %.1f ms in all (%d directions of runs; at most %.1f ms in one)\n", ms, n, most }' "$work/paced.log"
fi

echo
echo "ZMODEM goals:"
awk '{ v[$1] = $2 }
  function row(what, value, goal, met) { printf "  %-52s %10s   %-10s %s\n", what, value, goal, met ? "met" : "NOT MET" }
  END {
    split("tcp cable tcp_send cable_send paced paced_send", l, " ")
    for (i = 1; i <= 6; i++) if (("zmodem_" l[i] "_of_direct") in v)
      row("zmodem " l[i] ": KOMBU / direct sz -> rz", v["zmodem_" l[i] "_of_direct"], ">= 0.80", v["zmodem_" l[i] "_of_direct"] >= 0.80)
    for (i = 5; i <= 6; i++) if (("zmodem_" l[i] "_of_line") in v)
      row("zmodem " l[i] ": KOMBU of the 115200 bps line", v["zmodem_" l[i] "_of_line"], ">= 0.90", v["zmodem_" l[i] "_of_line"] >= 0.90)
  }' "$results"
