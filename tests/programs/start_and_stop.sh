#!/usr/bin/env bash
# start_and_stop.sh PROGRAM [SETTINGS_TOOL]
# Starts a program offscreen with a private home and its debug log on, waits until the log
# says that its reply thread runs (the program then has its SIGTERM handler, its library is
# up and its window comes next; a busy machine takes its time to get there, and a SIGTERM
# before it ends the program with status 143), asks it to end with SIGTERM and expects a
# clean exit (status 0) within a minute.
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
"$prog" -logging -loglevel=3 & pid=$!
# The log of either program, wherever in its data folder the program keeps it.
ready() { grep -rqsF --include='*.log' "Process_CV_Replies() entry" "$XDG_DATA_HOME"; }
for _ in $(seq 1 1200); do
  ready && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; echo "program ended by itself with status $?"; exit 1
fi
if ! ready; then
  kill -KILL "$pid"; echo "the program's reply thread did not start within two minutes"; exit 1
fi
kill -TERM "$pid"
for _ in $(seq 1 600); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"; echo "program did not end after SIGTERM"; exit 1
fi
wait "$pid"; status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; exit 1; }
echo "clean exit"
