# The checks of the shell tests, sourced: each failed check prints its description and counts
# in $failures; the test ends with finish_checks NAME.
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
has_line() { grep -qE -- "$2" "$1"; }  # has_line FILE REGEX
finish_checks() {  # finish_checks NAME: exit 1 when a check failed
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
  fi
  echo "$1 passed"
}
