#!/usr/bin/env bash
# The TSan suite's options (TSAN_OPTIONS as scripts/test-sanitizers sets
# them: its suppressions file, uninstrumented libraries ignored) report a
# race between the program's own frames even when both threads run through
# an uninstrumented library: tsan_project_race races on a field from a GLib
# thread against a main-loop callback ("glib") and from a QThread against its
# starter ("qt").  Each must be reported with the suite's options, and each
# must be hidden when a library-wide "race:" suppression replaces the
# suite's file (that shows the race's stacks really pass through the
# library, so the first check means something).
set -euo pipefail
exe=$1
case ${TSAN_OPTIONS:-} in
  *suppressions=*) ;;
  *) echo "TSAN_OPTIONS holds no suppressions: run the TSan suite through scripts/test-sanitizers" >&2
     exit 1 ;;
esac
suite=$TSAN_OPTIONS
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf 'race:libglib-2.0.so\nrace:libQt6Core.so\n' >"$tmp/wide.txt"
wide=$(printf '%s' "$suite" | sed "s|suppressions=[^:]*|suppressions=$tmp/wide.txt|")
fail=0
for mode in glib qt; do
  # Later options win: a report ends the run with a known status.
  rc=0
  TSAN_OPTIONS="$suite:halt_on_error=1:exitcode=66" "$exe" "$mode" 2>"$tmp/out" || rc=$?
  if [ $rc -ne 66 ] || ! grep -q 'WARNING: ThreadSanitizer: data race' "$tmp/out" ||
     ! grep -q 'bump_counter' "$tmp/out"; then
    echo "FAIL $mode: the race was not reported with the suite's options (exit $rc)" >&2
    cat "$tmp/out" >&2
    fail=1
  else
    echo "ok $mode: reported with the suite's options"
  fi
  rc=0
  TSAN_OPTIONS="$wide:halt_on_error=1:exitcode=66" "$exe" "$mode" 2>"$tmp/out" || rc=$?
  if [ $rc -ne 0 ] || grep -q 'ThreadSanitizer' "$tmp/out"; then
    echo "FAIL $mode: a library-wide race: suppression did not hide the race (exit $rc);" \
         "the program no longer races through the library's frames" >&2
    cat "$tmp/out" >&2
    fail=1
  else
    echo "ok $mode: hidden by a library-wide race: suppression"
  fi
done
exit $fail
