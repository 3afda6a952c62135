#!/usr/bin/env bash
# The private test network of the end-to-end tests (see README.md beside this file).
#
#   netns.sh run [--devsim PATH] [--no-sim] [--loopback-only] [--delay-ms N] [--keep]
#                [--prefix-a LEN] [--two-subnets-a] [--sim-args-a|-b|-c "ARGS"] -- COMMAND...
#
# Builds the namespaces host, lan A, lan B (a bridge), router and lan C, starts one device
# simulator per lan namespace, runs COMMAND inside the host namespace and removes it all
# again. Every veth pair is created inside the test's own namespaces: nothing is attached
# to the machine's namespace, so no test traffic reaches a real interface.
#
# Exit status: COMMAND's; 77 when namespaces cannot be made here (skipped); 70 when setting
# up the network failed; 64 for a usage error.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
orig_args=("$@")

usage() {
  sed -n '2,13p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//' >&2
  exit 64
}
say() { echo "netns.sh: $*" >&2; }

[ "${1:-}" = run ] || usage
shift
devsim="${QV_DEVSIM:-}"
no_sim=0
loopback_only=0
delay_ms=20
keep=0
prefix_a=24
two_subnets_a=0
sim_args_a=""
sim_args_b=""
sim_args_c=""
while [ $# -gt 0 ]; do
  case "$1" in
    --devsim) devsim="${2:?}"; shift 2 ;;
    --no-sim) no_sim=1; shift ;;
    --loopback-only) loopback_only=1; no_sim=1; shift ;;
    --delay-ms) delay_ms="${2:?}"; shift 2 ;;
    --keep) keep=1; shift ;;
    --prefix-a) prefix_a="${2:?}"; shift 2 ;;
    --two-subnets-a) two_subnets_a=1; shift ;;
    --sim-args-a) sim_args_a="${2?}"; shift 2 ;;
    --sim-args-b) sim_args_b="${2?}"; shift 2 ;;
    --sim-args-c) sim_args_c="${2?}"; shift 2 ;;
    --) shift; break ;;
    *) usage ;;
  esac
done
[ $# -gt 0 ] || usage
case "$prefix_a" in 16|17|18|19|20|21|22|23|24) ;; *) say "--prefix-a takes 16 to 24"; exit 64 ;; esac
# Subnet A: 192.0.2.1/24 by default; a shorter prefix makes room for thousands of devices
# from 192.0.2.10 up (the addresses never leave the private network).
mask_a=$(( (0xFFFFFFFF << (32 - prefix_a)) & 0xFFFFFFFF ))
ip_a=$(( (192 << 24) | (0 << 16) | (2 << 8) ))
dotted() { echo "$(( ($1 >> 24) & 255 )).$(( ($1 >> 16) & 255 )).$(( ($1 >> 8) & 255 )).$(( $1 & 255 ))"; }
net_a="$(dotted $(( ip_a & mask_a )))/$prefix_a"
bcast_a="$(dotted $(( (ip_a & mask_a) | (~mask_a & 0xFFFFFFFF) )))"

# ---- privileges ---------------------------------------------------------------------------
command -v ip >/dev/null 2>&1 || { say "iproute2 (ip) is missing; skipped"; exit 77; }
if [ "$(id -u)" -ne 0 ]; then
  # Without root: a user namespace of our own, with a private mount namespace in which the
  # named network namespaces live (they vanish with it).
  if [ -z "${QV_E2E_USERNS:-}" ] && unshare -Urnm --propagation private true 2>/dev/null; then
    exec unshare -Urnm --propagation private env QV_E2E_USERNS=1 bash "${BASH_SOURCE[0]}" run "${orig_args[@]:1}"
  fi
  say "needs root or unprivileged user namespaces; skipped"
  exit 77
fi
if [ -n "${QV_E2E_USERNS:-}" ]; then
  # Only this private mount namespace sees the tmpfs; ip netns keeps its files there.
  if [ -d /run/netns ]; then
    mount -t tmpfs -o mode=0755 qve2e /run/netns || { say "cannot mount /run/netns; skipped"; exit 77; }
  else
    mount -t tmpfs -o mode=0755 qve2e /run || { say "cannot mount /run; skipped"; exit 77; }
  fi
