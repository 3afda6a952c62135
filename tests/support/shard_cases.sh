#!/usr/bin/env bash
# Checks that the CTest tests a GoogleTest binary's cases were split into (name_1of<n> ...
# name_<n>of<n>, tests/support/gtest_shards.cmake) ran each of its cases exactly once: the
# cases in the shards' XML reports, put together, against the binary's --gtest_list_tests
# (less the DISABLED_ ones, which no run without a filter runs). Prints one line per binary
# that is wrong, and a summary.
# A binary is checked once all its shards reported since it was last built; without --all, one
# whose shards did not all run (a run of some tests only) is passed over, with --all (after a
# run of every test, as scripts/test does) that is a fault too: a shard that ended early
# without its report, or one never run.
#
#   tests/support/shard_cases.sh BUILD_DIR [--all]      exit status 1 when a check failed
set -uo pipefail
if [ "$#" -lt 1 ] || [ "$#" -gt 2 ] || { [ "$#" -eq 2 ] && [ "$2" != "--all" ]; }; then
  echo "usage: $0 BUILD_DIR [--all]" >&2
  exit 2
fi
reports="$1/Testing/shards"
all="${2:-}"
shopt -s nullglob
faults=0
binaries=0
cases_run=0
skipped=0
disabled=0
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# "Suite.Case" for every case the binary lists, DISABLED_ ones to $work/disabled.
list_cases() {
  "$1" --gtest_list_tests | awk -v disabled="$work/disabled" '
    /^[^ ]/ { suite = $1; next }
    /^  [^ ]/ { name = suite $1
                if (suite ~ /(^|\/)DISABLED_/ || $1 ~ /(^|\/)DISABLED_/) print name > disabled
                else print name }'
}

# "Suite.Case<TAB>result" for every case a report says ran.
reported_cases() {
  awk '/<testcase / && / status="run"/ {
         name = $0; sub(/.* name="/, "", name); sub(/".*/, "", name)
         suite = $0; sub(/.* classname="/, "", suite); sub(/".*/, "", suite)
         result = $0; sub(/.* result="/, "", result); sub(/".*/, "", result)
         if (result == $0) result = "completed"
         printf "%s.%s\t%s\n", suite, name, result
       }' "$@"
}

for shards_file in "$reports"/*.shards; do
  target="$(basename "$shards_file" .shards)"
  { read -r binary; read -r count; } < "$shards_file"
  if ! [ -x "$binary" ]; then
    if [ -n "$all" ]; then
      echo "shard cases: $target: its binary $binary is not there"
      faults=$((faults + 1))
    fi
    continue
  fi
  files=()
  missing=0
  for ((part = 1; part <= count; part++)); do
    report="$reports/$target.${part}of${count}.xml"
    if [ -s "$report" ] && [ "$report" -nt "$binary" ]; then
      files+=("$report")
    else
      missing=$((missing + 1))
    fi
  done
  if [ "$missing" -gt 0 ]; then
    if [ -n "$all" ]; then
      echo "shard cases: $target: $missing of its $count shards left no report of the cases they ran"
      faults=$((faults + 1))
    fi
    continue
  fi
  binaries=$((binaries + 1))
  : > "$work/disabled"
  if ! list_cases "$binary" | sort > "$work/listed"; then
    echo "shard cases: $target: $binary --gtest_list_tests failed"
    faults=$((faults + 1))
    continue
  fi
  reported_cases "${files[@]}" > "$work/reported"
  cut -f1 "$work/reported" | sort > "$work/ran"
  twice="$(uniq -d "$work/ran")"
  unrun="$(sort -u "$work/ran" | comm -23 "$work/listed" -)"
  unknown="$(sort -u "$work/ran" | comm -13 "$work/listed" -)"
  for what in twice unrun unknown; do
    [ -n "${!what}" ] || continue
    case "$what" in
      twice) echo "shard cases: $target: cases run by more than one shard:" ;;
      unrun) echo "shard cases: $target: cases no shard ran:" ;;
      unknown) echo "shard cases: $target: cases run that the binary does not list:" ;;
    esac
    printf '%s\n' "${!what}" | head -n 20 | sed 's/^/  /'
    faults=$((faults + 1))
  done
  cases_run=$((cases_run + $(wc -l < "$work/ran")))
  skipped=$((skipped + $(awk -F'\t' '$2 == "skipped"' "$work/reported" | wc -l)))
  disabled=$((disabled + $(wc -l < "$work/disabled")))
done

# After a run of every test, finding no sharded binary at all means the reports were looked
# for in the wrong place, never that every case ran once.
if [ -n "$all" ] && [ "$binaries" -eq 0 ]; then
  echo "shard cases: no shard reported its cases in $reports"
  faults=$((faults + 1))
fi
if [ "$faults" -gt 0 ]; then
  echo "shard cases: $faults faults (the shards' reports are in $reports)"
  exit 1
fi
echo "shard cases: the shards of $binaries test programs ran each of their $cases_run cases once" \
     "($skipped of them skipped themselves; $disabled cases left out as DISABLED_)"
