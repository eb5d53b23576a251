#!/usr/bin/env bash
# End-to-end: the sound server goes away and comes back while the receiver
# runs. A private PulseAudio server with two null sinks (the first one's
# monitor the default source, the second the default sink); an endless I/Q
# tone (I = cos, Q = sin, +1000 Hz) fed into the first; the whole receiver on
# a virtual screen with a settings file that selects LSB at 48000 Hz.
#
#   1. the tone is heard in the second sink's monitor;
#   2. the server is killed (SIGKILL) and, two seconds later, started again:
#      the tone must come back within a few seconds by itself, at the rate
#      the user chose;
#   3. the null sinks are unloaded and, two seconds later, loaded again:
#      the same;
#   4. the receiver says on standard output that it lost and regained its
#      devices, and its close button ends it cleanly (exit status 0, settings
#      written).
#
#   run_restart.sh BUILD/bin/sdr_tq
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
set -u
SKIP=77
skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "FAILED: $*"
  if [ -n "${T:-}" ] && [ -f "$T/rx.log" ]; then echo "--- receiver output:"; tail -20 "$T/rx.log"; fi
  exit 1
}

RATE=44100       # the server's rate
RX_RATE=48000    # the receiver's, from its settings
# Seconds from the devices' return: to the receiver's "regained" line, and to
# the tone in the audio sink. The latter adds the time the new streams take
# to sound (2.0 to 2.6 s measured here: the null sink's first block after a
# restart), with room for a loaded CI machine.
REGAINED_WITHIN=2.5
BACK_WITHIN=4.5
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != --inner ]; then
  RX=${1:-}
  [ -x "$RX" ] || skip "receiver executable '$RX' is not built"
  RX=$(cd "$(dirname "$RX")" && pwd)/$(basename "$RX")
  for c in pulseaudio pacat pactl Xvfb xdotool python3; do
    command -v $c >/dev/null || skip "$c is not installed"
  done
  ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
    skip "ALSA's pulse plugin (libasound2-plugins) is not installed"
  T=$(mktemp -d /tmp/sdr_restart.XXXXXX)
  cleanup() { if [ -n "${KEEP_E2E:-}" ]; then echo "kept $T"; else rm -rf "$T"; fi; }
  trap cleanup EXIT
  timeout 240 bash "$(dirname "$0")/../virtual_screen.sh" bash "$0" --inner "$T" "$RX"
  exit $?
fi

T=$2
RX=$3
. "$here/pulse_world.sh"
PIDS=()
trap pw_end_pids EXIT
trap 'exit 1' INT TERM

# The private world, the receiver on the virtual screen in place of offscreen.
screen=$DISPLAY
pw_world "$T"
export DISPLAY=$screen
unset QT_QPA_PLATFORM
mkdir -p "$T/rx/settings"
SINKS=$(pw_null_sinks $RATE)

now() { date +%s.%N; }
log() { echo "$(date +%T.%N | cut -c1-12) $*"; }

# The server, on the same socket each time; SERVER_PID is the server
# itself under its time guard PULSE_PID: the one to kill like a crash.
start_server() {
  pw_start_pulse "$SINKS" || return 1
  SERVER_PID=$(pgrep -P "$PULSE_PID" pulseaudio)
  [ -n "$SERVER_PID" ] && timeout 5 pactl list short sinks 2>/dev/null | grep -q audio_out
}

# An endless, gap-free complex tone into the I/Q sink: one second of
# I = cos, Q = sin at +1000 Hz (a whole number of cycles) written over and
# over; pacat paces it.
FEED_PID=
start_feed() {
  python3 -c '
import array, math, sys
rate, f, amp = int(sys.argv[1]), 1000.0, 8000
buf = array.array("h")
for k in range(rate):
    w = 2 * math.pi * f * k / rate
    buf.append(int(round(amp * math.cos(w)))); buf.append(int(round(amp * math.sin(w))))
data = buf.tobytes()
out = sys.stdout.buffer
try:
    while True: out.write(data)
except (BrokenPipeError, KeyboardInterrupt): pass
' $RATE 2>/dev/null | pacat -p -d iq_in --raw --rate=$RATE --format=s16le --channels=2 \
      --client-name=iq_feed >>"$T/feed.log" 2>&1 &
  FEED_PID=$!
  PIDS+=($FEED_PID)
}

