#!/usr/bin/env bash
# Runs a Windows test program under Wine, one Wine process per test suite,
# and reports from GoogleTest's XML reports.
#   run-gtest.sh WINE PROGRAM.exe REPORT_FOLDER [GTEST_ARGS...]
# With TAVELIN_SUITE_SHARD=I/N it runs every N-th suite from the I-th on.
#
# Why this way, learnt the hard way under Wine 8:
# - a Wine process per case races the wineserver (a case "fails" at once
#   with "recvmsg: Connection reset by peer");
# - a process per suite keeps one suite's fault (a hang, a crash) from
#   hiding the results of all others. A suite that fails or hangs is run
#   once more, in a new process, and says so; only a suite that fails twice
#   fails the run. (Output that stopped halfway and later hangs, once put
#   down to Wine, were the program's own: an io_context built two ways by
#   Asio closed the standard output handle; see the top CMakeLists.txt.)
# Each case's start and end also go to a progress file, which goes on where
# the output breaks off. The program's output goes through files: processes
# Wine starts on the way must not hold CTest's pipe open.
set -uo pipefail
wine=$1 program=$2 reports=$3
shift 3
suite_seconds=120
shard=${TAVELIN_SUITE_SHARD:-0/1}
index=${shard%/*} count=${shard#*/}
rm -rf "$reports"
mkdir -p "$reports"

"$wine" "$program" --gtest_list_tests "$@" >"$reports/list" 2>/dev/null
mapfile -t suites < <(tr -d '\r' <"$reports/list" | grep -v '^ ' | grep '\.$' | sed 's/  *#.*//')
if [ ${#suites[@]} -eq 0 ]; then
  echo "FAILED: $program lists no tests" >&2
  cat "$reports/list" >&2
  exit 1
fi

# Runs SUITE once into REPORT; its status.
run_suite() {  # run_suite SUITE REPORT
  local suite=$1 report=$2 status=0
  rm -f "$report" "$report.log" "$report.progress"
  # (Wine sees this machine's root as drive Z:.)
  TAVELIN_TEST_PROGRESS="Z:$report.progress" timeout "$suite_seconds" "$wine" "$program" \
    --gtest_filter="${suite}*" --gtest_output="xml:Z:$report" "$@" >"$report.log" 2>&1 || status=$?
  [ -s "$report" ] || { [ $status -ne 0 ] || status=1; }
  return $status
}

# What a report says: one line per failed case with its message, then counts.
summarise() {  # summarise REPORT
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
    }
    /<skipped/ { skipped++ }
    END { printf "%d %d %d\n", tests, failures, skipped }
  ' "$1"
}

# Shows what a failed attempt left: its output, or the progress file where
# the output broke off.
show_attempt() {  # show_attempt REPORT STATUS
  local report=$1 status=$2
  echo "--- output (exit status $status):"
  cat "$report.log"
  if [ -f "$report.progress" ] && ! grep -q '^\[==========\].*ran' "$report.log"; then
    echo "--- the output broke off; the cases as they ran:"
    cat "$report.progress"
  fi
  [ $status -ne 124 ] || echo "--- the suite did not end within $suite_seconds s"
}

cases=0 failed_cases=0 skipped=0 failed_suites=() retried=()
for i in "${!suites[@]}"; do
  [ $((i % count)) -eq "$index" ] || continue
  suite=${suites[$i]}
  report="$reports/$i.xml"
  status=0
  run_suite "$suite" "$report" "$@" || status=$?
  if [ $status -ne 0 ]; then
    echo "RETRY $suite: its first run failed; running it once more in a new Wine process"
    show_attempt "$report" $status
    retried+=("$suite")
    status=0
    run_suite "$suite" "$report" "$@" || status=$?
  fi
  if [ -s "$report" ]; then
    summary=$(summarise "$report")
    read -r n f s <<<"$(tail -n 1 <<<"$summary")"
    sed '$d' <<<"$summary"
    cases=$((cases + n)) failed_cases=$((failed_cases + f)) skipped=$((skipped + s))
  fi
  if [ $status -ne 0 ]; then
    failed_suites+=("$suite")
    show_attempt "$report" $status
  fi
  if [ $status -eq 0 ]; then echo "$suite passed"; else echo "$suite FAILED"; fi
done

echo "$program: ${#suites[@]} suites in all; here $cases cases, $failed_cases failed, $skipped skipped"
[ ${#retried[@]} -eq 0 ] || echo "run again after a failure: ${retried[*]}"
if [ ${#failed_suites[@]} -gt 0 ]; then
  echo "FAILED suites: ${failed_suites[*]}"
  exit 1
fi
