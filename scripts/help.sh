# Sourced by the scripts beside it: their --help (or -help) prints the comment at the head
# of the script (its lines after the first, up to the first line that is not a comment)
# and ends it before anything is installed or built.
#
#   . "$top/scripts/help.sh"; answer_help "$0" "$@"

# Prints the head comment of SCRIPT.
print_help() {
  awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$1"
}

# Prints the head comment of SCRIPT and ends the script when an ARG asks for help.
answer_help() {
  local script="$1" a
  shift
  for a in "$@"; do
    case "$a" in
      --help | -help) print_help "$script"; exit 0 ;;
    esac
  done
}
