#!/usr/bin/env bash
# Two builds into one folder at once: the second waits for the first to end, and says so;
# their build tools never run side by side. A build of named targets (the demo's) started
# meanwhile waits only until the first build has made them: then it ends without running a
# tool, while the first goes on. The scripts run from a copy of the folder whose cmake only
# records when it starts and ends, and holds the first build until the test lets it go;
# its ninja answers a dry run with "no work to do" once the test says the targets are made.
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
cat > "$work/bin/ninja" <<STUB
#!/usr/bin/env bash
echo "ninja \$BUILD_NAME \$*" >> "$work/ninja-calls"
if [ -e "$work/made" ]; then echo "ninja: no work to do."; else echo "[1/2] Building CXX object ..."; fi
STUB
chmod +x "$work/bin/ninja"
mkdir -p "$work/build"
touch "$work/build/build.ninja"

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

build() {  # NAME [target ...]
  local name="$1"
  shift
  PATH="$work/bin:$PATH" BUILD_DIR="$work/build" BUILD_NAME="$name" \
    bash "$work/top/scripts/build" "$@" > "$work/$name.out" 2>&1 &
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
# The demo's build: it waits while its targets are not made, and ends once they are,
# though the first build still holds the folder.
build demo trawlmark devsim
demo_pid="${pids[-1]}"
wait_for_line "$work/demo.out" "waiting until it has built trawlmark devsim (not for the rest of it)" ||
  fail "the demo's build did not say what it waits for: $(cat "$work/demo.out")"
wait_for_line "$work/ninja-calls" "ninja demo -C $work/build -n trawlmark devsim" ||
  fail "the demo's build did not ask whether its targets are made"
kill -0 "$demo_pid" 2>/dev/null || fail "the demo's build ended before its targets were made"
touch "$work/made"
wait "$demo_pid" || fail "the demo's build ended with $?"
grep -q "trawlmark devsim built and up to date; the other build goes on alone" "$work/demo.out" ||
  fail "the demo's build did not say why it went on: $(cat "$work/demo.out")"
[ -e "$work/go" ] && fail "the first build had ended"
grep -q "demo" "$marks" && fail "the demo's build ran its tools during the first"
touch "$work/go"
for p in "${pids[@]}"; do [ "$p" = "$demo_pid" ] && continue; wait "$p" || fail "a build ended with $?"; done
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
[ "$failures" -eq 0 ] && echo "ok: the second build waited for the first and said so; the demo's only for its targets"
exit $((failures > 0))
