#!/bin/sh
# Runs one Windows test program under Wine with its output going to a file first. Programs a test
# leaves running (Wine opens explorer folder windows for Program Manager groups, and such a process
# may inherit the test's standard output) then cannot hold CTest's pipe open after the test ended.
log=$(mktemp)
wine "$@" >"$log" 2>&1 </dev/null
rc=$?
cat "$log"
rm -f "$log"
exit $rc
