#!/usr/bin/env bash
# A private production database server for one test run:
#   tests/e2e/testdb.sh run -- COMMAND [ARGS...]
# Makes a data folder under $TMPDIR, starts the database server on 127.0.0.1 at a free TCP
# port (and a Unix socket in that folder), loads tests/e2e/testdb_schema.sql, runs COMMAND
# and stops the server and removes the folder again (also after a failure or a signal).
# Inside a namespace of netns.sh the server listens on that namespace's loopback only.
#
# COMMAND sees:
#   QV_DB_HOST=127.0.0.1  QV_DB_PORT  QV_DB_NAME=product
#   QV_DB_ACCOUNT=product_update  QV_DB_PASSWORD      the account the programs use
#   QV_DB_ADMIN=qv_admin  QV_DB_ADMIN_PASSWORD        an account that may do anything on this
#                                                     private server: empty and fill the tables,
#                                                     make other accounts and databases (test
#                                                     fixtures)
#   QV_DB_SOCKET                                      the server's Unix socket
#   QV_DB_PID                                         the server's process (a test may stop
#                                                     and continue it: a server that hangs)
#   QV_DB_RESTART_PID  QV_DB_RESTARTS                 a SIGUSR1 to that process restarts the
#                                                     server: it shuts down as on a stop and
#                                                     starts again on the same port with the
#                                                     same data; the file QV_DB_RESTARTS then
#                                                     holds how many restarts are done (the
#                                                     server's new process is not exported)
# Both passwords are made new for every run. Exit status: COMMAND's, 70 when the server
# could not be started, 64 for bad usage.
set -u
[ "${1:-}" = run ] && [ "${2:-}" = -- ] && [ $# -ge 3 ] || { echo "usage: $0 run -- COMMAND [ARGS...]" >&2; exit 64; }
shift 2

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
server="$(command -v mariadbd || echo /usr/sbin/mariadbd)"
installdb="$(command -v mariadb-install-db || echo /usr/bin/mariadb-install-db)"
client="$(command -v mariadb || echo /usr/bin/mariadb)"
for tool in "$server" "$installdb" "$client"; do
  [ -x "$tool" ] || { echo "testdb: $tool is missing (scripts/setup installs mariadb-server)" >&2; exit 70; }
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/qvdb.XXXXXX")"
pid=""
child=""
cleanup() {
  [ -n "$child" ] && kill -TERM "$child" 2>/dev/null && wait "$child" 2>/dev/null
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -CONT "$pid" 2>/dev/null  # a test may have left it stopped
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

user_args=()
[ "$(id -u)" -eq 0 ] && user_args=(--user=root)

# A temporary folder of the server's own: servers of tests run side by side otherwise share
# /tmp for their temporary tables, and one making its data folder can trip over another's.
mkdir -p "$dir/tmp"
if ! "$installdb" --no-defaults --datadir="$dir/data" "${user_args[@]}" --auth-root-authentication-method=socket \
     --skip-test-db --skip-name-resolve --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1; then
  echo "testdb: making the data folder failed:" >&2; cat "$dir/install.log" >&2; exit 70
fi

socket="$dir/server.sock"
# Starts the server on $port and waits until it answers; started=1 when it does.
start_server() {
  started=0
  "$server" --no-defaults --datadir="$dir/data" "${user_args[@]}" --bind-address=127.0.0.1 --port="$port" \
    --socket="$socket" --pid-file="$dir/server.pid" --log-error="$dir/server.log" --skip-name-resolve --tmpdir="$dir/tmp" \
    --skip-log-bin --innodb-buffer-pool-size=32M --innodb-flush-log-at-trx-commit=0 --max-connections=50 >>"$dir/server.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    "$client" --no-defaults --protocol=socket --socket="$socket" -uroot -e 'SELECT 1' >/dev/null 2>&1 && { started=1; break; }
    sleep 0.1
  done
}
started=0
for _ in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  ss -tanH "sport = :$port" 2>/dev/null | grep -q . && continue
  start_server
  [ "$started" -eq 1 ] && break
  kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""
done
if [ "$started" -ne 1 ]; then
  echo "testdb: the database server did not start:" >&2; tail -n 30 "$dir/server.log" >&2; exit 70
fi

password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
admin_password="$(head -c 18 /dev/urandom | base64 | tr -d '/+=')"
if ! { cat "$here/testdb_schema.sql"; cat <<SQL
CREATE USER 'product_update'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT SELECT, INSERT, UPDATE, DELETE, LOCK TABLES ON product.* TO 'product_update'@'127.0.0.1';
CREATE USER 'qv_admin'@'127.0.0.1' IDENTIFIED BY '$admin_password';
GRANT ALL PRIVILEGES ON *.* TO 'qv_admin'@'127.0.0.1' WITH GRANT OPTION;
SQL
} | "$client" --no-defaults --protocol=socket --socket="$socket" -uroot 2>"$dir/schema.log"; then
  echo "testdb: loading the schema failed:" >&2; cat "$dir/schema.log" >&2; exit 70
fi

export QV_DB_HOST=127.0.0.1 QV_DB_PORT="$port" QV_DB_NAME=product QV_DB_SOCKET="$socket" QV_DB_PID="$pid"
export QV_DB_ACCOUNT=product_update QV_DB_PASSWORD="$password"
export QV_DB_ADMIN=qv_admin QV_DB_ADMIN_PASSWORD="$admin_password"
export QV_DB_RESTART_PID=$$ QV_DB_RESTARTS="$dir/restarts"
echo 0 >"$dir/restarts"
restarts=0
restart_wanted=0
trap 'restart_wanted=1' USR1
"$@" &
child=$!
while :; do
  wait "$child"
  rc=$?
  # A wait a signal broke off: the command still runs.
  if kill -0 "$child" 2>/dev/null; then
    if [ "$restart_wanted" -eq 1 ]; then
      restart_wanted=0
      kill -TERM "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      start_server
      if [ "$started" -ne 1 ]; then
        echo "testdb: the database server did not start again:" >&2; tail -n 30 "$dir/server.log" >&2
      fi
      restarts=$((restarts + 1))
      echo "$restarts" >"$dir/restarts.new" && mv "$dir/restarts.new" "$dir/restarts"
    fi
    continue
  fi
  exit "$rc"
done
