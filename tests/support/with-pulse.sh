#!/usr/bin/env bash
# Runs a command beside an isolated PulseAudio daemon of its own, with virtual microphones.
#
#   with-pulse.sh [--mic DESCRIPTION[:FORMAT:RATE:CHANNELS]]... [--play FILE | --no-play] [--] COMMAND [ARGS...]
#
# Each --mic becomes a null sink "velto_micN_in" whose monitor feeds a remap source "velto_micN"
# (N from 0) with DESCRIPTION as its name; FORMAT is a PulseAudio sample format such as float32le
# or s16le (default float32le:48000:2). The first mic is the default source. Without --mic there
# is one: "Velto Test Microphone". A stream of silence plays into every mic from the start (an idle
# monitor is slow to deliver its first block), and FILE (default $VELTO_TESTDATA/jfk.wav when it
# exists) plays in a loop into the first mic.
#
# The command sees PULSE_SERVER (the daemon's socket), PULSE_COOKIE, VELTO_PULSE_DIR (the
# daemon's private folder) and VELTO_PULSE_SOURCES (the source names, space-separated, in --mic
# order). The daemon has its own HOME, XDG_RUNTIME_DIR and socket, so launchers run side by side.
# Everything stops when the command ends, and also if this script is killed: a watchdog cleans
# up after it. The first recording from each mic is made here, so tests get blocks at once.
# Exit status: the command's, or 97 when the daemon cannot be started.
set -uo pipefail

mics=()
play=""
play_set=0
while (($#)); do
  case "$1" in
    --mic) mics+=("$2"); shift 2 ;;
    --play) play="$2"; play_set=1; shift 2 ;;
    --no-play) play=""; play_set=1; shift ;;
    --) shift; break ;;
    -*) echo "with-pulse: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if (($# == 0)); then
  echo "with-pulse: no command given" >&2
  exit 2
fi
((${#mics[@]})) || mics=("Velto Test Microphone")
if ((!play_set)) && [ -n "${VELTO_TESTDATA:-}" ] && [ -f "$VELTO_TESTDATA/jfk.wav" ]; then
  play="$VELTO_TESTDATA/jfk.wav"
fi
for tool in pulseaudio pactl pacat paplay; do
  command -v "$tool" >/dev/null || { echo "with-pulse: $tool is not installed" >&2; exit 97; }
done

tmp=${TMPDIR:-/tmp}
((${#tmp} < 70)) || tmp=/tmp  # a socket path must stay under 108 bytes
dir=$(mktemp -d "$tmp/velto-pulse.XXXXXX") || exit 97
mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"
socket="$dir/native"
: >"$dir/pids"

# Kills what this script started, newest first, then removes the folder. Safe to run twice.
cleanup() {
  [ -d "$dir" ] || return 0
  if [ -s "$dir/pids" ]; then
    tac "$dir/pids" | while read -r pid; do kill "$pid" 2>/dev/null; done
    for _ in $(seq 40); do
      alive=0
      while read -r pid; do kill -0 "$pid" 2>/dev/null && alive=1; done <"$dir/pids"
      ((alive)) || break
      sleep 0.05
    done
    while read -r pid; do kill -9 "$pid" 2>/dev/null; done <"$dir/pids"
  fi
  rm -rf "$dir"
}

daemon_env=(env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_CONFIG_HOME="$dir/home/.config"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus" PULSE_SERVER="unix:$socket")

modules=()
sources=()
i=0
for spec in "${mics[@]}"; do
  IFS=: read -r desc format rate channels <<<"$spec"
  format=${format:-float32le}
  rate=${rate:-48000}
  channels=${channels:-2}
  case "$desc" in
    *\'* | *\"*) echo "with-pulse: a mic description may not hold quotes: $desc" >&2; rm -rf "$dir"; exit 2 ;;
  esac
  ss="format=$format rate=$rate channels=$channels"
  modules+=(-L "module-null-sink sink_name=velto_mic${i}_in $ss sink_properties='device.description=\"$desc input\"'")
  modules+=(-L "module-remap-source source_name=velto_mic$i master=velto_mic${i}_in.monitor $ss source_properties='device.description=\"$desc\"'")
  sources+=("velto_mic$i")
  i=$((i + 1))
done
# The socket last: once a client gets in, every source exists.
modules+=(-L "module-native-protocol-unix socket=$socket auth-anonymous=1")

"${daemon_env[@]}" pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --realtime=no \
  --high-priority=no --use-pid-file=no --log-target=stderr --log-level=error "${modules[@]}" \
  >"$dir/daemon.log" 2>&1 &
echo $! >>"$dir/pids"
daemon=$!

# The watchdog outlives a killed launcher and then cleans up in its place.
launcher=$$
(
  trap '' INT TERM
  while kill -0 "$launcher" 2>/dev/null; do sleep 0.5; done
  cleanup
) >/dev/null 2>&1 &
watchdog=$!
disown "$watchdog"

fail() {
  echo "with-pulse: $1" >&2
  [ -f "$dir/daemon.log" ] && sed 's/^/with-pulse: daemon: /' "$dir/daemon.log" >&2
  kill -9 "$watchdog" 2>/dev/null
  cleanup
  exit 97
}

export PULSE_SERVER="unix:$socket"
up=0
for _ in $(seq 2400); do
  kill -0 "$daemon" 2>/dev/null || fail "the daemon exited while starting"
  if "${daemon_env[@]}" pactl info >/dev/null 2>&1; then up=1; break; fi
  sleep 0.025
done
((up)) || fail "the daemon did not answer within 60 s"
"${daemon_env[@]}" pactl set-default-source "${sources[0]}" || fail "cannot set the default source"

i=0
for spec in "${mics[@]}"; do
  # Zero bytes are silence as float samples (not in u8, where they are full scale): the server
  # converts them into the mic's own format.
  IFS=: read -r _ _ rate channels <<<"$spec"
  "${daemon_env[@]}" pacat --playback --raw --device="velto_mic${i}_in" --format=float32le \
    --rate="${rate:-48000}" --channels="${channels:-2}" --latency-msec=20 --client-name=velto-silence </dev/zero \
    >/dev/null 2>&1 &
  echo $! >>"$dir/pids"
  i=$((i + 1))
done
if [ -n "$play" ]; then
  [ -f "$play" ] || fail "no such file to play: $play"
  (
    while paplay --latency-msec=20 --device=velto_mic0_in --client-name=velto-speech "$play"; do :; done
  ) </dev/null >/dev/null 2>&1 &
  echo $! >>"$dir/pids"
fi

# The first recording from a fresh remap source waits up to 2 s for its first block (the
# latency it was made with); later ones start at once. So read one block from each now.
warm=()
for src in "${sources[@]}"; do
  "${daemon_env[@]}" timeout 30 sh -c "parec --raw --latency-msec=10 --device=$src --client-name=velto-warmup | head -c 1" \
    >/dev/null 2>&1 &
  warm+=($!)
done
for pid in "${warm[@]}"; do wait "$pid"; done

# Clients keep their cookie here rather than in the user's home.
export PULSE_COOKIE="$dir/cookie"
export VELTO_PULSE_DIR="$dir"
export VELTO_PULSE_SOURCES="${sources[*]}"
"$@"
status=$?
kill -9 "$watchdog" 2>/dev/null
cleanup
exit $status
