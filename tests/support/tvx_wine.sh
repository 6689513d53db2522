#!/bin/sh
# tvx_wine.sh - wine (and a virtual X display) for the tests and benchmarks
#
#   tvx_wine.sh prefix DIR                    make the wine prefix DIR, once
#   tvx_wine.sh env DIR                       the same, then print the shell's exports for it
#   tvx_wine.sh case DIR PROGRAM.exe [ARG...] a Windows program in the shared prefix DIR
#   tvx_wine.sh run DIR [--display] COMMAND...
#                                             a script in a prefix and server of its own
#   tvx_wine.sh keepalive start|stop DIR      one idle program in DIR for a run of cases
#
# Every prefix is a copy of one template beside it (DIR/../template), made by
# wineboot once and run in by nobody afterwards, so a copy never races a
# writer. The copies share the template's system binaries (hard links; wine
# only reads them) and have everything else of their own: registry,
# users' folders, settings. In the template, wine draws the window frames
# itself (no window manager runs on a virtual display). Every prefix has
# wine's own fonts (Debian's fonts-wine) in its Fonts folder, where wine
# loads them from: Tahoma for the dialogs as on Windows, Marlett for the
# caption's close box (without it the box draws as the letter "r").
#
# run: the prefix has its own wine server, services and registry (one test
# sets the display's DPI there), so tests under wine run side by side and one
# test's server ending never cuts off another's programs. The server is
# persistent for the length of the script: a wine program that starts while
# the previous one's server is shutting down gets "wine client error: recvmsg:
# Connection reset by peer", which a busy machine makes likely between the
# hundreds of short runs a test makes. A persistent server keeps wine's
# service processes too, and they hold the output of the program that started
# them (ctest waits for every holder of a test's pipe), so they are started
# here with their output elsewhere. With --display the script gets an Xvfb of
# its own (DISPLAY set; the server picks a free display number itself, so two
# tests starting at once never take the same one; its screen TVX_SCREEN,
# default 1280x1024x24), started before the services, which keep the display
# they start on.
#
# case: the Windows test binary's cases (the CTest emulator of tvx_tests and
# tvx_memory_tests). Wine itself now and then ends a program that has passed
# with a crash on its way out (the case's last line "[  PASSED  ] 1 test.",
# then a signal), about once in a thousand runs: that one signature, and no
# other failure, gets a second run, said on the output and counted in
# DIR/../exit-crashes.log. A real failure fails at once.
#
# keepalive: every case runs as a wine process of its own. When the last one
# ends, wine's service processes end a few seconds later, and the next case
# starts them again: three seconds a case. An idle program started here, its
# output elsewhere, keeps them up from the first case to the last. It waits
# for a line on a pipe from a sleep, so stop (or, at the latest, the sleep)
# ends it; stop returns once wine has ended.
set -eu

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

usage() {
  sed -n '3,8p' "$0" | sed 's/^# *//' >&2
  exit 2
}

