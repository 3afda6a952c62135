#!/usr/bin/env bash
# What the README says about the demo and the sweeps holds:
# - the demo's first-run estimate counts the compile jobs (QV_JOBS): fewer jobs, more
#   minutes; a measured first run (251 files in 34 minutes with QV_JOBS=2) lies in its
#   range; and the README quotes the script's own numbers for 8 jobs and for QV_JOBS=2;
# - where a generator's followers are set: the button and window the README names are the
#   program's;
# - where the relay controller's event names come from: the shipped schedule file, in the
#   folder the demo starts Trawlmark in, imported through the buttons the README names;
# - tests/assignments/sweep.sh works after the demo's build (which builds no tests): it
#   builds its own test and the simulator before it runs them.
# The scripts run from a copy of the tree whose setup, cmake, ninja and ctest only leave a
# mark that they ran.
#   readme_test.sh SOURCE_DIR
set -uo pipefail
src="$1"
readme="$src/README.md"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# ---- the demo's estimate -------------------------------------------------------------------
declare -A low=() high=()
for prog in trawlmark flashwright; do
  for jobs in 1 2 8; do
    out="$(QV_JOBS=$jobs BUILD_DIR="$work/no-build" QV_DEMO_STAGE=estimate timeout 20 bash "$src/scripts/demo" "$prog" 2>&1)"
    if ! [[ "$out" =~ ^([0-9]+)\ files:\ about\ ([0-9]+)\ to\ ([0-9]+)\ minutes\ on\ $jobs\ compile\ job ]]; then
      fail "the demo's estimate for $prog on $jobs job(s) reads: $out"
      continue
    fi
    low[$prog$jobs]=${BASH_REMATCH[2]}
    high[$prog$jobs]=${BASH_REMATCH[3]}
  done
done
if [ "${#low[@]}" -eq 6 ]; then
  for prog in trawlmark flashwright; do
    if ! [ "${low[${prog}1]}" -gt "${low[${prog}2]}" ] || ! [ "${low[${prog}2]}" -gt "${low[${prog}8]}" ] ||
       ! [ "${high[${prog}1]}" -gt "${high[${prog}2]}" ] || ! [ "${high[${prog}2]}" -gt "${high[${prog}8]}" ]; then
      fail "$prog's estimate does not grow as the jobs get fewer: 1 job ${low[${prog}1]}-${high[${prog}1]}," \
           "2 jobs ${low[${prog}2]}-${high[${prog}2]}, 8 jobs ${low[${prog}8]}-${high[${prog}8]} minutes"
    fi
  done
  if ! [ "${low[trawlmark2]}" -le 34 ] || ! [ "${high[trawlmark2]}" -ge 35 ]; then
    fail "the measured first run (34 min 39 s with QV_JOBS=2) is outside the estimate ${low[trawlmark2]}-${high[trawlmark2]}"
  fi
  # The README in one line each (its text wraps: blanks and line ends read as one blank).
  flat="$(tr '\n' ' ' < "$readme" | tr -s ' ')"
  for claim in "about ${low[trawlmark8]} to ${high[trawlmark8]} minutes on 8 compile jobs, ${low[trawlmark2]} to ${high[trawlmark2]} minutes with \`QV_JOBS=2\`" \
               "about ${low[flashwright8]} to ${high[flashwright8]} minutes on 8 compile jobs, ${low[flashwright2]} to ${high[flashwright2]} minutes with \`QV_JOBS=2\`"; do
    grep -qF -- "$claim" <<<"$flat" || fail "the README does not say the script's estimate: \"$claim\""
  done
fi

# ---- where a generator's followers are set ---------------------------------------------------
flat="$(tr '\n' ' ' < "$readme" | tr -s ' ')"
for text in '"Zizar Udevuvu Assignments" button opens "Device Assignments"' \
            '"Assigned to this Generator:"' '"Available Devices (Current Assignment):"'; do
  grep -qF -- "$text" <<<"$flat" || fail "the README does not say where a generator's followers are set: $text"
