#!/usr/bin/env bash
# Runs a command (the demo with its test in the program's place) with a fresh home for the
# person and a fresh folder for the demo's settings, both under SCRATCH, so the test can
# tell which of the two a setting changed in the demo lands in.
#   fresh_homes.sh SCRATCH COMMAND [ARG ...]
set -euo pipefail
scratch="$1"
shift
rm -rf "$scratch"
mkdir -p "$scratch/person"
unset XDG_CONFIG_HOME XDG_DATA_HOME
export HOME="$scratch/person" QV_DEMO_SETTINGS="$scratch/demo"
exec "$@"
