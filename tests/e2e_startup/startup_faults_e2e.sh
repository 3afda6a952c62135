#!/usr/bin/env bash
# A program's start with switches it cannot read and with file and key faults, as a
# process inside the private test network:
#   startup_faults_e2e.sh PROGRAM trawlmark|flashwright
# Switches written with a blank, or unknown, are named in one line on standard error and
# the program starts. A home on a full small file system, a key file of mode 0644, a log
# folder that cannot be made and an invalid device constants file each give their message
# (message boxes are answered and written to standard error through QV_MESSAGEBOX_ANSWER),
# and the sealed values in the settings file are byte-identical afterwards. A password an
# earlier installation left as text is sealed by one start and exit; with a key file of mode
# 0644, or a settings file that cannot be written, it cannot be, and the message says that
# the file holds it readable. A key file of mode 0400 is taken as 0600 is.
set -u
[ -n "${QV_E2E_DIR:-}" ] || { echo "runs inside tests/e2e/netns.sh; skipped"; exit 77; }
# The full file system is mounted in a mount namespace of this script's own.
if [ -z "${QV_FAULTS_PRIVATE_MOUNTS:-}" ]; then
  exec unshare -m --propagation private env QV_FAULTS_PRIVATE_MOUNTS=1 bash "$0" "$@"
fi
prog="$1" kind="$2"
export QT_QPA_PLATFORM=offscreen QV_MESSAGEBOX_ANSWER=ok
case "$kind" in
  trawlmark) folder=Trawlmark log=trawlmark.log conf=Trawlmark.conf name=Trawlmark mode=() secret=strGlobalPasswordEnabled ;;
  # Without -engineering Flashwright opens the production database at start, which these
  # runs do not have: the faults tried here are those of the start-up itself.
  flashwright) folder=Flashwright log=tzkupdate.log conf=TZKUpdate.conf name=Flashwright mode=(-engineering) secret=strPassword ;;
  *) echo "unknown program kind $kind"; exit 64 ;;
esac
work="$(mktemp -d "$QV_E2E_DIR/faults.XXXXXX")"
# shellcheck source=startup_common.sh
source "$(dirname "$0")/startup_common.sh"
run=0

