#!/usr/bin/env bash
# End-to-end sound test: a private PulseAudio server with two null sinks, the
# receiver (or the engine alone) capturing the first sink's monitor through
# PortAudio -> ALSA -> pulse and playing into the second; a generated I/Q
# stream goes in, the recorded audio is checked for the wanted tone and for
# the suppression of the other sideband.
#
#   run_e2e.sh app    BUILD/bin/sdr_tq     the whole receiver, two runs: a
#                                         settings file selecting LSB, then one
#                                         selecting USB and a tuning offset
#   run_e2e.sh engine BUILD/.../e2e_engine_rx   the same two runs on the engine
#   run_e2e.sh loopback -                 the harness alone (pacat loopback in
#                                         place of the receiver; no sideband check)
#
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
set -u

SKIP=77
MODE=${1:-}
RX=${2:-}
RATE=44100
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() { echo "FAILED: $*"; exit 1; }

case "$MODE" in
  app|engine)
    [ -x "$RX" ] || skip "receiver executable '$RX' is not built"
    RX=$(cd "$(dirname "$RX")" && pwd)/$(basename "$RX") ;;
  loopback) ;;
  *) echo "usage: $0 app|engine|loopback EXECUTABLE"; exit 2 ;;
esac

# --- what the test needs, and a private world with its own sound server ---
. "$here/pulse_world.sh"
pw_need_tools
pw_make_world sdr_e2e
pw_start_pulse "$(pw_null_sinks $RATE)" || skip "PulseAudio could not start here"
timeout 5 pactl list short sinks | grep -q audio_out || skip "PulseAudio did not load its null sinks"

# --- one run ------------------------------------------------------------
# run NAME WANTED_AUDIO_HZ UNWANTED_AUDIO_HZ WANTED_IQ_HZ UNWANTED_IQ_HZ RX-ARGS...
# The wanted tone has amplitude 1000, the unwanted one 316 (10 dB weaker).
WANT_AMP=1000
OTHER_AMP=316
RESULTS=()
run_case() {
  local name=$1 fa=$2 fo=$3 iqa=$4 iqo=$5
  shift 5
  local d="$T/$name"
  mkdir -p "$d"
  echo "=== $name: wanted I/Q tone ${iqa} Hz -> audio ${fa} Hz, other ${iqo} Hz (would be ${fo} Hz)"
  "$PY" "$here/iq_tools.py" gen "$d/iq.raw" $RATE 9 "$iqa:$WANT_AMP" "$iqo:$OTHER_AMP" ||
    fail "could not generate the I/Q stream"

  local rx_pid
  if [ "$MODE" = loopback ]; then
    # Stand-in receiver: the I/Q sink's monitor straight into the audio sink.
    (timeout 60 pacat -r -d iq_in.monitor --raw --rate=$RATE --format=s16le --channels=2 --latency-msec=20 |
     timeout 60 pacat -p -d audio_out --raw --rate=$RATE --format=s16le --channels=2 --latency-msec=20) \
      >"$d/rx.log" 2>&1 &
    rx_pid=$!
  else
    (cd "$d" && exec timeout 90 "$@") >"$d/rx.log" 2>&1 &
    rx_pid=$!
  fi
  PIDS+=($rx_pid)

  # Wait until the receiver records from the I/Q sink and plays into the audio sink.
  local ready=
  for _ in $(seq 1 100); do
    kill -0 $rx_pid 2>/dev/null || break
    if timeout 5 pactl list short source-outputs 2>/dev/null | grep -q . &&
       timeout 5 pactl list short sink-inputs 2>/dev/null | grep -q .; then
      ready=1; break
    fi
    sleep 0.2
  done
  if [ -z "$ready" ]; then
    echo "--- receiver output:"; tail -20 "$d/rx.log"
    echo "--- streams:"; timeout 5 pactl list short source-outputs; timeout 5 pactl list short sink-inputs
    fail "$name: the receiver did not open its capture and playback streams"
  fi
  sleep 1

  timeout 30 pacat -r -d audio_out.monitor --raw --rate=$RATE --format=s16le --channels=2 \
    "$d/rec.raw" >"$d/rec.log" 2>&1 &
  local rec_pid=$!
  PIDS+=($rec_pid)
  sleep 0.5
  timeout 30 pacat -p -d iq_in --raw --rate=$RATE --format=s16le --channels=2 "$d/iq.raw" \
    >"$d/play.log" 2>&1 || { cat "$d/play.log"; fail "$name: could not play the I/Q stream"; }
  sleep 0.7
  kill $rec_pid 2>/dev/null; wait $rec_pid 2>/dev/null
  kill -0 $rx_pid 2>/dev/null || { tail -20 "$d/rx.log"; fail "$name: the receiver ended during the run"; }
  pkill -P $rx_pid 2>/dev/null
  kill $rx_pid 2>/dev/null; wait $rx_pid 2>/dev/null

  "$PY" "$here/iq_tools.py" analyse "$d/rec.raw" $RATE "$fa" "$fo" >"$d/analysis.txt" ||
    { cat "$d/analysis.txt"; tail -20 "$d/rx.log"; fail "$name: no audio came out of the receiver"; }
  cat "$d/analysis.txt"
  "$PY" - "$d/analysis.txt" "$fa" "$fo" "$MODE" "$name" $WANT_AMP $OTHER_AMP >"$d/verdict.txt" <<'EOF'
import sys
path, fa, fo, mode, name, wa, oa = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5], float(sys.argv[6]), float(sys.argv[7])
import math
tones, rms, lrdiff = {}, 0.0, 0
for line in open(path):
    p = line.split()
    if p and p[0] == "TONE": tones[float(p[1])] = float(p[2])
    if p and p[0] == "RMS": rms = float(p[1])
    if p and p[0] == "LRDIFF": lrdiff = int(p[1])
