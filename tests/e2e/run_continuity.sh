#!/usr/bin/env bash
# Continuity of the receiver's audio through a real sound server: a private
# PulseAudio server with three null sinks, an endless, gap-free complex tone
# (I = cos, Q = sin, about 1017 Hz, amplitude 8000) streamed into the first one
# (iq_in), the whole receiver started as a user starts it with a settings
# file selecting the rate and the latency (start-up mode LSB: the tone is
# heard at that frequency) and playing into the second (audio_out), and the second
# sink's monitor recorded and scanned for runs of near-silence and for jumps
# of the waveform.
#
# The monitor is recorded with a 20 ms latency, so that the null sink
# renders in small blocks as a real card does: with the server's default of
# 2 s it renders in 2 s blocks, which hides short gaps and turns an underrun
# into a 2 s silence no card would make.
#
# Beside the receiver a plain client is the reference: pacat plays a steady
# tone of the same frequency into the third sink (ref_out) with the queue the receiver's
# playback stream keeps (three quarters of its latency), recorded by the
# same kind of recorder for the same time. When the machine stalls the whole
# server both break at once; that is not the receiver's fault. The rule: a
# receiver event that starts within 100 ms of a reference event (and, for a
# silence, ends no later than 100 ms after that event ends) is excused and
# reported. So is one that follows a stall of the server longer than the
# receiver's latency, of its capture or of its own sink, as the arrivals of
# the input's recording and of the audio's show: a plain client playing a
# file into a sink of its own cannot share either. Of the others,
# short ones (silences up to 150 ms, jumps) are
# allowed as often as the reference broke at all (a loaded machine breaks
# any player now and then, at moments of its own), and the rest fail the
# case (iq_tools.py compare).
#
#   run_continuity.sh BUILD/bin/sdr_tq [RATE:LATENCY_MS...]
#   run_continuity.sh BUILD/bin/sdr_tq delay RATE:LATENCY_MS...
#
# The first form fails on any silence longer than 5 ms or any discontinuity
# of the receiver not excused by the reference in SDR_CONTINUITY_SECONDS
# (default 20) of audio per case. Without cases it runs 44100, 48000 and
# 96000 Hz at 50 ms; with SDR_E2E_CONTINUITY=full, every rate the options
# dialog offers at every latency it offers (90 cases, about 50 minutes).
# The second form measures the audio delay instead: tone bursts in, the
# onset of each burst in the input's monitor against its onset in the
# audio, for each case.
# SDR_CONTINUITY_SERVER=pipewire runs the cases on a private PipeWire
# server with its PulseAudio interface (pipewire-pulse) in place of
# PulseAudio; it skips where PipeWire is not installed.
#
# Each case prints one line "CASE rate=.. latency=.. rx_silences=..
# rx_longest_ms=.. rx_jumps=.. ref_silences=.. ref_longest_ms=.. ref_jumps=..
# excused=.. counted=.. verdict=.. input=.." with its figures.
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
set -u

SKIP=77
RX=${1:-}
shift || true
MEASURE=continuity
if [ "${1:-}" = delay ]; then MEASURE=delay; shift; fi
CASES=("$@")
RATES=(11025 22050 44100 48000 64000 88200 96000 176400 192000)
LATENCIES=(25 30 40 50 100 150 200 250 300 400)
if [ ${#CASES[@]} = 0 ]; then
  if [ "${SDR_E2E_CONTINUITY:-}" = full ]; then
    for r in "${RATES[@]}"; do for l in "${LATENCIES[@]}"; do CASES+=("$r:$l"); done; done
  else
    CASES=(44100:50 48000:50 96000:50)
  fi
fi
SECONDS_PER_CASE=${SDR_CONTINUITY_SECONDS:-20}
SERVER=${SDR_CONTINUITY_SERVER:-pulseaudio}
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }

[ -x "$RX" ] || skip "receiver executable '$RX' is not built"
RX=$(cd "$(dirname "$RX")" && pwd)/$(basename "$RX")

# --- what the test needs from Debian -------------------------------------
PY=$(command -v python3 || true)
[ -n "$PY" ] || skip "python3 is not installed"
command -v pacat >/dev/null && command -v pactl >/dev/null ||
  skip "pulseaudio-utils (pacat, pactl) is not installed"
ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
  skip "ALSA's pulse plugin (libasound2-plugins) is not installed"
case "$SERVER" in
  pulseaudio) command -v pulseaudio >/dev/null || skip "pulseaudio is not installed" ;;
  pipewire)
    command -v pipewire >/dev/null && command -v pipewire-pulse >/dev/null &&
      command -v wireplumber >/dev/null && command -v dbus-daemon >/dev/null ||
      skip "PipeWire (pipewire, pipewire-pulse, wireplumber, dbus) is not installed" ;;
  *) echo "SDR_CONTINUITY_SERVER must be pulseaudio or pipewire"; exit 2 ;;
