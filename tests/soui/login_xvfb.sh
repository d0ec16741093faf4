#!/usr/bin/env bash
# Starts the program under Xvfb as scripts/run does, checks that the login
# window is on the display, clicks its close button and expects exit status 0
# with nothing left running.
set -euo pipefail
build=${1:?build folder}
exe="$build/bin/Vostrel"
for tool in xvfb-run xdotool xwd convert; do
  command -v "$tool" >/dev/null || { echo "login_xvfb: $tool is missing" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" LANG=en_US.UTF-8
mkdir -p "$HOME/Documents"
unset QT_QPA_PLATFORM
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  set -u
  "$0" & pid=$!
  wid=""
  for i in $(seq 1 100); do
    wid=$(xdotool search --onlyvisible --name "^Vostrel$" 2>/dev/null | head -1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "login_xvfb: no login window" >&2; kill $pid; exit 1; }
  sleep 0.5
  xwd -root -silent | convert xwd:- "$1/screen.png"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  # The close button sits 22 px from the right edge, 20 px from the top.
  xdotool mousemove $((X + WIDTH - 22)) $((Y + 20)) click 1
  for i in $(seq 1 100); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $pid 2>/dev/null; then echo "login_xvfb: still running after close" >&2; kill $pid; exit 1; fi
  wait $pid; rc=$?
  echo "login_xvfb: exit status $rc"
  exit $rc
' "$exe" "$work"
size=$(stat -c %s "$work/screen.png")
echo "login_xvfb: screenshot $size bytes"
[ "$size" -gt 5000 ]
if [ -n "${VOSTREL_SCREENSHOT:-}" ]; then cp "$work/screen.png" "$VOSTREL_SCREENSHOT"; fi
