#!/usr/bin/env bash
# Runs a command on a private desktop: a virtual X server (Xvfb), openbox as window manager with
# no key or mouse bindings (its usual ones grab Alt+Space and friends), the xcompmgr compositor
# (transparent windows need one; --compositor picom takes Debian's picom instead), all inside a
# session bus of its own (dbus-run-session).
#
#   with-x.sh [--screen WxHxD] [--compositor xcompmgr|picom] [--no-compositor] [--no-wm] [--] COMMAND [ARGS...]
#
# The command sees DISPLAY, DBUS_SESSION_BUS_ADDRESS and a HOME, XDG_RUNTIME_DIR,
# XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_CACHE_HOME of its own in a temporary folder, also named
# in VELTO_X_DIR. The default screen is 1920x1080x24. Everything started here stops when the
# command ends, also when this script is killed. Exit status: the command's, or 97 when the
# desktop cannot be started.
set -uo pipefail

screen=1920x1080x24
compositor=1
compositor_name=xcompmgr
wm=1
while (($#)); do
  case "$1" in
    --screen) screen="$2"; shift 2 ;;
    --compositor)
      case "$2" in xcompmgr|picom) compositor_name="$2" ;; *) echo "with-x: unknown compositor $2" >&2; exit 2 ;; esac
      shift 2 ;;
    --no-compositor) compositor=0; shift ;;
    --no-wm) wm=0; shift ;;
    --) shift; break ;;
    -*) echo "with-x: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
(($#)) || { echo "with-x: no command given" >&2; exit 2; }

# Outside a session bus, start one and come back in it.
if [ -z "${VELTO_X_IN_SESSION:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "with-x: dbus-run-session is not installed" >&2; exit 97; }
  args=(--screen "$screen" --compositor "$compositor_name")
  ((compositor)) || args+=(--no-compositor)
  ((wm)) || args+=(--no-wm)
  # A private configuration: no system session services to start.
  conf=$(mktemp "${TMPDIR:-/tmp}/velto-bus.XXXXXX.conf") || exit 97
  cat >"$conf" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
XML
  VELTO_X_IN_SESSION=1 VELTO_X_OUTER=$$ dbus-run-session --config-file="$conf" -- "$0" "${args[@]}" -- "$@"
  status=$?
  rm -f "$conf"
  exit $status
fi

tools=(Xvfb)
((wm)) && tools+=(openbox xprop)
((compositor)) && tools+=("$compositor_name")
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "with-x: $tool is not installed" >&2; exit 97; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/velto-x.XXXXXX") || exit 97
pids=()
cmd=""
cleanup() {
  # The command first (when it is still running), then the desktop under it.
  if [ -n "$cmd" ] && kill -0 "$cmd" 2>/dev/null; then
    kill "$cmd" 2>/dev/null
    for _ in $(seq 40); do kill -0 "$cmd" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$cmd" 2>/dev/null
  fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
# Should the outer script be killed outright, nothing of ours stays behind.
if [ -n "${VELTO_X_OUTER:-}" ]; then
  (
    trap - EXIT INT TERM
    while kill -0 "$VELTO_X_OUTER" 2>/dev/null; do sleep 1; done
    kill -TERM $$ 2>/dev/null
  ) &
  pids+=($!)
fi

mkdir -p "$dir/home/.config/openbox" "$dir/home/.local/share" "$dir/home/.cache" "$dir/run"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
export XDG_DATA_HOME="$dir/home/.local/share" XDG_CACHE_HOME="$dir/home/.cache"
export XAUTHORITY="$dir/home/.Xauthority" VELTO_X_DIR="$dir"
unset WAYLAND_DISPLAY

# -displayfd picks a free display number and writes it once the server accepts clients.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset +extension COMPOSITE 3>"$dir/display" \
  2>"$dir/xvfb.log" &
pids+=($!)
for _ in $(seq 2400); do
  [ -s "$dir/display" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || break
  sleep 0.025
done
if ! [ -s "$dir/display" ]; then
  echo "with-x: Xvfb did not start:" >&2
  cat "$dir/xvfb.log" >&2
  exit 97
fi
export DISPLAY=":$(tr -d '[:space:]' <"$dir/display")"

if ((wm)); then
  cat >"$dir/rc.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <placement><policy>Smart</policy></placement>
  <keyboard></keyboard>
  <mouse></mouse>
  <desktops><number>1</number></desktops>
</openbox_config>
XML
  openbox --config-file "$dir/rc.xml" >"$dir/openbox.log" 2>&1 &
  pids+=($!)
  # The window manager is up once it has named itself on the root window.
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  for _ in $(seq 2400); do
    wm_up && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.025
  done
  # Without it the command would run on a bare server, which is not what it asked for.
  wm_up || { echo "with-x: openbox did not start:" >&2; cat "$dir/openbox.log" >&2; exit 97; }
fi
if ((compositor)); then
  if [ "$compositor_name" = picom ]; then
    # No GL on the virtual server; no shadows or fades, which would only blur what tests compare.
    picom --backend xrender --no-fading-openclose --config /dev/null >"$dir/compositor.log" 2>&1 &
  else
    xcompmgr >"$dir/compositor.log" 2>&1 &
  fi
  pids+=($!)
  # It claims the compositing selection at once; programs that need it wait for it themselves.
  sleep 0.1
  kill -0 "${pids[-1]}" 2>/dev/null || { echo "with-x: $compositor_name did not start:" >&2; cat "$dir/compositor.log" >&2; exit 97; }
fi

# The command runs in the background so that a signal to this script still cleans up.
"$@" &
cmd=$!
wait "$cmd"
exit $?
