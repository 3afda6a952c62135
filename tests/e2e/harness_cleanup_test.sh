#!/usr/bin/env bash
# netns.sh leaves nothing behind: the command's exit status passes through, the machine's
# own namespace gets no interface, and namespaces, simulators and the run folder are gone
# after a failing command and, at the next run, after a run that was killed.
#   harness_cleanup_test.sh NETNS_SH DEVSIM
set -uo pipefail
netns="$1"
devsim="$2"
if [ "$(id -u)" -ne 0 ]; then
  echo "needs root to inspect the namespaces from outside; skipped"
  exit 77
fi
failures=0
check() {  # description, then a command that must succeed
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
out="$(mktemp -d)"
bg=""
trap '[ -n "$bg" ] && kill -KILL "$bg" 2>/dev/null; rm -rf "$out"' EXIT

# Alive and not a zombie (a zombie is dead; here its reaper may be slow).
alive() { [ -e "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
root_links() { ip -o link | awk -F': ' '{print $2}' | sort; }
links_before="$(root_links)"

# A command that records what it sees and fails with status 3.
probe='echo "$QV_NS_HOST $QV_NS_LAN_A $QV_NS_LAN_B $QV_NS_ROUTER $QV_NS_LAN_C" > "$OUT/names"
echo "$QV_E2E_DIR" > "$OUT/dir"
for n in $QV_NS_LAN_A $QV_NS_LAN_B $QV_NS_LAN_C; do ip netns pids "$n"; done > "$OUT/pids"
nsenter --net=/proc/$ROOT_PID/ns/net ip -o link | awk -F": " "{print \$2}" | sort > "$OUT/links_during"
ip -o link | awk -F": " "{print \$2}" | sort > "$OUT/host_links"
exit 3'

ROOT_PID=$$ OUT="$out" bash "$netns" run --devsim "$devsim" -- bash -c "$probe" 2>"$out/stderr"
rc=$?
if [ "$rc" -eq 77 ]; then
  echo "namespaces cannot be made here; skipped"
  exit 77
fi
check "the command's exit status passes through (got $rc)" [ "$rc" -eq 3 ]
check "the simulators ran (one per lan)" [ "$(wc -w < "$out/pids" 2>/dev/null || echo 0)" -ge 3 ]
check "host namespace has lo, ethA, ethB" [ "$(tr '\n' ' ' < "$out/host_links" | sed 's/@[^ ]*//g')" = "ethA ethB lo " ]
check "nothing was attached to the machine's namespace" [ "$(cat "$out/links_during")" = "$links_before" ]
names="$(cat "$out/names")"
left=""
for n in $names; do ip netns list | grep -qw "$n" && left="$left $n"; done
check "namespaces removed after the failing command ($left)" [ -z "$left" ]
alive=""
for p in $(cat "$out/pids"); do alive "$p" && alive="$alive $p"; done
check "simulators stopped ($alive)" [ -z "$alive" ]
check "run folder removed" [ ! -e "$(cat "$out/dir")" ]
check "no interface left in the machine's namespace" [ "$(root_links)" = "$links_before" ]

# A run killed outright (as a time-out would): its namespaces stay until the next run.
rm -f "$out/names"
OUT="$out" bash "$netns" run --devsim "$devsim" -- bash -c \
  'echo "$QV_E2E_DIR" > "$OUT/killed_dir"; echo "$QV_NS_HOST $QV_NS_LAN_A $QV_NS_LAN_B $QV_NS_ROUTER $QV_NS_LAN_C" > "$OUT/names"; sleep 60' \
  </dev/null 2>"$out/stderr2" &
bg=$!
for _ in $(seq 1 200); do [ -s "$out/names" ] && break; sleep 0.05; done
kill -KILL "$bg"
wait "$bg" 2>/dev/null
bg=""
killed_names="$(cat "$out/names" 2>/dev/null)"
check "the killed run had started" [ -n "$killed_names" ]
stale=""
for n in $killed_names; do ip netns list | grep -qw "$n" && stale="$stale $n"; done
# (Another harness starting just now may have removed them already: that is fine too.)
[ -n "$stale" ] || echo "note: the killed run's namespaces were already removed by a concurrent run"
sleeper="$(ip netns pids "${killed_names%% *}" 2>/dev/null | head -n 1)"

bash "$netns" run --no-sim -- true 2>"$out/stderr3"
rc=$?
check "the next run works (got $rc)" [ "$rc" -eq 0 ]
left=""
for n in $killed_names; do ip netns list | grep -qw "$n" && left="$left $n"; done
check "the next run removed the killed run's namespaces ($left)" [ -z "$left" ]
killed_dir="$(cat "$out/killed_dir" 2>/dev/null)"
check "and removed its run folder ($killed_dir)" eval "[ -n '$killed_dir' ] && [ ! -e '$killed_dir' ]"
check "and ended the command left inside them" eval "[ -z '$sleeper' ] || ! alive '$sleeper'"

# --loopback-only: a host namespace with nothing but lo.
bash "$netns" run --loopback-only -- bash -c '[ "$(ip -o link | wc -l)" -eq 1 ] && [ -z "${QV_SIM_A:-}" ]'
check "--loopback-only gives lo alone and no simulator" [ $? -eq 0 ]

check "still nothing in the machine's namespace" [ "$(root_links)" = "$links_before" ]
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; cat "$out"/stderr* >&2; exit 1; }
echo "all checks passed"
