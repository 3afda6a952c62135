#!/usr/bin/env bash
# Two builds into one folder at once: the second waits for the first to end, and says so;
# their build tools never run side by side. The scripts run from a copy of the folder
# whose cmake only records when it starts and ends, and holds the first build until the
# test lets it go.
#   build_lock_test.sh SCRIPTS_DIR
set -uo pipefail
scripts="$1"
work="$(mktemp -d)"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/bin"
cp "$scripts"/* "$work/top/scripts/"
marks="$work/marks"
cat > "$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "start \$BUILD_NAME \$1" >> "$marks"
while [ ! -e "$work/go" ]; do sleep 0.05; done
echo "end \$BUILD_NAME \$1" >> "$marks"
STUB
chmod +x "$work/bin/cmake"

# Waits (at most a minute, whatever the machine's speed) until FILE holds a line matching
# PATTERN.
wait_for_line() {
  local i
  for i in $(seq 1200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

build() {
  PATH="$work/bin:$PATH" BUILD_DIR="$work/build" BUILD_NAME="$1" \
    bash "$work/top/scripts/build" > "$work/$1.out" 2>&1 &
  pids+=($!)
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

build first
wait_for_line "$marks" "start first" || fail "the first build did not start"
build second
wait_for_line "$work/second.out" "another build into $work/build is under way; waiting for it to end" ||
  fail "the second build did not say it waits: $(cat "$work/second.out")"
grep -q "second" "$marks" && fail "the second build ran its tools during the first"
touch "$work/go"
for p in "${pids[@]}"; do wait "$p" || fail "a build ended with $?"; done
pids=()
expected="start first -S
end first -S
start first --build
end first --build
start second -S
end second -S
start second --build
end second --build"
[ "$(cat "$marks")" = "$expected" ] || { fail "the builds' tools ran in this order:"; sed 's/^/  | /' "$marks"; }
grep -q "waiting" "$work/first.out" && fail "the first build said it waits"
[ "$failures" -eq 0 ] && echo "ok: the second build waited for the first and said so"
exit $((failures > 0))