a, o = tones[fa], tones[fo]
# Share of the audio's power that the wanted tone holds.
share = (a * a / 2) / (rms * rms) if rms > 0 else 0
level = 20 * math.log10(max(a, 1e-3) / 32768)
# Suppression: each tone's gain through the receiver, compared.
supp = 20 * math.log10(max(a, 1e-3) / wa) - 20 * math.log10(max(o, 1e-3) / oa)
print("RESULT %s: wanted %.0f Hz at %.1f dBFS (%.0f%% of the audio power), "
      "other side %.0f Hz at %.1f dBFS, suppression %.1f dB"
      % (name, fa, level, 100 * share, fo, 20 * math.log10(max(o, 1e-3) / 32768), supp))
bad = []
if share < 0.5: bad.append("the wanted tone does not dominate the audio")
if mode != "loopback":
    if supp < 30: bad.append("the other sideband is suppressed by only %.1f dB" % supp)
    if lrdiff > 2: bad.append("left and right differ (by up to %d)" % lrdiff)
if bad:
    print("FAILED %s: %s" % (name, "; ".join(bad)))
    sys.exit(1)
EOF
  local rc=$?
  cat "$d/verdict.txt"
  RESULTS+=("$(grep '^RESULT' "$d/verdict.txt" 2>/dev/null | tail -1)")
  [ $rc = 0 ] || { echo "--- receiver output:"; tail -20 "$d/rx.log"; exit 1; }
}

case "$MODE" in
  loopback)
    # The left channel (I) carries cos of both tones.
    run_case loopback 1000 1500 1000 -1500
    ;;
  engine)
    # LSB, no tuning: the I/Q tone at +1000 Hz is heard at 1000 Hz, the one
    # at -1500 Hz lies on the upper side and is suppressed.
    run_case engine_lsb 1000 1500 1000 -1500 "$RX" --mode 2 --seconds 30
    # USB tuned to +5000 Hz (the baseband -5000 Hz moved to 0): -5700 Hz is
    # heard at 700 Hz, -3200 Hz (+1800 Hz after tuning) is the lower side.
    run_case engine_usb 700 1800 -5700 -3200 "$RX" --mode 3 --tune 5000 --seconds 30
    ;;
  app)
    # A settings file that keeps band 0 (1.8 MHz) with LSB (mode id 2
    # reaches the engine as DemodMode 2), offset 0. Without a file the
    # receiver starts on band 0's built-in memory, CW lower.
    mkdir -p "$T/app1/settings"
    cp "$RX" "$T/app1/sdr_tq"
    {
      echo "[sdr_tq_settings]"
      echo "default_band=0"
      echo "default_mods=2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2"
    } > "$T/app1/settings/sdr_tq_settings"
    run_case app_lsb 1000 1500 1000 -1500 "$T/app1/sdr_tq"
    # A settings file that selects band 1 (3.5 MHz) with USB and +5000 Hz.
    mkdir -p "$T/app2/settings"
    cp "$RX" "$T/app2/sdr_tq"
    {
      echo "[sdr_tq_settings]"
      echo "default_center_frqs=1800000|#|3500000|#|5300000|#|7000000|#|10000000|#|14000000|#|18000000|#|21000000|#|24000000|#|28000000|#|50000000|#|70000000|#|144000000|#|430000000|#|0"
      echo "default_band=1"
      echo "default_vfo_frqs=0|#|5000|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0"
      echo "default_bandwidths=4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4|#|4"
      echo "default_mods=2|#|3|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2|#|2"
    } > "$T/app2/settings/sdr_tq_settings"
    run_case app_usb 700 1800 -5700 -3200 "$T/app2/sdr_tq"
    ;;
esac

echo "=== summary"
for r in "${RESULTS[@]}"; do echo "$r"; done
echo "PASSED"
exit 0
