# Sourced by scripts/test: notes how long each phase of the test command took and prints
# them at its end, with the tests' times by label and the ten slowest tests, also when a
# phase failed (the summary then says which phase it ended in).
#
#   . "$top/scripts/times.sh"
#   phase_start NAME; ...; phase_end      (a phase not ended is reported as where it stopped)
#   print_times BUILD_DIR JUNIT_FILE      (JUNIT_FILE: ctest --output-junit, may be missing)

phase_names=()
phase_seconds=()
phase_open=""
phase_began=0

phase_start() {
  phase_open="$1"
  phase_began=$SECONDS
}

phase_end() {
  phase_names+=("$phase_open")
  phase_seconds+=($((SECONDS - phase_began)))
  phase_open=""
}

# Prints SECONDS as "12 min 05 s" (or "42 s").
minutes() {
  if [ "$1" -ge 60 ]; then printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}

# The tests' own times, read from ctest's JUnit report: "name<TAB>seconds<TAB>status" lines.
junit_times() {
  awk '/<testcase name="/ {
         name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
         t = $0; sub(/.* time="/, "", t); sub(/".*/, "", t)
         s = $0; sub(/.* status="/, "", s); sub(/".*/, "", s)
         gsub(/&lt;/, "<", name); gsub(/&gt;/, ">", name); gsub(/&quot;/, "\"", name); gsub(/&amp;/, "\\&", name)
         printf "%s\t%s\t%s\n", name, t, s
       }' "$1"
}

print_times() {
  local build="$1" junit="$2" i total=0 label
  [ -n "$phase_open" ] && phase_end_failed=1 && phase_end
  echo
  echo "test: time taken"
  for i in "${!phase_names[@]}"; do
    total=$((total + phase_seconds[i]))
    printf '  %-34s %s\n' "${phase_names[i]}" "$(minutes "${phase_seconds[i]}")"
  done
  printf '  %-34s %s\n' "all" "$(minutes "$total")"
  [ -n "${phase_end_failed:-}" ] && echo "  (it stopped in \"${phase_names[-1]}\")"
  [ -s "$junit" ] || return 0
  local times
  times="$(junit_times "$junit")"
  [ -n "$times" ] || return 0
  # Per label: how many tests ran and their summed time (tests run side by side, so the
  # sums add up to more than the wall-clock time of the tests above).
  echo "  tests by label (count, summed time, longest):"
  local labels
  labels="$(cd "$build" && ctest --print-labels 2>/dev/null | sed -n 's/^  *//p' | grep -v '^All Labels:$' || true)"
  for label in $labels; do
    (cd "$build" && ctest -N -L "^${label}\$" 2>/dev/null) |
      sed -n 's/^ *Test *#[0-9]*: //p' | { cat; echo; } |
      awk -F'\t' -v label="$label" 'NR == FNR { chosen[$0] = 1; next }
           ($1 in chosen) { n++; sum += $2; if ($2 > max) { max = $2; maxname = $1 } }
           END { if (n) printf "    %-8s %5d tests %8.0f s   %6.1f s %s\n", label, n, sum, max, maxname }' \
        - <(printf '%s\n' "$times") || true
  done
  echo "  the ten slowest tests:"
  printf '%s\n' "$times" | sort -t$'\t' -k2,2 -g -r | head -n 10 |
    awk -F'\t' '{ printf "    %7.1f s  %s%s\n", $2, $1, ($3 == "fail" ? "  (failed)" : "") }' || true
}