done
grep -qF '{Ids::IDC_ASSIGNMENTS, "Zizar Udevuvu Assignments"' "$src/trawlmark/clockconfig/devicepanel.cpp" ||
  fail "the configuration has no \"Zizar Udevuvu Assignments\" button"
for text in 'SetTitle("Device Assignments")' '"Assigned to this Generator:"' '"Available Devices (Current Assignment):"'; do
  grep -qF -- "$text" "$src/trawlmark/assignments/assigndlgs.cpp" || fail "the assignments window has no $text"
done
grep -qF 'case 2067:' "$src/trawlmark/clockconfig/devicepanel.cpp" && grep -q 'family=2067' "$src/tests/sim/demo/subnet-a.devsim" ||
  fail "the demo's code generator is no longer of the family whose assignments are \"Device Assignments\""

# ---- where the relay events' names come from -------------------------------------------------
flat="$(tr '\n' ' ' < "$readme" | tr -s ' ')"
for text in '"View / Set Relay Schedule", then "Import Schedule"' '`build/demo-settings/schedules/`' '`bell-relays.sched`'; do
  grep -qF -- "$text" <<<"$flat" || fail "the README does not say where the relay events' names are: $text"
done
grep -qF '{Ids::IDC_RELAY_SCHEDULE, "View / Set Relay Schedule"' "$src/trawlmark/clockconfig/devicepanel.cpp" ||
  fail "the configuration has no \"View / Set Relay Schedule\" button"
grep -qF '{IDC_IMPORT, "Import Schedule"}' "$src/trawlmark/relays/ixarelayschedule.cpp" ||
  fail "the relay schedule window has no \"Import Schedule\" button"
[ -f "$src/tests/sim/demo/bell-relays.sched" ] && grep -qF 'tests/sim/demo/bell-relays.sched' "$src/scripts/demo" &&
  grep -qF 'workdir="$demo_settings/schedules"' "$src/scripts/demo" ||
  fail "the demo no longer starts Trawlmark in its schedules folder with the shipped bell-relays.sched"

# ---- the assignment sweep after the demo's build ---------------------------------------------
mkdir -p "$work/top/scripts" "$work/top/tests/assignments" "$work/bin"
cp "$src"/scripts/* "$work/top/scripts/"
cp "$src/tests/assignments/sweep.sh" "$work/top/tests/assignments/"
marks="$work/marks"
stub() {  # a command that only records that it ran
  printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\n' "$1" "$marks" > "$2"
  chmod +x "$2"
}
for c in cmake ninja ctest sudo; do stub "$c" "$work/bin/$c"; done
# The demo's build folder: the programs and the simulator, no test.
mkdir -p "$work/demo-build/trawlmark" "$work/demo-build/tests/sim"
out="$(cd / && PATH="$work/bin:$PATH" BUILD_DIR="$work/demo-build" timeout 60 bash "$work/top/tests/assignments/sweep.sh" 2 7 2>&1)"
rc=$?
[ "$rc" -eq 0 ] || { fail "sweep.sh after the demo's build ended with $rc:"; echo "$out" | sed 's/^/  | /'; }
built="$(grep -n '^cmake --build' "$marks" 2>/dev/null | grep -- '--target assignments_network_e2e_test' | grep -- '--target devsim' | head -1 | cut -d: -f1)"
ran="$(grep -n '^ctest ' "$marks" 2>/dev/null | grep -F -- "-R ^assignments_network_e2e_test_[0-9]+of[0-9]+\$" | head -1 | cut -d: -f1)"
if [ -z "$built" ] || [ -z "$ran" ] || [ "$built" -gt "$ran" ]; then
  fail "sweep.sh does not build its test and the simulator before it runs the test; it ran:"
  sed 's/^/  | /' "$marks" 2>/dev/null
fi

if [ "$failures" -gt 0 ]; then
  echo "0 passed, $failures failed"
  exit 1
fi
echo "README claims hold"
