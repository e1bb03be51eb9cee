#!/bin/bash
# Runs a test with its own session bus and an unlocked gnome-keyring in a temporary HOME, and stops
# both afterwards. Nothing of the user's own session is touched.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/private_session.sh"
start_bus "$here/bus-without-services.conf"

keyring=""
stop_keyring() {
  if [ -n "$keyring" ]; then
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
  fi
  cleanup
}
trap stop_keyring EXIT
printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$tmp/keyring.log" 2>&1 &
keyring=$!
for i in $(seq 1 400); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; then
    break
  fi
  if [ "$i" = 400 ]; then
    echo "gnome-keyring did not start" >&2
    cat "$tmp/keyring.log" >&2
    exit 1
  fi
  sleep 0.05
done
set +e
"$@"
exit $?
