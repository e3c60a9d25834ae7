#!/usr/bin/env bash
# Runs one Windows test program under Wine, all its cases in one Wine
# process, and reports from GoogleTest's XML report: under Wine the program's
# own console output can break off in the middle of a long run (its standard
# output stops taking text) while the cases go on, so the report is the
# record. Exits with the program's status, or 1 when the report is missing.
#   run-gtest.sh WINE PROGRAM.exe XML_REPORT [GTEST_ARGS...]
set -uo pipefail
wine=$1 program=$2 report=$3
shift 3
rm -f "$report" "$report.log" "$report.progress"
# The program's output goes through a file: processes that Wine starts on
# the way (its services, a player) would otherwise hold CTest's pipe open
# after the program has ended. Wine sees this machine's root as drive Z:.
# Each case's start and end also go to a file of their own, which goes on
# where the output breaks off.
log="$report.log" progress="$report.progress"
TAVELIN_TEST_PROGRESS="Z:$progress" "$wine" "$program" --gtest_output="xml:Z:$report" "$@" \
  >"$log" 2>&1
status=$?
cat "$log"
if [ -f "$progress" ] && ! grep -q '^\[==========\].*ran' "$log"; then
  echo "--- the output broke off; the cases as they ran:"
  cat "$progress"
fi
if [ ! -s "$report" ]; then
  echo "FAILED: $program wrote no report (exit status $status)" >&2
  exit 1
fi
# One line per case that failed, with its first message; then the counts.
awk '
  /<testcase / {
    match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
    match($0, / classname="[^"]*"/); suite = substr($0, RSTART + 12, RLENGTH - 13)
  }
  /<failure / {
    match($0, / message="[^"]*"/); message = substr($0, RSTART + 10, RLENGTH - 11)
    gsub(/&#x0A;/, "\n    ", message); gsub(/&quot;/, "\"", message)
    gsub(/&lt;/, "<", message); gsub(/&gt;/, ">", message); gsub(/&amp;/, "\\&", message)
    print "FAILED " suite "." name ":\n    " message
  }
  /<testsuites / {
    match($0, / tests="[0-9]*"/); tests = substr($0, RSTART + 8, RLENGTH - 9)
    match($0, / failures="[0-9]*"/); failures = substr($0, RSTART + 11, RLENGTH - 12)
    match($0, / disabled="[0-9]*"/); disabled = substr($0, RSTART + 11, RLENGTH - 12)
  }
  /<skipped/ { skipped++ }
  END { printf "%s: %d cases, %d failed, %d skipped\n", FILENAME, tests, failures, skipped }
' "$report"
exit $status