esac

# --- private world, cleaned up whatever happens --------------------------
. "$here/pulse_world.sh"
pw_make_world sdr_cont

# start_server DIR RATE: a world and a server of its own for one case, its
# sinks at RATE.
start_server() {
  local d=$1 rate=$2
  pw_world "$d"
  unset DBUS_SESSION_BUS_ADDRESS
  if [ "$SERVER" = pipewire ]; then
    start_pipewire "$d" "$rate" || return 1
  else
    pw_start_pulse "$(pw_null_sinks "$rate"; pw_ref_sink "$rate")" || return 1
  fi
  local _
  for _ in $(seq 1 50); do
    if timeout 5 pactl list short sinks 2>/dev/null | grep -q ref_out; then return 0; fi
    sleep 0.2
  done
  tail -n 5 "$d/pulse.out" "$d/pulse.log" 2>/dev/null
  return 1
}

# A private PipeWire: a session bus for its session manager, the daemon,
# the session manager and its PulseAudio interface on the case's own
# runtime folder, with two null sinks.
start_pipewire() {
  local d=$1 rate=$2
  command -v wireplumber >/dev/null && command -v dbus-daemon >/dev/null || return 1
  timeout 900 dbus-daemon --session --nofork --address="unix:path=$d/bus" >"$d/dbus.out" 2>&1 &
  PIDS+=($!)
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$d/bus"
  local _
  for _ in $(seq 1 25); do [ -S "$d/bus" ] && break; sleep 0.2; done
  mkdir -p "$d/home/.config/pipewire/pipewire.conf.d" "$d/home/.config/pipewire/pipewire-pulse.conf.d"
  cat >"$d/home/.config/pipewire/pipewire.conf.d/10-rate.conf" <<EOF
context.properties = { default.clock.rate = $rate default.clock.allowed-rates = [ $rate ] }
EOF
  cat >"$d/home/.config/pipewire/pipewire-pulse.conf.d/10-socket.conf" <<EOF
pulse.properties = { server.address = [ "unix:$d/pulse/native" ] }
EOF
  timeout 900 pipewire >"$d/pipewire.out" 2>&1 &
  PIDS+=($!)
  sleep 0.5
  timeout 900 wireplumber >"$d/wireplumber.out" 2>&1 &
  PIDS+=($!)
  timeout 900 pipewire-pulse >"$d/pulse.out" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 1 50); do
    timeout 5 pactl info >/dev/null 2>&1 && break
    sleep 0.2
  done
  timeout 5 pactl load-module module-null-sink sink_name=iq_in rate="$rate" channels=2 \
    sink_properties=device.description=IQ_In >/dev/null || return 1
  timeout 5 pactl load-module module-null-sink sink_name=audio_out rate="$rate" channels=2 \
    sink_properties=device.description=Audio_Out >/dev/null || return 1
  timeout 5 pactl load-module module-null-sink sink_name=ref_out rate="$rate" channels=2 \
    sink_properties=device.description=Reference_Out >/dev/null || return 1
  timeout 5 pactl set-default-sink audio_out
  timeout 5 pactl set-default-source iq_in.monitor
  return 0
}

