#!/usr/bin/env bash
# The whole receiver's processor time while it receives: the real program
# on a virtual X screen, fed an endless I/Q stream with a signal through a
# private PulseAudio server, once at 44100 Hz and once at 192000 Hz, both
# with the Best filter sizes. Each thread's processor time is taken from
# /proc over MEASURE seconds after SETTLE seconds; the audio delay is the
# time from a tone burst's onset in the I/Q stream to its onset in the
# receiver's audio, both recorded side by side from one 4-channel sink.
#
#   bench/app_cpu_bench.sh [BUILD_DIR]          (default: build)
#
# Environment: SETTLE (s, default 5), MEASURE (s, default 20), RATES
# (default "44100 192000"), SHOTS=DIR saves a picture of the screen at the
# end of each run (DIR/screen_RATE.png), PROFILE=DIR records the receiver
# with perf during the measurement (DIR/perf_RATE.data; the figures then
# include perf's own cost).
# Ends with one line:
#   RESULT app_cpu_44k_total=.. app_cpu_44k_gui=.. app_cpu_192k_total=.. audio_delay_ms=..
# (% of one core; the delay at 44100 Hz).
set -u

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
BUILD=${1:-$root/build}
RX=$BUILD/bin/sdr_tq
SETTLE=${SETTLE:-5}
MEASURE=${MEASURE:-20}
RATES=${RATES:-44100 192000}
SHOTS=${SHOTS:-}
PROFILE=${PROFILE:-}

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*"; exit 1; }

[ -x "$RX" ] || skip "receiver '$RX' is not built (cmake --build $BUILD --target sdr_tq)"
command -v Xvfb >/dev/null || skip "Xvfb is not installed (apt-get install xvfb)"
[ -n "$SHOTS" ] && mkdir -p "$SHOTS" && SHOTS=$(cd "$SHOTS" && pwd)
[ -n "$PROFILE" ] && mkdir -p "$PROFILE" && PROFILE=$(cd "$PROFILE" && pwd)

. "$root/tests/e2e/pulse_world.sh"
pw_need_tools
pw_make_world sdr_cpu_bench
tools="$PY $here/app_cpu_tools.py"

# --- the virtual screen ---------------------------------------------------
mkdir -p "$T/fb"
fbdir=()
[ -n "$SHOTS" ] && fbdir=(-fbdir "$T/fb")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp "${fbdir[@]}" \
  3>"$T/display" >"$T/xvfb.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$T/display" ] && break; sleep 0.1; done
[ -s "$T/display" ] || { cat "$T/xvfb.log"; skip "Xvfb did not start"; }
export DISPLAY=:$(head -1 "$T/display")
export QT_QPA_PLATFORM=xcb

