#!/bin/sh
# oom_probe_test.sh PROBE WAY - tvx_oom_probe.exe under wine: memory used up
# through WAY (new, vector) must end in the program's handler, status 2.
out=$(wine "$1" "$2")
status=$?
out=$(printf '%s' "$out" | tr -d '\r')
echo "$out (status $status)"
[ "$status" -eq 2 ] && [ "$out" = "out of memory: handed over" ]