# The receiver in its own folder, with a settings file of its sound keys.
start_receiver() {
  local d=$1 rate=$2 latency=$3
  mkdir -p "$d/app/settings"
  cp "$RX" "$d/app/sdr_tq"
  pw_sound_settings "$rate" 5 "$latency" 0 >"$d/app/settings/sdr_tq_settings"
  (cd "$d/app" && exec timeout $((SECONDS_PER_CASE + 300)) ./sdr_tq) >"$d/rx.log" 2>&1 &
  RX_PID=$!
  PIDS+=($RX_PID)
  local _
  for _ in $(seq 1 100); do
    kill -0 $RX_PID 2>/dev/null || break
    if timeout 5 pactl list short source-outputs 2>/dev/null | grep -q . &&
       timeout 5 pactl list short sink-inputs 2>/dev/null | grep -q . &&
       timeout 5 pactl list sink-inputs 2>/dev/null | grep -q "s16le 2ch $rate"; then
      return 0
    fi
    sleep 0.2
  done
  echo "--- receiver output:"; tail -20 "$d/rx.log"
  echo "--- streams:"; timeout 5 pactl list short source-outputs; timeout 5 pactl list short sink-inputs
  return 1
}

stop_receiver() {
  kill -0 "$RX_PID" 2>/dev/null || return 1
  pkill -P "$RX_PID" 2>/dev/null
  kill "$RX_PID" 2>/dev/null
  wait "$RX_PID" 2>/dev/null
  return 0
}

# record SOURCE RATE SECONDS FILE [LATENCY_MS]. The audio monitors are
# recorded with a small latency: the sink then renders in small blocks as a
# card does, and each recording starts within milliseconds of its
# recorder's start, so that two can be laid side by side. The input's
# monitor only shows that the feed itself stayed whole.
record() {
  timeout "$3" pacat -r -d "$1" --raw --rate="$2" --format=s16le --channels=2 \
    ${5:+--latency-msec=$5} "$4" >"$4.log" 2>&1
}
# tsrecord SOURCE RATE SECONDS FILE LATENCY_MS: the same, noting when each
# piece arrived (FILE.ts, iq_tools.py tsrec). The input's arrivals show
# where the server held the capture back, and the audio's where the
# receiver's sink stood still; they lay its events on the same clock.
tsrecord() {
  "${PW_PUNCTUAL[@]}" "$PY" "$here/iq_tools.py" tsrec "$4" \
    timeout "$3" pacat -r -d "$1" --raw --rate="$2" --format=s16le --channels=2 --latency-msec="$5" 2>"$4.log"
}