fi

if [ "$no_sim" -eq 0 ]; then
  if [ -z "$devsim" ]; then
    devsim="$(ls -t "$top"/build*/tests/sim/devsim 2>/dev/null | head -n 1)"
  fi
  if [ -z "$devsim" ] || [ ! -x "$devsim" ]; then
    say "devsim not found (give --devsim PATH or QV_DEVSIM)"
    exit 70
  fi
  devsim="$(cd "$(dirname "$devsim")" && pwd)/$(basename "$devsim")"
fi

# ---- names and clean-up -------------------------------------------------------------------
prefix="qve2e"
rand="$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')"
run_id="$prefix-$$-$rand"
NS_HOST="$run_id-host"
NS_A="$run_id-lana"
NS_B="$run_id-lanb"
NS_R="$run_id-router"
NS_C="$run_id-lanc"
all_ns=("$NS_HOST" "$NS_A" "$NS_B" "$NS_R" "$NS_C")
[ "$loopback_only" -eq 1 ] && all_ns=("$NS_HOST")

sim_pids=()
cmd_pid=""
dir=""
cleaned=0

# Stops every process still inside a namespace of ours, then deletes the namespace.
remove_ns() {
  local ns="$1" pids p
  pids="$(ip netns pids "$ns" 2>/dev/null)"
  if [ -n "$pids" ]; then
    for p in $pids; do kill -TERM "$p" 2>/dev/null; done
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      pids="$(ip netns pids "$ns" 2>/dev/null)"
      [ -z "$pids" ] && break
      sleep 0.1
    done
    for p in $pids; do kill -KILL "$p" 2>/dev/null; done
  fi
  ip netns del "$ns" 2>/dev/null || true
}

# Ends a process this script started: TERM, up to two seconds, then KILL; reaps it.
stop_child() {
  kill -TERM "$1" 2>/dev/null || { wait "$1" 2>/dev/null; return 0; }
  for _ in $(seq 1 20); do
    kill -0 "$1" 2>/dev/null || break
    [ "$(awk '/^State:/ {print $2}' "/proc/$1/status" 2>/dev/null)" = Z ] && break
    sleep 0.1
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  return 0
}

cleanup() {
  [ "$cleaned" -eq 1 ] && return
  cleaned=1
  if [ "$keep" -eq 1 ]; then
    say "kept: namespaces ${all_ns[*]}, folder $dir"
    say "remove with: for n in ${all_ns[*]}; do ip netns del \$n; done; rm -rf $dir"
    return
  fi
  [ -n "$cmd_pid" ] && stop_child "$cmd_pid"
  local p
  for p in "${sim_pids[@]}"; do kill -TERM "$p" 2>/dev/null; done
  for p in "${sim_pids[@]}"; do stop_child "$p"; done
  local ns
  for ns in "${all_ns[@]}"; do remove_ns "$ns"; done
  [ -n "$dir" ] && rm -rf "$dir"
}

on_signal() {
  say "interrupted by $1"
  cleanup
  trap - EXIT
  exit "$2"
}
trap cleanup EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP

# Namespaces of earlier runs that were killed before they could clean up: their owner is gone.
for f in /run/netns/"$prefix"-*; do
  [ -e "$f" ] || continue
  name="${f##*/}"
  owner="${name#"$prefix"-}"
  owner="${owner%%-*}"
  case "$owner" in '' | *[!0-9]*) continue ;; esac
  if ! kill -0 "$owner" 2>/dev/null; then
    say "removing $name left by an earlier run"
    remove_ns "$name"
  fi
done
for d in "${TMPDIR:-/tmp}/$prefix"-*; do
  [ -d "$d" ] && [ -O "$d" ] || continue
  owner="${d##*/}"
  owner="${owner#"$prefix"-}"
  owner="${owner%%-*}"
  case "$owner" in '' | *[!0-9]*) continue ;; esac
  kill -0 "$owner" 2>/dev/null || rm -rf "$d"
