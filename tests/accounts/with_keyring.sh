#!/usr/bin/env bash
# with_keyring.sh COMMAND...: runs COMMAND against a real Secret Service: a
# private D-Bus session bus (dbus-run-session) with a fresh gnome-keyring
# whose login keyring is created and unlocked with a known test password.
# Nothing of the user's own session or keyring is touched: HOME and the XDG
# folders point into a temporary folder that is removed at the end.
set -euo pipefail
if [ -z "${VT_KEYRING_INNER:-}" ]; then
  for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "with_keyring: $tool is missing" >&2; exit 1; }
  done
  scratch=$(mktemp -d /tmp/vt-keyring-XXXXXX)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -p "$scratch/home" "$scratch/data" "$scratch/config" "$scratch/runtime"
  chmod 700 "$scratch/runtime"
  status=0
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL HOME="$scratch/home" \
    XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/runtime" \
    VT_KEYRING_INNER=1 dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside the private session.
printf '%s' "vostrel-test-keyring" | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >"$XDG_RUNTIME_DIR/keyring.out" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT
# Wait (at most 20 s) until the Secret Service owns its name on the bus.
for _ in $(seq 1 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    "$@"
    exit $?
  fi
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
echo "with_keyring: the Secret Service did not start" >&2
cat "$XDG_RUNTIME_DIR/keyring.out" >&2 || true
exit 1