# home DIR: the folders of a run (DIR on the file system the case chose).
home() {
  home="$1"
  mkdir -p "$home" && chmod 700 "$home"
  config="$home/config" data="$home/data"
  logfile="$data/Quorvane/$folder/$log"
  conffile="$config/Quorvane/$conf"
  keyfile="$config/Quorvane/protected-data.key"
}
# start ARGS...: starts the program in the current home; sets pid, errfile.
start() {
  run=$((run + 1))
  errfile="$work/stderr$run"
  HOME="$home" XDG_CONFIG_HOME="$config" XDG_DATA_HOME="$data" XDG_RUNTIME_DIR="$work" \
    "$prog" "${mode[@]}" "$@" 2>"$errfile" &
  pid=$!
}
# started: the program is up (its reply thread runs: the unicast port is bound).
started() {
  for _ in $(seq 1 200); do
    bound 6163 && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
count() { grep -cF -- "$2" "$1" 2>/dev/null; }
# own_lines: the lines the program itself wrote on standard error (not the platform's notes).
own_lines() { grep -c "^$name: " "$errfile"; }
# run_once TAG ARGS...: starts the program, waits until it is up, stops it; exit status 0.
run_once() {
  local tag="$1"
  shift
  start "$@"
  started || fail "[$tag] did not start: $(cat "$errfile")"
  stop
  [ "$status" -eq 0 ] || fail "[$tag] exit status $status"
}
# sealed: the settings file's sealed values, one a line.
sealed() { grep -a '@ByteArray(' "$conffile" 2>/dev/null; }
# first_run: one normal run, so that the home holds settings with sealed values and a key.
first_run() {
  run_once "$1, first run"
  [ -n "$(sealed)" ] || fail "[$1] no sealed values after the first run"
}

# ---- switches ------------------------------------------------------------------------------
home "$work/switches"
run_once "-loglevel 7" -logging -loglevel 7
want="$name: switch \"-loglevel 7\" ignored: write it as -loglevel=7"
[ "$(count "$errfile" "$want")" -eq 1 ] || fail "[-loglevel 7] expected one line \"$want\": $(cat "$errfile")"
[ "$(own_lines)" -eq 1 ] || fail "[-loglevel 7] more than one line: $(cat "$errfile")"
has "$logfile" "switch \"-loglevel 7\" ignored" || fail "[-loglevel 7] not in the log"
has "$logfile" "loglevel=0 " || fail "[-loglevel 7] the level changed: $(grep -a 'command line' "$logfile")"
has "$logfile" "Process_CV_Replies() entry" && fail "[-loglevel 7] a level-3 line at level 0"

rm -f "$logfile"
run_once "-bogus" -bogus -logging
[ "$(own_lines)" -eq 1 ] && has "$errfile" "$name: unknown switch \"-bogus\" ignored" ||
  fail "[-bogus] expected one line: $(cat "$errfile")"
has "$logfile" "unknown switch \"-bogus\" ignored" || fail "[-bogus] not in the log"

rm -f "$logfile"
start -logging -loglevel=7 -serial:/nonexistent/ttyS0
started || fail "[-loglevel=7] did not start"
wait_for "$logfile" "Process_CV_Replies() entry" || fail "[-loglevel=7] no level-3 line at level 7"
stop
[ "$(own_lines)" -eq 0 ] || fail "[-loglevel=7] a line on standard error: $(cat "$errfile")"
has "$logfile" "loglevel=7 " || fail "[-loglevel=7] $(grep -a 'command line' "$logfile")"
has "$logfile" 'serial=1 port="/nonexistent/ttyS0"' || fail "[-serial:] $(grep -a 'command line' "$logfile")"
has "$logfile" "Process_CV_Replies() exit" || fail "[-loglevel=7] no level-3 exit line"

# ---- a home on a full file system ----------------------------------------------------------
mkdir -p "$work/full"
mount -t tmpfs -o size=2m,mode=0700 qvfull "$work/full" || { echo "cannot mount a tmpfs; skipped"; exit 77; }
home "$work/full/home"
first_run full
before="$(sealed)"
cp "$conffile" "$work/full-before.conf"
rm -f "$logfile"
dd if=/dev/zero of="$work/full/filler" bs=64k 2>/dev/null
run_once "full" -logging
has "$errfile" "title=\"Debug Log\"" && has "$errfile" "$logfile" ||
  fail "[full] no message about the log: $(cat "$errfile")"
# Nothing was changed in this run, so the save writes nothing and has nothing to fail at;
# the file and its sealed values stay as they were.
[ "$(sealed)" = "$before" ] || fail "[full] sealed values changed"
cmp -s "$conffile" "$work/full-before.conf" || fail "[full] the settings file changed"
rm -f "$work/full/filler"
umount "$work/full"

# ---- a key file of mode 0644 ---------------------------------------------------------------
home "$work/keymode"
first_run keymode
before="$(sealed)"
chmod 0644 "$keyfile"
run_once "key 0644" -logging
[ "$(count "$errfile" "title=\"Settings\"")" -eq 1 ] || fail "[key 0644] expected one settings message: $(cat "$errfile")"
has "$errfile" "chmod 600 $keyfile" || fail "[key 0644] no chmod advice: $(cat "$errfile")"
has "$logfile" "its mode is 0644, and only a file that its owner alone may read (mode 0600 or 0400) is taken" ||
  fail "[key 0644] not in the log"
[ "$(sealed)" = "$before" ] || fail "[key 0644] sealed values changed"
# Mended, the values are read again; a key file only its owner may read is taken too.
for keymode in 0600 0400; do
  chmod "$keymode" "$keyfile"
  run_once "key $keymode"
  has "$errfile" "title=\"Settings\"" && fail "[key $keymode] a settings message: $(cat "$errfile")"
done
chmod 0600 "$keyfile"

# ---- a password left as text by an earlier installation -------------------------------------
home "$work/clear"
first_run clear
clear_text="left-in-clear-59"
# leave_in_clear: the password value as an earlier installation stored it, readable.
leave_in_clear() { sed -i "s|^$secret=.*|$secret=$clear_text|" "$conffile"; has "$conffile" "$secret=$clear_text"; }
leave_in_clear || fail "[clear] the password value could not be replaced"
run_once "clear, key 0600"
has "$conffile" "$clear_text" && fail "[clear] the password is still in clear after a start and exit"
sealed | grep -q "^$secret=@ByteArray(" || fail "[clear] the password is not sealed: $(grep -a "^$secret=" "$conffile")"
has "$errfile" "title=\"Settings\"" && fail "[clear] a settings message: $(cat "$errfile")"
leave_in_clear || fail "[clear 0644] the password value could not be replaced"
chmod 0644 "$keyfile"
run_once "clear, key 0644"
has "$errfile" "$secret in $conffile are stored as readable text" ||
  fail "[clear 0644] no message about the readable password: $(cat "$errfile")"
has "$errfile" "chmod 600 $keyfile" || fail "[clear 0644] no chmod advice: $(cat "$errfile")"
has "$errfile" "$clear_text" && fail "[clear 0644] the message shows the password"
chmod 0600 "$keyfile"
run_once "clear, key mended"
has "$conffile" "$clear_text" && fail "[clear mended] the password is still in clear"
# The settings file cannot be written (its folder mounted read-only): the exit cannot seal
# the password either, and says so as for the key file.
leave_in_clear || fail "[clear read-only] the password value could not be replaced"
mount --bind "$config/Quorvane" "$config/Quorvane" && mount -o remount,ro,bind "$config/Quorvane" ||
  fail "[clear read-only] the settings folder could not be made read-only"
run_once "clear, read-only settings"
has "$errfile" "$secret in $conffile are stored as readable text" ||
  fail "[clear read-only] no message about the readable password: $(cat "$errfile")"
has "$errfile" "chmod 600 $conffile" || fail "[clear read-only] no chmod advice: $(cat "$errfile")"
has "$errfile" "$clear_text" && fail "[clear read-only] the message shows the password"
umount "$config/Quorvane"
run_once "clear, settings writable again"
has "$conffile" "$clear_text" && fail "[clear writable] the password is still in clear"

# ---- a missing key file while sealed values exist -------------------------------------------
rm -f "$keyfile"
before="$(sealed)"
run_once "no key"
has "$errfile" "there is no protected-data key" || fail "[no key] no message: $(cat "$errfile")"
[ "$(sealed)" = "$before" ] || fail "[no key] sealed values changed"

# ---- a log folder that cannot be created ----------------------------------------------------
home "$work/nolog"
first_run nolog
before="$(sealed)"
rm -rf "$data" && touch "$data"   # a file where the folder should be
run_once "log folder" -logging
has "$errfile" "title=\"Debug Log\"" && has "$errfile" "cannot create the folder $data/Quorvane/$folder" ||
  fail "[log folder] no message: $(cat "$errfile")"
[ "$(sealed)" = "$before" ] || fail "[log folder] sealed values changed"

# ---- the device constants file --------------------------------------------------------------
home "$work/constants"
mkdir -p "$config/Quorvane"
printf '[protocol]\nguardword=12344321\n' >"$config/Quorvane/device-constants.ini"
run_once "constants" -logging
has "$logfile" "device constants read from $config/Quorvane/device-constants.ini" || fail "[constants] not read"
has "$errfile" "Device Constants" && fail "[constants] a message for a valid file: $(cat "$errfile")"
printf '[protocol]\nscrambler=3CA7\n' >"$config/Quorvane/device-constants.ini"
run_once "constants invalid" -logging
has "$errfile" "title=\"Device Constants\"" && has "$errfile" "built-in values are used" ||
  fail "[constants invalid] no message: $(cat "$errfile")"

echo "$run runs, $failures failure(s)"
[ "$failures" -eq 0 ]
