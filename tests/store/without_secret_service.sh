#!/bin/sh
# Runs a test under its own session bus on which no Secret Service exists or can be started,
# in a temporary HOME.
set -eu
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
unset DISPLAY WAYLAND_DISPLAY
conf="$(dirname "$0")/bus-without-services.conf"
exec dbus-run-session --config-file="$conf" -- "$@"