# --- one run ----------------------------------------------------------------
declare -A TOTAL GUI DELAY
run_rate() {
  local rate=$1 d="$T/r$1"
  mkdir -p "$d/settings"
  echo "=== $rate Hz, Best filter sizes"
  # The I/Q goes into one sink and the audio out into another; both are the
  # two halves of one 4-channel sink, whose monitor records them in step.
  pw_start_pulse "\
load-module module-null-sink sink_name=tap rate=$rate format=s16le channels=4 channel_map=front-left,front-right,rear-left,rear-right
load-module module-remap-sink sink_name=iq_in master=tap channels=2 master_channel_map=front-left,front-right channel_map=front-left,front-right remix=no
load-module module-remap-sink sink_name=audio_out master=tap channels=2 master_channel_map=rear-left,rear-right channel_map=front-left,front-right remix=no
set-default-sink audio_out
set-default-source iq_in.monitor" || skip "PulseAudio could not start here"

  $tools gen "$d/iq.raw" "$rate" || fail "could not generate the I/Q stream"
  # The stream loops through a pipe: once pacat ends, the next write fails
  # and the loop ends with it.
  mkfifo "$d/feed"
  pacat -p -d iq_in --raw --rate="$rate" --format=s16le --channels=2 --latency-msec=50 \
    <"$d/feed" >"$d/feed.log" 2>&1 &
  local feed_pid=$!
  PIDS+=($feed_pid)
  (while cat "$d/iq.raw"; do :; done) >"$d/feed" 2>/dev/null &
  PIDS+=($!)

  # The receiver with the rate and the Best sizes.
  cp "$RX" "$d/sdr_tq"
  pw_sound_settings "$rate" 1 50 1 >"$d/settings/sdr_tq_settings"
  (cd "$d" && exec ./sdr_tq) >"$d/rx.log" 2>&1 &
  local rx_pid=$!
  PIDS+=($rx_pid)
  echo $rx_pid >"$d/rx.pid"  # for a profiler run by hand meanwhile

  # Ready when it records from the I/Q sink and plays beside the feeder.
  local ready=
  for _ in $(seq 1 100); do
    kill -0 $rx_pid 2>/dev/null || break
    if timeout 5 pactl list short source-outputs 2>/dev/null | grep -q . &&
       [ "$(timeout 5 pactl list short sink-inputs 2>/dev/null | wc -l)" -ge 2 ]; then
      ready=1; break
    fi
    sleep 0.2
  done
  [ -n "$ready" ] || { tail -20 "$d/rx.log"; fail "$rate Hz: the receiver did not open its streams"; }
  sleep "$SETTLE"

  timeout $((MEASURE + 30)) pacat -r -d tap.monitor --raw --rate="$rate" --format=s16le \
    --channels=4 --channel-map=front-left,front-right,rear-left,rear-right "$d/rec.raw" \
    >"$d/rec.log" 2>&1 &
  local rec_pid=$!
  PIDS+=($rec_pid)
  local perf_pid=
  if [ -n "$PROFILE" ]; then
    perf record -q -g -p $rx_pid -o "$PROFILE/perf_$rate.data" >"$d/perf.log" 2>&1 &
    perf_pid=$!
    PIDS+=($perf_pid)
  fi
  $tools snap $rx_pid "$d/a.json" || fail "$rate Hz: no /proc entry of the receiver"
  sleep "$MEASURE"
  [ -n "$perf_pid" ] && { kill -INT $perf_pid; wait $perf_pid 2>/dev/null; }
  $tools snap $rx_pid "$d/b.json" || fail "$rate Hz: the receiver ended during the run"
  kill $rec_pid 2>/dev/null; wait $rec_pid 2>/dev/null

  if [ -n "$SHOTS" ]; then
    $tools xwd2png "$T/fb/Xvfb_screen0" "$SHOTS/screen_$rate.png" &&
      echo "    screen saved as $SHOTS/screen_$rate.png"
  fi

  $tools report "$d/a.json" "$d/b.json" >"$d/report.txt"
  $tools delay "$d/rec.raw" "$rate" >"$d/delay.txt"
  grep -v '^TOTAL\|^GUI' "$d/report.txt"
  grep -v '^DELAY_MS' "$d/delay.txt"
  TOTAL[$rate]=$(awk '/^TOTAL/{print $2}' "$d/report.txt")
  GUI[$rate]=$(awk '/^GUI/{print $2}' "$d/report.txt")
  DELAY[$rate]=$(awk '/^DELAY_MS/{print $2}' "$d/delay.txt")
  echo "    whole process ${TOTAL[$rate]} %, GUI thread ${GUI[$rate]} %, audio delay ${DELAY[$rate]} ms"

  kill $rx_pid 2>/dev/null; wait $rx_pid 2>/dev/null
  kill $feed_pid 2>/dev/null; wait $feed_pid 2>/dev/null
  pw_stop_pulse
}

for rate in $RATES; do run_rate "$rate"; done

echo "RESULT app_cpu_44k_total=${TOTAL[44100]:-nan} app_cpu_44k_gui=${GUI[44100]:-nan}" \
  "app_cpu_192k_total=${TOTAL[192000]:-nan} audio_delay_ms=${DELAY[44100]:-nan}"
