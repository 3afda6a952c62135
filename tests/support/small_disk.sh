#!/usr/bin/env bash
# Runs a command with a small file system of its own: 64 KiB of tmpfs, mounted in a private
# mount namespace (nothing of it is seen outside the command), its folder named in
# SMALL_DISK, so that a test can fill it to the last byte.
#   small_disk.sh COMMAND [ARGS...]
# Needs root; where no mount namespace can be made it exits 77 (the test is skipped).
set -u
if [ "${1:-}" != "--inside" ]; then
  if ! unshare -m --propagation private true 2>/dev/null; then
    echo "small_disk: no mount namespace can be made here; skipped" >&2
    exit 77
  fi
  exec unshare -m --propagation private bash "$0" --inside "$@"
fi
shift
dir="$(mktemp -d)"
if ! mount -t tmpfs -o size=64k,mode=0755 small-disk "$dir"; then
  rmdir "$dir"
  echo "small_disk: no small file system can be mounted here; skipped" >&2
  exit 77
fi
SMALL_DISK="$dir" "$@"
rc=$?
umount "$dir" && rmdir "$dir"
exit "$rc"