done

dir="$(mktemp -d "${TMPDIR:-/tmp}/$run_id.XXXXXX")" || exit 70
chmod 0755 "$dir"

fail() {
  say "setting up the network failed: $*"
  exit 70
}
in_ns() { ip netns exec "$1" "${@:2}"; }
sysctl_set() { local ns="$1"; shift; in_ns "$ns" sysctl -qw "$@" >/dev/null || fail "sysctl $* in $ns"; }

# ---- the network --------------------------------------------------------------------------
# One `ip -batch` per namespace keeps set-up quick; a batch stops at its first error.
batch() {  # namespace, then the commands on standard input
  local ns="$1" out
  if [ -n "$ns" ]; then out="$(ip -n "$ns" -batch - 2>&1)"; else out="$(ip -batch - 2>&1)"; fi || fail "${ns:-ip}: $out"
}
printf 'netns add %s\n' "${all_ns[@]}" | batch ""
for ns in "${all_ns[@]}"; do echo "link set lo up" | batch "$ns"; done

if [ "$loopback_only" -eq 0 ]; then
  # Subnet A: host ethA <-> lan A eth0. Subnet B: host ethB -> the bridge of lan B.
  batch "$NS_HOST" <<EOF
link add ethA type veth peer name eth0 netns $NS_A
link add ethB type veth peer name tohost netns $NS_B
addr add 192.0.2.1/$prefix_a dev ethA
addr add 198.51.100.1/24 dev ethB
link set ethA up
link set ethB up
EOF
  # The router between subnet B and subnet C.
  batch "$NS_R" <<EOF
link add rB type veth peer name torouter netns $NS_B
link add rC type veth peer name eth0 netns $NS_C
addr add 198.51.100.254/24 dev rB
addr add 203.0.113.1/24 dev rC
link set rB up
link set rC up
EOF
  # Lan B: a bridge joins the host, the lan's own devices and the router.
  batch "$NS_B" <<EOF
link add br0 type bridge stp_state 0 forward_delay 0 mcast_snooping 0
link set br0 up
link set tohost master br0
link set torouter master br0
link set tohost up
link set torouter up
addr add 198.51.100.2/24 dev br0
EOF
  batch "$NS_A" <<EOF
addr add 192.0.2.2/$prefix_a dev eth0
link set eth0 up
EOF
  # Lan C behind the router, off-link for the host.
  batch "$NS_C" <<EOF
addr add 203.0.113.2/24 dev eth0
link set eth0 up
route add default via 203.0.113.1 dev eth0
EOF
  echo "route add 203.0.113.0/24 via 198.51.100.254 dev ethB" | batch "$NS_HOST"
  if [ "$two_subnets_a" -eq 1 ]; then
    # A second subnet on the link of lan A: the host's ethA gets a second address (as a
    # laptop given one to reach factory-default devices), lan A keeps .2 of it too.
    echo "addr add 198.18.0.1/24 dev ethA" | batch "$NS_HOST"
    echo "addr add 198.18.0.2/24 dev eth0" | batch "$NS_A"
  fi

  router_sysctls=(net.ipv4.ip_forward=1)
  for c in all default rB rC; do
    router_sysctls+=("net.ipv4.conf.$c.bc_forwarding=1" "net.ipv4.conf.$c.rp_filter=0")
  done
  sysctl_set "$NS_R" "${router_sysctls[@]}"
  for ns in "$NS_A" "$NS_B" "$NS_C"; do
    sysctl_set "$ns" net.ipv4.conf.all.promote_secondaries=1 net.ipv4.conf.default.promote_secondaries=1
  done
fi

