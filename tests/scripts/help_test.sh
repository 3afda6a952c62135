#!/usr/bin/env bash
# Every script of scripts/ answers --help (and -help) at once with the comment at its head,
# and sets up, builds, tests or starts nothing first. The scripts run from a copy of the
# folder whose setup, cmake, ninja and ctest only leave a mark that they ran.
#   help_test.sh SCRIPTS_DIR
set -uo pipefail
scripts="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/scripts" "$work/bin"
cp "$scripts"/* "$work/top/scripts/"
marks="$work/marks"
stub() {  # a command that only records that it ran
  printf '#!/usr/bin/env bash\necho "%s $*" >> "%s"\n' "$1" "$marks" > "$2"
  chmod +x "$2"
}
stub setup "$work/top/scripts/setup"
for c in cmake ninja ctest sudo; do stub "$c" "$work/bin/$c"; done

failures=0
for script in build demo run test; do
  for ask in --help -help; do
    rm -f "$marks"
    before=$failures
    # What the script's head comment says, as its help prints it.
    expected="$(awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$scripts/$script")"
    out="$(cd "$work" && PATH="$work/bin:$PATH" BUILD_DIR="$work/build" timeout 20 bash "$work/top/scripts/$script" $ask 2>&1)"
    rc=$?
    what="scripts/$script $ask"
    if [ "$rc" -ne 0 ]; then echo "FAIL: $what ended with $rc"; failures=$((failures + 1)); fi
    if [ -z "$expected" ] || [ "$out" != "$expected" ]; then
      echo "FAIL: $what printed:"; echo "$out" | sed 's/^/  | /'
      failures=$((failures + 1))
    fi
    if [ -e "$marks" ]; then
      echo "FAIL: $what ran before answering:"; sed 's/^/  | /' "$marks"
      failures=$((failures + 1))
    fi
    if [ -e "$work/build" ]; then
      echo "FAIL: $what made the build folder"; rm -rf "$work/build"
      failures=$((failures + 1))
    fi
    [ "$failures" -eq "$before" ] && echo "ok: $what"
  done
done
exit $((failures > 0))
