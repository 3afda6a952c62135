#!/usr/bin/env bash
# tests/support/shard_cases.sh finds every way a binary's shards can fail to run each of its
# cases once: a case run by two shards, a case no shard ran, a shard that left no report (with
# --all only), a report older than the binary; and it passes shards that ran each case once,
# also when some cases skipped themselves or are left out as DISABLED_. The binary is a stand-in
# that lists its cases as GoogleTest does; the reports are written as GoogleTest writes them.
#   shard_cases_test.sh SOURCE_DIR
set -uo pipefail
check="$1/tests/support/shard_cases.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
reports="$work/build/Testing/shards"
mkdir -p "$reports"
binary="$work/table_test"
cat > "$binary" <<'LIST'
#!/usr/bin/env bash
[ "$1" = --gtest_list_tests ] || exit 1
cat <<'CASES'
Running main() from gtest_main.cc
Dialogs/Table.
  Opens/Clock  # GetParam() = Clock
  Opens/Relay  # GetParam() = Relay
  DISABLED_Opens/Known  # GetParam() = Known
Edits.
  TypedValueIsKept
  WheelStepsOnce
DISABLED_Later.
  NotYet
CASES
LIST
chmod +x "$binary"
printf '%s\n2\n' "$binary" > "$reports/table_test.shards"

# A shard's report: "suite case [result]" per line.
report() {
  local file="$reports/table_test.$1of2.xml" suite name result
  shift
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<testsuites tests="2" name="AllTests">'
    while read -r suite name result; do
      echo "    <testcase name=\"$name\" file=\"t.cpp\" line=\"1\" status=\"run\" result=\"${result:-completed}\" timestamp=\"2026-01-01T00:00:00.000\" time=\"0.1\" classname=\"$suite\" />"
    done
    echo '    <testcase name="Opens/Known" file="t.cpp" line="1" status="notrun" result="suppressed" timestamp="2026-01-01T00:00:00.000" time="0" classname="Dialogs/Table" />'
    echo '</testsuites>'
  } > "$file"
}

failures=0
expect() {  # expect PASS|FAIL what [--all] [text it prints]
  local want="$1" what="$2" all="$3" text="${4:-}" out rc
  out="$(bash "$check" "$work/build" $all 2>&1)"
  rc=$?
  if { [ "$want" = PASS ] && [ "$rc" -ne 0 ]; } || { [ "$want" = FAIL ] && [ "$rc" -ne 1 ]; } ||
     { [ -n "$text" ] && ! grep -qF -- "$text" <<<"$out"; }; then
    echo "FAIL: $what: exit $rc, expected $want${text:+ saying \"$text\"}:"
    sed 's/^/  /' <<<"$out"
    failures=$((failures + 1))
  fi
}

touch -d '1 hour ago' "$binary"
report 1 <<<"Dialogs/Table Opens/Clock
Edits TypedValueIsKept skipped"
expect PASS "one shard of two reported, some tests run" "" "ran each of their 0 cases once"
expect FAIL "one shard of two reported, every test run" --all "table_test: 1 of its 2 shards left no report"
report 2 <<<"Dialogs/Table Opens/Relay
Edits WheelStepsOnce"
expect PASS "each case once" --all "ran each of their 4 cases once (1 of them skipped themselves; 2 cases left out as DISABLED_)"
report 2 <<<"Dialogs/Table Opens/Relay
Edits TypedValueIsKept
Edits WheelStepsOnce"
expect FAIL "a case run twice" --all "cases run by more than one shard:
  Edits.TypedValueIsKept"
report 2 <<<"Dialogs/Table Opens/Relay"
expect FAIL "a case not run" --all "cases no shard ran:
  Edits.WheelStepsOnce"
report 2 <<<"Dialogs/Table Opens/Relay
Edits WheelStepsOnce
Edits Renamed"
expect FAIL "a case the binary does not list" --all "cases run that the binary does not list:
  Edits.Renamed"
report 2 <<<"Dialogs/Table Opens/Relay
Edits WheelStepsOnce"
touch "$binary"
expect FAIL "reports older than the binary" --all "table_test: 2 of its 2 shards left no report"
report 1 <<<"Dialogs/Table Opens/Clock
Edits TypedValueIsKept"
report 2 <<<"Dialogs/Table Opens/Relay
Edits WheelStepsOnce"
mv "$binary" "$binary.moved"
expect FAIL "a binary that is gone" --all "table_test: its binary $binary is not there"
mv "$binary.moved" "$binary"
rm -f "$reports"/*
expect FAIL "no shard reports at all after a run of every test" --all "no shard reported its cases in $reports"
expect PASS "no shard reports after a run of some tests" "" "ran each of their 0 cases once"

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "the shard check finds every case run twice or not at all"
