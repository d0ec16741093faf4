#!/usr/bin/env bash
# The program's start loads none of the libraries it opens later (the
# tunnel stack, OpenSSL, libvlc, libsecret, GIO): a new call that bypasses
# their late loading links one of them again, and this names it.  The
# tunnel module exports its table and nothing else.
set -uo pipefail
program=$1
module=$2
fail=0
needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libnice libsoup libjson-glib libgnutls libssl libcrypto libvlc libsecret libgio libgobject; do
  if grep -q "^$lib[.-]" <<<"$needed"; then
    echo "the program loads $lib at start" >&2
    fail=1
  fi
done
exports=$(nm -D --defined-only "$module" | awk '$2 ~ /[TDBRW]/ {print $3}')
if [ "$exports" != "zup2p_module_table" ]; then
  echo "the tunnel module exports more than its table:" >&2
  echo "$exports" | head -5 >&2
  fail=1
fi
exit $fail
