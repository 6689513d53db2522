#!/usr/bin/env bash
# ui_smoke_test.sh DEMO OUTDIR - the real window layer under wine on a virtual X display
#
# Starts tvx_ui_demo.exe (the message box, the password dialog, the main
# dialog template with the message view), finds each window by
# its title, takes a screenshot of the screen into OUTDIR, drives the window
# with xdotool and checks the exit code the program reports (and the password
# it wrote). Wine draws the window frames itself (the prefix says so), since
# no window manager runs on the virtual display.
set -euo pipefail

demo=$1
out=$2

# A display and a wine prefix of its own: tests/support/tvx_wine.sh run DIR --display.
if [ -z "${DISPLAY:-}" ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "ui smoke test: missing a display and a wine prefix (run it under tests/support/tvx_wine.sh run DIR --display)" >&2
  exit 1
fi
for tool in xdotool import wine; do
  command -v "$tool" >/dev/null || { echo "ui smoke test: missing $tool" >&2; exit 1; }
done
mkdir -p "$out"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# window TITLE: the X window of the visible top-level window with this title.
window() {
  timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -1
}

# shot NAME: the whole screen as OUTDIR/NAME.png.
shot() {
  sleep 0.5
  import -window root "$out/$1.png"
}

# finish PID EXPECTED WHAT: waits for the program and checks its exit code.
finish() {
  local rc=0
  wait "$1" || rc=$?
  if [ "$rc" -ne "$2" ]; then
    fail "$3: exit code $rc, expected $2"
  else
    echo "ok: $3 (exit code $rc)"
  fi
}

# run NAME ARGS...: starts the demo; its process id is in $pid.
run() {
  wine "$demo" "$@" &
  pid=$!
}

# The message box: the letter Y answers Yes (6).
run msgbox 4
w=$(window 'Torvanix UI demo') || true
if [ -n "$w" ]; then
  shot msgbox
  xdotool windowfocus --sync "$w" key y
else
  fail "the message box did not appear"
  shot msgbox-missing
  kill "$pid" 2>/dev/null || true
fi
finish "$pid" 6 "message box, key Y"

# Right arrow moves on to No as Tab does; Enter takes it (7).
run msgbox 4
w=$(window 'Torvanix UI demo') || true
if [ -n "$w" ]; then
  xdotool windowfocus --sync "$w" key Right
  sleep 0.3
  xdotool key Return
else
  fail "the message box did not appear"
  kill "$pid" 2>/dev/null || true
fi
finish "$pid" 7 "message box, Right and Enter"

# The password dialog: typed text, Enter is OK (1), the password reaches the file.
rm -f "$out/password.txt"
run password "Z:$(echo "$out/password.txt" | tr / '\\')"
w=$(window 'Torvanix UI demo - password') || true
if [ -n "$w" ]; then
  xdotool windowfocus --sync "$w" type --delay 40 's3cret'
  shot password
  xdotool key Return
else
  fail "the password dialog did not appear"
  shot password-missing
  kill "$pid" 2>/dev/null || true
fi
finish "$pid" 1 "password dialog, Enter"
if [ "$(cat "$out/password.txt" 2>/dev/null)" != "s3cret" ]; then
  fail "password dialog: the password written is '$(cat "$out/password.txt" 2>/dev/null)'"
fi

# The main dialog with the message view; Enter runs Extract, which asks for a
# password and then puts the overwrite question; N answers it, Escape closes (2).
run
w=$(window 'Torvanix UI demo - message') || true
if [ -n "$w" ]; then
  shot main
  xdotool windowfocus --sync "$w" key Return
  p=$(window 'Torvanix UI demo - password') || true
  if [ -n "$p" ]; then
    xdotool windowfocus --sync "$p" type --delay 40 'pw'
    xdotool key Return
    b=$(window 'Torvanix UI demo') || true
    if [ -n "$b" ]; then
      shot main-question
      xdotool windowfocus --sync "$b" key n
      sleep 0.5
    else
      fail "the overwrite question did not appear"
    fi
  else
    fail "Extract did not open the password dialog"
  fi
  xdotool windowfocus --sync "$w" key Escape
else
  fail "the main dialog did not appear"
  shot main-missing
  kill "$pid" 2>/dev/null || true
fi
finish "$pid" 2 "main dialog, Extract, password, question, Escape"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed; screenshots in $out" >&2
  exit 1
fi
echo "screenshots in $out"
