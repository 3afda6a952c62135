# Shell helpers of the start-up scripts (sourced): a failure count, waits for a started
# program ($pid) and its end, and file checks. The waits end at the event they wait for; their
# bounds (a minute) only stop a run that would never get there, also on a busy machine.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# wait_for FILE TEXT: until FILE holds TEXT.
wait_for() {
  for _ in $(seq 1 1200); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || { grep -qF -- "$2" "$1" 2>/dev/null; return; }
    sleep 0.05
  done
  return 1
}
# wait_bound PORT: until the program has bound UDP port PORT (its library is up).
wait_bound() {
  for _ in $(seq 1 1200); do
    bound "$1" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
# stop: SIGTERM and wait; sets status.
stop() {
  kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "run $run did not end after SIGTERM"; fi
  wait "$pid"; status=$?
}
# finished: waits for a program that ends by itself; sets status.
finished() {
  for _ in $(seq 1 1200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid"; fail "run $run did not end by itself"; fi
  wait "$pid"; status=$?
}
bound() { ss -uanH "sport = :$1" | grep -q .; }
has() { grep -qF -- "$2" "$1" 2>/dev/null; }