# ---- the simulators -----------------------------------------------------------------------
start_sim() {  # letter namespace interface extra-arguments
  local letter="$1" ns="$2" itf="$3" sock="$dir/sim-$1.sock" extra
  read -r -a extra <<<"$4"
  ip netns exec "$ns" "$devsim" --control "$sock" --interface "$itf" --delay-ms "$delay_ms" \
    --die-with-parent "${extra[@]}" >"$dir/devsim-$letter.log" 2>&1 &
  sim_pids+=("$!")
}
wait_sim() {  # letter pid
  local sock="$dir/sim-$1.sock"
  for _ in $(seq 1 600); do
    [ -S "$sock" ] && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.05
  done
  cat "$dir/devsim-$1.log" >&2 2>/dev/null
  fail "devsim of lan $1 did not start"
}

# Far devices (tests/sim/README.md): QV_FAR_SEED makes every simulator of this run play them
# (a whole test run switches so); QV_FAR_CI_SEED is the seed of the tests registered to run so.
far_seed="${QV_FAR_SEED:-${QV_FAR_CI_SEED:-}}"
if [ "$no_sim" -eq 0 ] && [ -n "$far_seed" ]; then
  case "$far_seed" in '' | *[!0-9]* | ??????????*) say "QV_FAR_SEED must be a whole number of at most 9 digits"; exit 64 ;; esac
  say "far devices, seed $far_seed (replay: QV_FAR_SEED=$far_seed)"
  sim_args_a="--far $far_seed $sim_args_a"
  sim_args_b="--far $far_seed $sim_args_b"
  sim_args_c="--far $far_seed $sim_args_c"
fi
if [ "$no_sim" -eq 0 ]; then
  start_sim a "$NS_A" eth0 "$sim_args_a"
  start_sim b "$NS_B" br0 "$sim_args_b"
  start_sim c "$NS_C" eth0 "$sim_args_c"
  wait_sim a "${sim_pids[0]}"
  wait_sim b "${sim_pids[1]}"
  wait_sim c "${sim_pids[2]}"
  export QV_SIM_A="$dir/sim-a.sock" QV_SIM_B="$dir/sim-b.sock" QV_SIM_C="$dir/sim-c.sock"
else
  unset QV_SIM_A QV_SIM_B QV_SIM_C
fi

# ---- the command --------------------------------------------------------------------------
export QV_E2E_DIR="$dir" QV_NS_HOST="$NS_HOST" QV_E2E_LOOPBACK_ONLY="$loopback_only"
if [ "$no_sim" -eq 0 ] && [ -n "$far_seed" ]; then export QV_E2E_FAR_SEED="$far_seed"; else unset QV_E2E_FAR_SEED; fi
[ -n "$devsim" ] && export QV_DEVSIM="$devsim"
if [ "$loopback_only" -eq 0 ]; then
  export QV_NS_LAN_A="$NS_A" QV_NS_LAN_B="$NS_B" QV_NS_ROUTER="$NS_R" QV_NS_LAN_C="$NS_C"
  export QV_HOST_IF_A=ethA QV_HOST_IF_B=ethB QV_HOST_A=192.0.2.1 QV_HOST_B=198.51.100.1
  export QV_NET_A="$net_a" QV_NET_B=198.51.100.0/24 QV_NET_C=203.0.113.0/24
  export QV_BCAST_A="$bcast_a" QV_BCAST_B=198.51.100.255 QV_BCAST_C=203.0.113.255
  export QV_DEV_A=192.0.2.10 QV_DEV_B=198.51.100.10 QV_DEV_C=203.0.113.10
  export QV_ROUTER_B=198.51.100.254 QV_ROUTER_C=203.0.113.1
  if [ "$two_subnets_a" -eq 1 ]; then
    export QV_HOST_A2=198.18.0.1 QV_NET_A2=198.18.0.0/24 QV_BCAST_A2=198.18.0.255 QV_DEV_A2=198.18.0.10
  fi
fi

if [ -t 0 ]; then
  # A terminal: run in the foreground so that the command can read it and Ctrl-C reaches it.
  ip netns exec "$NS_HOST" "$@"
  rc=$?
else
  # Otherwise in the background, so that a signal to this script is handled at once.
  ip netns exec "$NS_HOST" "$@" <&0 &
  cmd_pid=$!
  wait "$cmd_pid"
  rc=$?
  cmd_pid=""
fi
exit "$rc"
