#!/usr/bin/env bash
# The player's screen tests on an X server: libvlc draws into the surface's
# X11 window (xcb platform under Xvfb).
set -euo pipefail
tests=${1:?test executable}
for tool in xvfb-run xwd convert; do
  command -v "$tool" >/dev/null || { echo "player_xvfb: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work" XDG_RUNTIME_DIR="$work" VT_REQUIRE_X11=1 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1024x768x24" "$tests" --gtest_filter='PlayerScreen.*'
