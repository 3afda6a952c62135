#!/usr/bin/env bash
# A program's start-up and shut-down as a process, inside the private test network:
#   startup_e2e.sh PROGRAM trawlmark|flashwright normal    (host namespace with ethA, ethB)
#   startup_e2e.sh PROGRAM trawlmark|flashwright nointerface   (only lo)
# A fourth argument names a settings tool that each run calls in its home before the
# program starts (Flashwright under tests/e2e/testdb.sh: the test production database).
# Every switch is given on a command line of its own and checked in the debug log's
# command-line line (or by what it does); a second copy without -randomport gets the -3
# message and ends non-zero; SIGTERM ends a running copy with status 0, the reply thread's
# exit line in the log and no socket left. Message boxes are answered and logged to
# standard error through QV_MESSAGEBOX_ANSWER.
set -u
prog="$1" kind="$2" mode="$3" settings_tool="${4:-}"
[ -n "${QV_E2E_DIR:-}" ] || { echo "runs inside tests/e2e/netns.sh; skipped"; exit 77; }
export QT_QPA_PLATFORM=offscreen QV_MESSAGEBOX_ANSWER=ok
case "$kind" in
  trawlmark) folder=Trawlmark log=trawlmark.log conf=Trawlmark.conf name=Trawlmark
             others="Flashwright or QV-OJN Zizar Udevuvu" ;;
  flashwright) folder=Flashwright log=tzkupdate.log conf=TZKUpdate.conf name=Flashwright others="Flashwright" ;;
  *) echo "unknown program kind $kind"; exit 64 ;;
esac
work="$(mktemp -d "$QV_E2E_DIR/startup.XXXXXX")"
# shellcheck source=startup_common.sh
source "$(dirname "$0")/startup_common.sh"
run=0

# start ARGS...: starts the program with a home of its own; sets pid, home, logfile, errfile.
start() {
  run=$((run + 1))
  home="$work/run$run"
  mkdir -p "$home" && chmod 700 "$home"
  logfile="$home/data/Quorvane/$folder/$log"
  errfile="$home/stderr"
  if [ -n "$settings_tool" ]; then
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
      "$settings_tool" || fail "[run $run] database settings not stored"
  fi
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home" \
    "$prog" "$@" 2>"$errfile" &
  pid=$!
}

hint3="- May not have this application open when $others is open."
text3="Network interface initialization error -3.\\n\\n- May not have multiple instances of this application open at the same time.\\n$hint3"
text1="Network interface initialization error -1.\\n\\nNo network interfaces are currently up.  Insure network interfaces are enabled and connected."

if [ "$mode" = nointerface ]; then
  start -logging
  finished
  [ "$status" -ne 0 ] || fail "-1: exit status 0 after a failed start-up"
  has "$errfile" "title=\"Initialization Failure\" flags=0x10 answer=ok text=\"$text1\"" || fail "-1: no message: $(cat "$errfile")"
  has "$logfile" "CV_Init() failure, error = -1" || fail "-1: not logged"
  echo "$failures failure(s)"
  [ "$failures" -eq 0 ]
  exit
fi

# ---- each switch, checked in the command-line line of the log --------------------------
# case: "ARGS (one per word, %20 for a blank)" "TEXT expected in the log"
if [ "$kind" = trawlmark ]; then
  cases=(
    "-LogLevel=5 -LOGGING|logging=1 loglevel=5 "
    "-logging -loglevel=3 -autoexpand=2|autoexpand=2 "
    "-logging -loglevel=3 -autoexpand|autoexpand=0 "
    "-logging -loglevel=3 -autoexpand=x|autoexpand=0 "
    "-logging -loglevel=3 -PRODUCTIONx|production=1 "
    "-logging -loglevel=3 -nobroadcast|nobroadcast=1 "
    "-logging -loglevel=3 -randomport|randomport=1"
    "-logging -loglevel=3 -serial|serial=0 port=\"\""
    "-logging -loglevel=3 -nomulticast|nomulticast=1 "
    "-logging -loglevel=3 -nounicast|nounicast=1 "
    "-logging -loglevel=3 -logconsole|logconsole=1 "
  )
else
  cases=(
    "-LogLevel=5 -LOGGING|logging=1 loglevel=5 "
    "-logging -loglevel=3 -Discover_Slower2|discover_slower=1 "
    "-logging -loglevel=3 -ENGINEERING|engineering=1 "
    "-logging -loglevel=3 -production|production=1"
    "-logging -loglevel=3 -randomport|randomport=1 "
    "-logging -loglevel=3 -serial|serial=0 port=\"\""
    "-logging -loglevel=3 -nomulticast|nomulticast=1 "
    "-logging -loglevel=3 -nounicast|nounicast=1 "
    "-logging -loglevel=3 -logconsole|logconsole=1 "
  )
