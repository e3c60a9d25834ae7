#!/usr/bin/env bash
# The Windows client's end-to-end test under Wine against the Linux sample
# server: starts the server on a free port of 127.0.0.1, runs the test
# program's WindowsEndToEndTest case with that port, and checks in
# the server's log that closing the window asked the server to stop.
#   end-to-end.sh SAMPLE_SERVER WINE UI_TESTS_EXE
set -euo pipefail
server=$1 wine=$2 tests=$3
scratch=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$scratch/media"  # channels need no recordings

"$server" --root "$scratch/media" --listen 127.0.0.1:0 --ready-after 1 \
  >/dev/null 2>"$scratch/server.log" &
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(sed -n 's|.*listening on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$scratch/server.log")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the sample server did not start:" >&2
  cat "$scratch/server.log" >&2
  exit 1
fi

# Through a file: what Wine starts on the way must not hold CTest's pipe.
status=0
TAVELIN_EXTERNAL_SERVER_PORT=$port "$wine" "$tests" \
  --gtest_filter='WindowsEndToEndTest.*' >"$scratch/test.log" 2>&1 || status=$?
cat "$scratch/test.log"
echo "--- the sample server's log"
cat "$scratch/server.log"
[ $status -eq 0 ] || exit $status
if ! grep -q '"GET /Stop HTTP/1.1" 200' "$scratch/server.log"; then
  echo "FAILED: closing the window sent no stop request" >&2
  exit 1
fi
echo "the stop request reached the server"
