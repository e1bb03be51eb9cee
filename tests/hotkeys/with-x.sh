#!/usr/bin/env bash
# Runs a command inside a private X server (Xvfb) with openbox as window manager, configured
# without any key binding: openbox's usual configuration grabs Alt+Space itself.
#
#   with-x.sh COMMAND [ARGS...]
#
# The command sees DISPLAY and a HOME of its own. Everything started here stops when the command
# ends. Exit status: the command's, or 97 when the server or the window manager cannot be started.
set -uo pipefail
(($#)) || { echo "with-x: no command given" >&2; exit 2; }
for tool in Xvfb openbox xprop; do
  command -v "$tool" >/dev/null || { echo "with-x: $tool is not installed" >&2; exit 97; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/velto-x.XXXXXX") || exit 97
xvfb_pid="" wm_pid=""
cleanup() {
  for pid in $wm_pid $xvfb_pid; do kill "$pid" 2>/dev/null; done
  for pid in $wm_pid $xvfb_pid; do
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$dir/home/.config/openbox" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
export XDG_CACHE_HOME="$dir/home/.cache" XAUTHORITY="$dir/home/.Xauthority"
cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <keyboard></keyboard>
  <mouse></mouse>
  <desktops><number>1</number></desktops>
</openbox_config>
XML

# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 200); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.025
done
if ! [ -s "$dir/display" ]; then
  echo "with-x: Xvfb did not start" >&2; cat "$dir/xvfb.log" >&2; exit 97
fi
export DISPLAY=":$(head -n1 "$dir/display")"

openbox --config-file "$dir/rc.xml" >"$dir/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.025
done
if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
  echo "with-x: openbox did not start" >&2; cat "$dir/openbox.log" >&2; exit 97
fi

"$@"