fi
for c in "${cases[@]}"; do
  args="${c%%|*}" want="${c#*|}"
  # shellcheck disable=SC2086
  start $args
  wait_for "$logfile" "Process_CV_Replies() entry" || fail "[$args] the reply thread did not start"
  has "$logfile" "$want" || fail "[$args] expected \"$want\" in: $(grep -a 'command line' "$logfile")"
  case "$args" in
    *-nounicast*) bound 6163 && fail "[$args] a unicast socket is open"; bound 6173 || fail "[$args] no multicast socket" ;;
    *-nomulticast*) bound 6173 && fail "[$args] a multicast socket is open"; bound 6163 || fail "[$args] no unicast socket" ;;
    *-randomport*) bound 6163 && fail "[$args] the fixed unicast port is bound" ;;
    *) bound 6163 || fail "[$args] the unicast port is not bound" ;;
  esac
  case "$args" in
    *-logconsole*) has "$errfile" "Debugging Services initialized for $name" || fail "[$args] no console log" ;;
    *) has "$errfile" "Debugging Services" && fail "[$args] log lines on the console" ;;
  esac
  stop
  [ "$status" -eq 0 ] || fail "[$args] exit status $status after SIGTERM"
  has "$logfile" "Process_CV_Replies() exit" || fail "[$args] no reply-thread exit line"
  bound 6163 && fail "[$args] a socket outlived the program"
done

# Log level 0: the reply thread's level-3 lines are not written.
start -logging
wait_for "$logfile" "command line:" || fail "[-logging] no log"
sleep 0.5
stop
has "$logfile" "Process_CV_Replies()" && fail "[-logging] a level-3 line at level 0"
[ "$status" -eq 0 ] || fail "[-logging] exit status $status"

# -logconsole alone opens no log at all; nothing on the console either. Once the program has
# bound its port, the log would have been opened (that comes first), and the program ends on
# SIGTERM.
start -logconsole -loglevel=3
wait_bound 6163 || fail "[-logconsole] the unicast port was never bound"
stop
[ -e "$logfile" ] && fail "[-logconsole] a log file without -logging"
has "$errfile" "Debugging Services" && fail "[-logconsole] console lines without -logging"
[ "$status" -eq 0 ] || fail "[-logconsole] exit status $status"

# A serial port name with a blank inside double quotes (quotes removed, blank kept).
start -logging -loglevel=3 '-serial:"/nonexistent/tty S7"'
wait_for "$logfile" "Process_CV_Replies() entry" || fail "[-serial] the reply thread did not start"
has "$logfile" 'serial=1 port="/nonexistent/tty S7"' || fail "[-serial] $(grep -a 'command line' "$logfile")"
has "$logfile" "Initialize true serial port: /nonexistent/tty S7" || fail "[-serial] the port was not tried"
stop
[ "$status" -eq 0 ] || fail "[-serial] exit status $status"

# ---- a second copy: -3 without -randomport, a normal start with it -----------------------
start -logging -loglevel=3
first=$pid firstlog=$logfile
wait_for "$logfile" "Process_CV_Replies() entry" || fail "[first copy] did not start"
start -logging
finished
[ "$status" -ne 0 ] || fail "[second copy] exit status 0 after -3"
has "$errfile" "title=\"Initialization Failure\" flags=0x10 answer=ok text=\"$text3\"" ||
  fail "[second copy] no -3 message: $(cat "$errfile")"
has "$logfile" "CV_Init() failure, error = -3" || fail "[second copy] failure not logged"
has "$logfile" "Process_CV_Replies()" && fail "[second copy] a reply thread ran"
start -logging -loglevel=3 -randomport
wait_for "$logfile" "Process_CV_Replies() entry" || fail "[second copy, -randomport] did not start"
stop
[ "$status" -eq 0 ] || fail "[second copy, -randomport] exit status $status"
pid=$first logfile=$firstlog
stop
[ "$status" -eq 0 ] || fail "[first copy] exit status $status"
has "$logfile" "Process_CV_Replies() exit" || fail "[first copy] no reply-thread exit line"
# The settings were saved on the way out, the secrets in protected form only.
conffile="$work/run$((run - 2))/config/Quorvane/$conf"
has "$conffile" "intMainDialogWidth=" || fail "settings not saved at SIGTERM ($conffile)"
if [ "$kind" = flashwright ]; then
  has "$conffile" "strPassword=\"@ByteArray(" || fail "strPassword not stored protected"
  has "$logfile" "software version " || fail "no software version line"
else
  has "$conffile" "strGlobalPasswordEnabled=\"@ByteArray(" || fail "global password not stored protected"
fi
ss -uanH | grep -q . && fail "sockets left: $(ss -uanH)"

echo "$run runs, $failures failure(s)"
[ "$failures" -eq 0 ]