FAILED=()
for c in "${CASES[@]}"; do
  rate=${c%%:*}
  latency=${c##*:}
  d="$T/${rate}_${latency}"
  mkdir -p "$d"
  echo "=== $MEASURE at $rate Hz, latency $latency ms"
  start_server "$d" "$rate" || skip "$SERVER could not start here"

  if [ "$MEASURE" = delay ]; then
    burst="0.3 0.7"
  else
    burst=""
  fi
  # shellcheck disable=SC2086
  ("$PY" "$here/iq_tools.py" stream "$rate" $PW_TONE_HZ $PW_TONE_AMP $burst |
   pacat -p -d iq_in --raw --rate="$rate" --format=s16le --channels=2 --latency-msec=1000) \
    >"$d/feed.log" 2>&1 &
  PIDS+=($!)

  start_receiver "$d" "$rate" "$latency" ||
    { FAILED+=("$c: the receiver did not open its streams at $rate Hz"); pw_end_pids; continue; }
  if [ "$MEASURE" = continuity ]; then
    # The reference: a plain client with the receiver's playback queue,
    # playing from a file; fed through a pipe it ran dry for seconds on a
    # busy machine while the same player reading a file did not.
    "$PY" "$here/iq_tools.py" tonefile "$d/ref_tone.raw" "$rate" $PW_TONE_HZ $PW_TONE_AMP \
      $((SECONDS_PER_CASE + 60))
    pacat -p -d ref_out --raw --rate="$rate" --format=s16le --channels=2 \
      --latency-msec=$((latency * 3 / 4)) --client-name=reference "$d/ref_tone.raw" \
      >"$d/ref.log" 2>&1 &
    PIDS+=($!)
  fi
  sleep 3  # the start-up devices are reopened with the settings; AGC settles

  if [ "$MEASURE" = delay ]; then
    record iq_in.monitor "$rate" 12 "$d/in.raw" 5 &
    in_pid=$!
    record audio_out.monitor "$rate" 12 "$d/rec.raw" 5
    wait $in_pid
    stop_receiver || FAILED+=("$c: the receiver ended during the run")
    "$PY" "$here/iq_tools.py" onsets "$d/in.raw" "$rate" >"$d/in.onsets"
    "$PY" "$here/iq_tools.py" onsets "$d/rec.raw" "$rate" >"$d/out.onsets"
    # Each output onset against the input onset before it. The recorders are
    # stopped together, so the recordings are laid end to end: the one that
    # connected later is shorter by as much as it started late.
    "$PY" - "$d/in.onsets" "$d/out.onsets" "$rate" "$latency" \
      "$(stat -c %s "$d/in.raw")" "$(stat -c %s "$d/rec.raw")" <<'EOF'
import sys
late = (int(sys.argv[5]) - int(sys.argv[6])) / 4.0 / int(sys.argv[3])
ins = [float(v) for v in open(sys.argv[1]).read().split()]
outs = [float(v) + late for v in open(sys.argv[2]).read().split()]
d = []
for o in outs:
    before = [i for i in ins if i <= o and o - i < 0.9]
    if before:
        d.append(1000.0 * (o - before[-1]))
d.sort()
if not d:
    print("CASE rate=%s latency=%s delay_ms=none (no bursts paired)" % (sys.argv[3], sys.argv[4]))
    sys.exit(1)
print("CASE rate=%s latency=%s bursts=%d delay_ms=%.1f min_ms=%.1f max_ms=%.1f"
      % (sys.argv[3], sys.argv[4], len(d), d[len(d) // 2], d[0], d[-1]))
EOF
    [ $? = 0 ] || FAILED+=("$c: no delay could be measured")
  else
    tsrecord iq_in.monitor "$rate" $((SECONDS_PER_CASE + 1)) "$d/in.raw" 20 &
    in_pid=$!
    record ref_out.monitor "$rate" $((SECONDS_PER_CASE + 1)) "$d/ref.raw" 20 &
    ref_pid=$!
    tsrecord audio_out.monitor "$rate" $((SECONDS_PER_CASE + 1)) "$d/rec.raw" 20
    wait $in_pid $ref_pid
    alive=1
    stop_receiver || alive=
    "$PY" "$here/iq_tools.py" scan "$d/in.raw" "$rate" $PW_TONE_HZ 0.5 >"$d/in.scan" 2>&1
    in_ok=$?
    "$PY" "$here/iq_tools.py" compare "$d/rec.raw" "$d/ref.raw" "$rate" $PW_TONE_HZ 0.5 0 \
      "$d/in.raw" "$latency" >"$d/out.scan" 2>&1
    out_ok=$?
    grep -v '^COMPARE' "$d/out.scan"
    echo "CASE rate=$rate latency=$latency $(grep '^COMPARE' "$d/out.scan" | sed 's/^COMPARE //')" \
      "input=$(grep -o 'verdict=[a-z]*' "$d/in.scan" | cut -d= -f2)"
    if [ $in_ok != 0 ]; then
      # The harness's own stream broke (an overloaded machine): no verdict
      # on the receiver can be drawn from this case.
      cat "$d/in.scan"
      FAILED+=("$c: the input stream itself was not continuous")
    elif [ $out_ok != 0 ]; then
      FAILED+=("$c: the audio was not continuous")
    fi
    [ -n "$alive" ] || FAILED+=("$c: the receiver ended during the run")
  fi
  pw_end_pids
done

if [ ${#FAILED[@]} -gt 0 ]; then
  echo "=== failed cases"
  for f in "${FAILED[@]}"; do echo "$f"; done
  exit 1
fi
echo "PASSED"
exit 0
