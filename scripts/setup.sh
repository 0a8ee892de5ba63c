#!/bin/sh
# Makes sure what the build and the tests need is installed; `setup.sh bench`
# also what the benchmarks need (libvterm, Google Benchmark, GNU screen, hyperfine);
# `setup.sh install` and `setup.sh package` only what building for an install
# or a package needs.  As root it installs what is missing with apt-get;
# otherwise it names what to install.
set -e

missing=""
need() {  # need PACKAGE TEST-COMMAND...
  package=$1; shift
  if ! "$@" >/dev/null 2>&1; then missing="$missing $package"; fi
}
has_header() { [ -e "/usr/include/$1" ]; }
has_clang_runtime() { ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a; }

need cmake command -v cmake
need g++ command -v g++
need make command -v make
need pkg-config command -v pkg-config
need libncurses-dev has_header ncursesw/curses.h
need libtelnet-dev has_header libtelnet.h
need ncurses-bin command -v tic
# `make package` finds the package's dependencies with dpkg-shlibdeps.
if [ "${1:-}" = package ]; then need dpkg-dev command -v dpkg-shlibdeps; fi
# Building for an install or a package needs no more than this.
if [ "${1:-}" != install ] && [ "${1:-}" != package ]; then
  need libgtest-dev has_header gtest/gtest.h
  need tmux command -v tmux
  need vttest command -v vttest  # the VT100/VT220 screens drawn in KOMBU and in tmux
  need socat command -v socat
  need mandoc command -v mandoc  # the manual pages' lint
  need lrzsz command -v sz  # file transfer: the far side of the tests, the programs kombu runs
  need gkermit command -v gkermit
  need python3 command -v python3  # its curses: a full-screen program in the pty
  need clang-format-19 command -v clang-format-19  # make format-check
  # The fuzz targets: clang with its libFuzzer and sanitizer runtimes.
  need clang command -v clang++
  need libclang-rt-14-dev has_clang_runtime
fi
if [ "${1:-}" = bench ]; then
  need libvterm-dev has_header vterm.h
  need libbenchmark-dev has_header benchmark/benchmark.h
  need screen command -v screen
  need hyperfine command -v hyperfine  # bench/external.sh, the harness that is not ours
  need procps command -v pgrep  # bench/zmodem.sh ends what a run cut short left
fi

if [ -z "$missing" ]; then exit 0; fi

if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing >/dev/null
else
  echo "KOMBU needs these packages:$missing" >&2
  echo "Install them (for example: sudo apt-get install$missing) and run make again." >&2
  exit 1
fi
