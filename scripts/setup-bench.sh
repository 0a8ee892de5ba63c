#!/bin/sh
# Makes sure what the benchmarks need is installed (besides what setup.sh
# installs for the build): libvterm, Google Benchmark, GNU screen, tmux.  As
# root it installs what is missing with apt-get; otherwise it names it.
set -e

sh "$(dirname "$0")/setup.sh"

missing=""
need() {  # need PACKAGE TEST-COMMAND...
  package=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}
has_header() { [ -e "/usr/include/$1" ]; }

need libvterm-dev has_header vterm.h
need libbenchmark-dev has_header benchmark/benchmark.h
need screen command -v screen
need tmux command -v tmux

if [ -z "$missing" ]; then exit 0; fi

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing >/dev/null
else
  echo "The benchmarks need these packages:$missing" >&2
  echo "Install them (for example: sudo apt-get install$missing) and run make bench again." >&2
  exit 1
fi
