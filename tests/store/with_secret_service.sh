#!/bin/sh
# Runs a test under its own session bus with an unlocked gnome-keyring, in a temporary HOME, and
# stops both afterwards. Nothing of the user's own session is touched.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL
exec dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >"$HOME/keyring.log" 2>&1 &
  keyring=$!
  i=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true; do
    i=$((i + 1))
    if [ $i -gt 400 ]; then echo "gnome-keyring did not start" >&2; cat "$HOME/keyring.log" >&2; exit 1; fi
    sleep 0.05
  done
  set +e
  "$@"
  rc=$?
  kill $keyring 2>/dev/null
  wait $keyring 2>/dev/null
  exit $rc
' sh "$@"