# with_wine_fonts PREFIX: wine's own fonts in the prefix's Fonts folder.
wine_fonts=/usr/share/wine/fonts
with_wine_fonts() {
  [ -f "$wine_fonts/marlett.ttf" ] || { echo "tvx_wine: no $wine_fonts/marlett.ttf (install fonts-wine)" >&2; exit 1; }
  [ -f "$1/drive_c/windows/Fonts/marlett.ttf" ] && return 0
  mkdir -p "$1/drive_c/windows/Fonts"
  cp -p "$wine_fonts"/*.ttf "$1/drive_c/windows/Fonts/"
}

# make_prefix DIR: the template (when missing) and DIR as its copy.
make_prefix() {
  dir=$1
  home=$(dirname "$dir")
  template=$home/template
  mkdir -p "$home"
  (
    flock 9
    if [ ! -f "$template/system.reg" ]; then
      rm -rf "$template"
      WINEPREFIX=$template wineboot -i >/dev/null 2>&1 || true
      WINEPREFIX=$template wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
      WINEPREFIX=$template wineserver -w
      [ -f "$template/system.reg" ] || { echo "tvx_wine: wineboot made no prefix in $template" >&2; exit 1; }
    fi
    with_wine_fonts "$template"
    if [ "$dir" != "$template" ] && [ ! -f "$dir/system.reg" ]; then
      rm -rf "$dir" "$dir.part"
      cp -al "$template" "$dir.part"
      find "$dir.part" -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' -o -iname '*.sys' \
        -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.msstyles' \
        -o -iname '*.ttf' \) \
        -exec sh -c 'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done' sh {} +
      mv "$dir.part" "$dir"
    fi
    # A prefix made before the fonts were there gets them too.
    [ "$dir" = "$template" ] || with_wine_fonts "$dir"
  ) 9>"$home/.lock"
}

# start_display GEOMETRY: an Xvfb of this script's own; DISPLAY names it.
xvfb_pid=
start_display() {
  number=$(mktemp)
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1" 3>"$number" >/dev/null 2>&1 &
  xvfb_pid=$!
  tries=0
  while [ ! -s "$number" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ] || ! kill -0 "$xvfb_pid" 2>/dev/null; then
      echo "tvx_wine: Xvfb did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$number")
  export DISPLAY
  rm -f "$number"
}

[ $# -ge 2 ] || usage
what=$1
shift
case $what in
  prefix)
    make_prefix "$1"
    ;;
  env)
    make_prefix "$1"
    printf "export WINEPREFIX='%s' WINEDEBUG='%s' WINEDLLOVERRIDES='%s'\n" "$1" "$WINEDEBUG" "$WINEDLLOVERRIDES"
    ;;
  case)
    dir=$1
    shift
    make_prefix "$dir"
    export WINEPREFIX=$dir
    out=$(mktemp)
    err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    rc=0
    wine "$@" >"$out" 2>"$err" </dev/null || rc=$?
    if [ $rc -ge 128 ] && tail -n 2 "$out" | tr -d '\r' | grep -q '^\[  PASSED  \] 1 test\.$'; then
      cat "$out"
      cat "$err" >&2
      echo "tvx_wine: wine ended the passed case with status $rc on its way out; a second run" >&2
      printf '%s\t%s\n' "$rc" "$*" >>"$(dirname "$dir")/exit-crashes.log"
      rc=0
      wine "$@" >"$out" 2>"$err" </dev/null || rc=$?
    fi
    cat "$out"
    cat "$err" >&2
    exit $rc
    ;;
  run)
    dir=$1
    shift
    geometry=
    if [ "${1:-}" = --display ]; then
      geometry=${TVX_SCREEN:-1280x1024x24}
      shift
    fi
    [ $# -ge 1 ] || usage
    make_prefix "$dir"
    export WINEPREFIX=$dir
    [ -z "$geometry" ] || start_display "$geometry"
    wineserver -p </dev/null >/dev/null 2>&1
    wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    rc=0
    "$@" || rc=$?
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
    [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
    exit $rc
    ;;
  keepalive)
    [ $# -eq 2 ] || usage
    dir=$2
    make_prefix "$dir"
    export WINEPREFIX=$dir
    pidfile=$dir.keepalive
    case $1 in
      start)
        (sh -c 'echo $$ > "$0"; exec sleep 1200' "$pidfile" | wine cmd.exe /c "set /p line=") \
          </dev/null >/dev/null 2>&1 &
        # Wine and its services are up before the first case starts.
        wine cmd.exe /c exit </dev/null >/dev/null 2>&1
        ;;
      stop)
        if [ -s "$pidfile" ]; then kill "$(cat "$pidfile")" 2>/dev/null || true; fi
        rm -f "$pidfile"
        timeout 60 wineserver -w 2>/dev/null || true
        ;;
      *) usage ;;
    esac
    ;;
  *) usage ;;
esac
