#!/usr/bin/env bash
# The compiler checks WriteLog's arguments against its format: a matching
# call compiles, a wrong type, a missing argument and a non-literal format
# without arguments (outside text used as a format) do not.
set -uo pipefail
cxx=$1
frame=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
check() {
  "$cxx" -std=c++20 -fsyntax-only -Wformat=2 -Werror=format -Werror=format-security -I"$frame" "$here/logcheck/$1" 2>/dev/null
}
fail=0
check good.cpp || { echo "good.cpp should compile" >&2; fail=1; }
for f in bad_type.cpp bad_count.cpp outside_text.cpp; do
  if check "$f"; then echo "$f compiled, but its format does not match" >&2; fail=1; fi
done
exit $fail
