#!/bin/sh
# own_wineprefix.sh NAME [--display] COMMAND [ARG...] - runs a test under wine in a prefix of its own
#
# The prefix is a copy of $WINEPREFIX made once (without its users' Temp
# folders, where the unit cases under wine may be writing meanwhile), named
# $WINEPREFIX-NAME. Each test then has its own wine server, services and
# registry (one test sets the display's DPI there), so tests under wine can run
# side by side, and one test's server ending never cuts off another's programs.
#
# The server is started persistent for the length of the test: a wine program
# that starts while the server of the previous one is shutting down gets
# "wine client error: recvmsg: Connection reset by peer", which a busy machine
# makes likely between the hundreds of short runs a test makes. A persistent
# server keeps wine's service processes too, and they hold the output of the
# program that started them: a test that reads a program's output would wait
# for them to the end. So they are started here, their output elsewhere;
# except for a test on a virtual display of its own (--display), whose first
# program must start them there, the display being part of what they keep.
set -eu
name=$1
shift
display=0
if [ "${1:-}" = --display ]; then
  display=1
  shift
fi
base=${WINEPREFIX:-$HOME/.wine}
if [ ! -f "$base/system.reg" ]; then
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
fi
own=$base-$name
if [ ! -f "$own/system.reg" ]; then
  rm -rf "$own" "$own.part"
  mkdir -p "$own.part"
  tar -C "$base" --exclude='./drive_c/users/*/Temp/*' -cf - . | tar -C "$own.part" -xf -
  mv "$own.part" "$own"
fi
WINEPREFIX=$own
export WINEPREFIX
# Its output elsewhere: ctest waits for every holder of the test's pipe.
wineserver -p </dev/null >/dev/null 2>&1
if [ $display -eq 0 ]; then
  wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
fi
rc=0
"$@" || rc=$?
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
exit $rc