# Records the audio sink's monitor into FILE for SECONDS.
record() {
  timeout "$2" pacat -r -d audio_out.monitor --raw --rate=$RATE --format=s16le --channels=2 \
    --client-name=recorder "$1" >>"$T/rec.log" 2>&1
}

# The receiver's streams as the server lists them (the ALSA plug-in names
# the client after the program).
rx_streams() {
  timeout 5 pactl list source-outputs 2>/dev/null | grep -c 'application.process.binary = "sdr_tq"'
  timeout 5 pactl list sink-inputs 2>/dev/null | grep -c 'application.process.binary = "sdr_tq"'
}
rx_rate() {
  timeout 5 pactl list source-outputs 2>/dev/null |
    awk '/Sample Spe[c]ification/ {s=$0} /application.process.binary = "sdr_tq"/ {print s}' |
    grep -o '[0-9]*Hz' | head -1
}

# When (seconds from the start of the recording) the tone is first heard;
# "never" if it is not. Only the receiver plays into the audio sink, so any
# of the tone there says that it plays again; whether the audio then stays
# without a gap is for the continuity tests.
analyse() {
  python3 - "$1" $RATE <<'EOF'
import array, math, sys
path, rate = sys.argv[1], int(sys.argv[2])
x = array.array("h")
with open(path, "rb") as fh:
    x.frombytes(fh.read())
left = x[0::2]
chunk = rate // 10
def amp(seg, f=1000.0):
    w = 2 * math.pi * f / rate
    re = sum(v * math.cos(w * k) for k, v in enumerate(seg))
    im = sum(v * math.sin(w * k) for k, v in enumerate(seg))
    return 2 * math.hypot(re, im) / len(seg)
levels = [amp(left[i:i + chunk]) for i in range(0, len(left) - chunk + 1, chunk)]
on = [a > 300 for a in levels]
first = next((i for i in range(len(on)) if on[i]), None)
print("recorded %.1f s; tone level per 100 ms: %s" % (len(left) / rate, " ".join("%.0f" % a for a in levels)))
print("LENGTH %.3f" % (len(left) / rate))
print("BACK never" if first is None else "BACK %.1f" % (first * 0.1))
EOF
}

