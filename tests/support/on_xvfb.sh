#!/usr/bin/env bash
# Runs a command with its windows on a virtual X display of its own (Xvfb on the first free
# display number, local connections only), ended with the command; DISPLAY and
# QT_QPA_PLATFORM=xcb are set for it. Exits 77 (the test is skipped) where Xvfb is missing.
#   on_xvfb.sh COMMAND [ARGS...]
set -u
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "on_xvfb: no Xvfb here (scripts/setup installs it); skipped" >&2
  exit 77
fi
dir="$(mktemp -d)"
# Xvfb writes its display number to the descriptor once it takes connections.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$dir/display" >"$dir/log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$dir"' EXIT
for _ in $(seq 600); do
  grep -q '[0-9]' "$dir/display" 2>/dev/null && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '[0-9]' "$dir/display" 2>/dev/null; then
  echo "on_xvfb: Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$(tr -dc '0-9' <"$dir/display")" QT_QPA_PLATFORM=xcb "$@"
