#!/usr/bin/env bash
# start_and_stop.sh PROGRAM [SETTINGS_TOOL]
# Starts a program offscreen with a private home, lets it open its window, asks it
# to end with SIGTERM and expects a clean exit (status 0) within a few seconds.
# Run it inside a private network namespace (see CMakeLists.txt here): the program opens
# sockets on every adapter it finds.
set -u
prog="$1"
if [ -z "${QV_E2E_DIR:-}" ]; then
  echo "runs only inside the private test network (tests/e2e/netns.sh run --no-sim -- $0 ...); skipped"
  exit 77
fi
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home"
# A start-up failure shows a message box: answer it (and log it) instead of waiting.
export QV_MESSAGEBOX_ANSWER=ok
# With a settings tool (Flashwright under tests/e2e/testdb.sh), the program finds the test
# production database in its settings.
if [ -n "${2:-}" ]; then
  "$2" || { echo "database settings not stored"; exit 1; }
fi
"$prog" & pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; echo "program ended by itself with status $?"; exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; echo "program did not end after SIGTERM"; exit 1
fi
wait "$pid"; status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "clean exit"
