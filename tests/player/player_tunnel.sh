#!/usr/bin/env bash
# The player through the real tunnel: the box's tunnel side (tunnelctl:
# signalling, coturn, the box end over a tree holding a real clip) in a
# private network namespace, and the player's test binary in the same one.
set -euo pipefail
tests=${1:?test executable}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ctl=$here/../box/tunnel/tunnelctl
if [ -z "${PLAYER_TUNNEL_INNER:-}" ]; then
  exec unshare -n env PLAYER_TUNNEL_INNER=1 "$0" "$@"
fi
work=$(mktemp -d)
cleanup() { "$ctl" stop --dir "$work/run" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$ctl" net-setup
tree=$work/tree
mkdir -p "$tree/sda1/Ftp/alice/MyFiles/Video" "$tree/sda1/Ftp/alice/MyFiles/Doc"
echo "shopping list" > "$tree/sda1/Ftp/alice/MyFiles/Doc/notes.txt"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 \
  -f lavfi -i sine=frequency=440:sample_rate=44100 -t 12 -c:v libx264 -preset ultrafast -pix_fmt yuv420p \
  -c:a aac -movflags +faststart "$tree/sda1/Ftp/alice/MyFiles/Video/clip.mp4"
"$ctl" start --dir "$work/run" --room ZV000001 --tree "$tree" --account alice:alice-pass:alice@example.com \
  --parent-pid $$ >/dev/null
export HOME="$work" XDG_RUNTIME_DIR="$work" VT_TUNNEL_RUN="$work/run" QT_QPA_PLATFORM=offscreen
"$tests" --gtest_filter='PlayerThroughTunnel.*'
