# Sourced by the launchers: a temporary HOME and a private session bus, both gone when the shell
# exits. The shell starts and reaps the bus itself, so no process outlives the test.
tmp=$(mktemp -d)
bus=""
cleanup() {
  if [ -n "$bus" ]; then
    kill "$bus" 2>/dev/null || true
    wait "$bus" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" XDG_DATA_HOME="$tmp/home/.local/share"
export XDG_CONFIG_HOME="$tmp/home/.config" XDG_CACHE_HOME="$tmp/home/.cache"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL

# start_bus CONFIG_FILE: starts dbus-daemon with that configuration and exports its address.
start_bus() {
  dbus-daemon --config-file="$1" --nofork --print-address=3 3>"$tmp/bus-address" 2>"$tmp/bus.log" &
  bus=$!
  for _ in $(seq 1 400); do
    [ -s "$tmp/bus-address" ] && break
    sleep 0.05
  done
  if [ ! -s "$tmp/bus-address" ]; then
    echo "the session bus did not start" >&2
    cat "$tmp/bus.log" >&2
    exit 1
  fi
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$tmp/bus-address")
  export DBUS_SESSION_BUS_ADDRESS
}
