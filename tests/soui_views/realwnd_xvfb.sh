#!/usr/bin/env bash
# Under Xvfb (the xcb platform) a real-window control gives the id of a
# window the X server knows (checked with xwininfo inside the test).
set -euo pipefail
tests=${1:?test executable}
res=${2:?resource folder}
for tool in xvfb-run xwininfo; do
  command -v "$tool" >/dev/null || { echo "realwnd_xvfb: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work" VT_TEST_RES="$res" VT_REQUIRE_X11=1 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" "$tests" --gtest_filter='RealWindow.*'