# Records 12 s from now and checks that the receiver said the COUNT-th time
# that it regained its devices within REGAINED_WITHIN seconds and that the
# tone came back within BACK_WITHIN seconds of time START (when the server or
# its sinks returned).
expect_tone_back() {
  local what=$1 start=$2 count=$3 rec=$T/rec_${1// /_}.raw
  record "$rec" 12
  local end a back length total
  end=$(now)
  a=$(analyse "$rec")
  back=$(echo "$a" | awk '/^BACK/ {print $2}')
  length=$(echo "$a" | awk '/^LENGTH/ {print $2}')
  [ "$back" != never ] || { echo "$a"; fail "$what: the tone did not come back"; }
  # The recording ends when the recorder is stopped; it began its length
  # earlier (the recorder takes a while to start).
  total=$(python3 -c "print('%.1f' % ($end - $length + $back - $start))")
  log "$what: tone back $total s after the devices"
  python3 -c "import sys; sys.exit(0 if $total <= $BACK_WITHIN else 1)" ||
    fail "$what: the tone came back only after $total s (more than $BACK_WITHIN s)"
  local said
  said=$(grep ' Sound devices regained$' "$T/rx_times.log" | sed -n "${count}p" | cut -d' ' -f1)
  [ -n "$said" ] || fail "$what: the receiver did not say that it regained its devices"
  said=$(python3 -c "print('%.1f' % ($(date -d "$said" +%s.%N) - $start))")
  log "$what: 'Sound devices regained' $said s after the devices"
  python3 -c "import sys; sys.exit(0 if $said <= $REGAINED_WITHIN else 1)" ||
    fail "$what: the devices were regained only after $said s (more than $REGAINED_WITHIN s)"
  local r
  r=$(rx_rate)
  [ "$r" = "${RX_RATE}Hz" ] || fail "$what: the receiver captures at '$r', not ${RX_RATE}Hz"
  local streams
  streams=$(rx_streams | tr '\n' ' ')
  [ "$streams" = "1 1 " ] ||
    fail "$what: the receiver holds $streams capture and playback streams, not one of each"
}

# --- the server, the tone and the receiver --------------------------------
start_server || skip "PulseAudio could not start here"
start_feed

cp "$RX" "$T/rx/sdr_tq"
{
  pw_sound_settings "$RX_RATE" 5 50 1
  echo "default_mods=2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2"
} > "$T/rx/settings/sdr_tq_settings"
(cd "$T/rx" && exec ./sdr_tq) >"$T/rx.log" 2>"$T/rx.err" &
RX_PID=$!
PIDS+=($RX_PID)
# Its lines with the time they came, beside the times logged here.
tail -n +1 -F --pid=$RX_PID "$T/rx.log" 2>/dev/null | while IFS= read -r line; do log "$line"; done >"$T/rx_times.log" &
PIDS+=($!)

ready=
for _ in $(seq 1 100); do
  kill -0 $RX_PID 2>/dev/null || fail "the receiver ended on its own"
  if [ "$(rx_streams | tr '\n' ' ')" = "1 1 " ] && [ "$(rx_rate)" = "${RX_RATE}Hz" ]; then
    ready=1; break
  fi
  sleep 0.2
done
[ -n "$ready" ] || fail "the receiver did not open its capture and playback streams at $RX_RATE Hz"
sleep 1
record "$T/rec_before.raw" 8
a=$(analyse "$T/rec_before.raw")
[ "$(echo "$a" | awk '/^BACK/ {print $2}')" != never ] || { echo "$a"; fail "no tone before the server went away"; }
log "tone heard before the server went away"

# --- 2: the server dies and comes back ------------------------------------
log "killing the sound server"
kill -9 "$SERVER_PID"
wait "$PULSE_PID" 2>/dev/null
sleep 2
kill -0 $RX_PID 2>/dev/null || fail "the receiver ended when the server went away"
start_server || fail "the sound server did not start again"
up=$(now)
log "sound server back"
start_feed
expect_tone_back "server restart" "$up" 1

# --- 3: the sinks go away and come back -----------------------------------
log "unloading the null sinks"
for m in $(timeout 5 pactl list short modules | awk '/module-null-sink/ {print $1}'); do
  timeout 5 pactl unload-module "$m"
done
sleep 2
kill -0 $RX_PID 2>/dev/null || fail "the receiver ended when the sinks went away"
# The server's own start-up lines, the default sink and source with them.
while read -r line; do
  [ -n "$line" ] && timeout 5 pactl ${line} >/dev/null
done <<< "$SINKS"
up=$(now)
log "null sinks back"
kill "$FEED_PID" 2>/dev/null
start_feed
expect_tone_back "sinks reloaded" "$up" 2

# --- 4: what it said, and a clean end -------------------------------------
lost=$(grep -c '^Sound devices lost$' "$T/rx.log")
back=$(grep -c '^Sound devices regained$' "$T/rx.log")
[ "$lost" = 2 ] && [ "$back" = 2 ] ||
  fail "the receiver said 'Sound devices lost' $lost times and 'Sound devices regained' $back times (2 each wanted)"

wid=$(xdotool search --onlyvisible --name '^QM7TQ SDR $' 2>/dev/null | head -1)
[ -n "$wid" ] || fail "no window titled 'QM7TQ SDR '"
eval "$(xdotool getwindowgeometry --shell "$wid")"
rm -f "$T/rx/settings/sdr_tq_settings"
# The close button: 14 x 14 at (982, 3) on the title strip.
xdotool mousemove $((X + 989)) $((Y + 10)) click 1
for _ in $(seq 1 50); do
  kill -0 $RX_PID 2>/dev/null || break
  sleep 0.2
done
kill -0 $RX_PID 2>/dev/null && fail "the receiver did not end after its close button"
wait $RX_PID
rc=$?
[ $rc = 0 ] || fail "the receiver ended with exit code $rc"
f="$T/rx/settings/sdr_tq_settings"
[ -f "$f" ] && [ "$(wc -l < "$f")" = 22 ] || fail "the receiver did not write its settings"
grep -qx "default_sample_rate=$RX_RATE" "$f" || fail "the settings lost the sample rate"
echo "--- receiver output:"
cat "$T/rx_times.log"
echo "PASSED"
exit 0
