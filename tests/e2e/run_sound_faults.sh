#!/usr/bin/env bash
# The receiver against a sound server that misbehaves, run as a user runs
# it: a private PulseAudio server with the usual null sinks (iq_in, whose
# monitor the receiver captures, and audio_out, where it plays), an endless
# complex tone (I = cos, Q = sin, about +1017 Hz) fed into iq_in, the whole
# receiver with a settings file selecting 48000 Hz and 50 ms (start-up mode
# LSB: the tone is heard at that frequency), audio_out's monitor recorded with a
# 20 ms latency so that the sink renders in small blocks as a card does.
#
#   run_sound_faults.sh stall  BUILD/bin/sdr_tq
#       The I/Q input stalls: iq_in is suspended for 3 s (its monitor, the
#       receiver's capture, delivers nothing) while the receiver plays. The
#       audio must be silent during the stall (from 0.5 s after its start,
#       for what was already on its way, to 0.2 s before its end), the tone
#       back within 1 s of the input's return,
#       and from then on without a silence or a jump that a plain client
#       playing beside it (pacat into a third sink, as in
#       run_continuity.sh) does not share.
#   run_sound_faults.sh early  BUILD/bin/sdr_tq
#       The receiver starts while no sound server runs; the server comes 3 s
#       later: the tone must be heard within 10 s of the server's start.
#   run_sound_faults.sh frozen BUILD/bin/sdr_tq
#       On a virtual screen: with the receiver playing the server is
#       stopped (SIGSTOP) and the receiver's close button clicked; it must
#       end within 3 s with exit status 0 and its settings written. The
#       server is continued afterwards.
#   run_sound_faults.sh stallN|rxstopN|srvstopN[_MS]  BUILD/bin/sdr_tq
#       A pause of N seconds while the receiver plays (at a latency of MS
#       ms, else 50): the I/Q input stalls (iq_in suspended, then resumed),
#       the receiver itself is stopped (SIGSTOP, then SIGCONT: a machine
#       that sleeps, a debugger), or the sound server is (as in "frozen").
#       The input's tone tells when it was made: after silence, tone A, D
#       from 3 s before the pause (whose onset shows the receiver's own
#       delay from input to output), B inside it, C from 2 s before its end,
#       D again from 5 s after the return (whose onset shows the delay
#       again). The input
#       (iq_in's monitor), the audio and a plain client playing C beside
#       the receiver are recorded with a 20 ms latency throughout, laid on
#       one clock, and judged in 20 ms blocks of the audio against the
#       input that delay earlier (iq_tools.py pause): after the return
#       nothing captured during the pause may play (B, or C before its
#       time); what was queued before it may, then a short silence (up to
#       0.1 s after a stall, 1 s after a stop), then fresh input,
#       continuous and steady, at the delay of before the pause (within a
#       latency and 30 ms: the lead's window is two latencies wide); during a
#       stall or a stop of the receiver nothing may play but what was
#       queued. A block that lacks the tone, or a silence or jump, is laid
#       on the receiver only where its input was whole and the plain client
#       held. One line "CASE MODE latency_ms=.. delay_ms=.. delay_after_ms=..
#       back_s=.. old_ms=.. ..." gives the delays before and after, when the
#       tone came back (seconds after the return, on the input's clock), the
#       audio from inside the pause played after it, and the blocks from 0.1
#       to 5.1 s after the return that were silent, that lacked the tone and
#       that lacked it in the input itself.
#   run_sound_faults.sh pause-all BUILD/bin/sdr_tq
#       Every pause case side by side (about three minutes): SDR_PAUSE_CASES
#       (default the test command's, DEFAULT_PAUSES below), each
#       SDR_PAUSE_RUNS times (default 1), SDR_PAUSE_JOBS at a time (default
#       all); ends with their CASE lines.
#
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
set -u
SKIP=77
MODE=${1:-}
RX=${2:-}
RATE=48000
LATENCY=50
# The pause cases the test command runs (tests/e2e.cmake names them too):
# short and long stalls and stops, up to 120 s, and 400 ms beside 50 ms.
DEFAULT_PAUSES="stall6 stall60 rxstop10 rxstop60 rxstop120 srvstop5 srvstop60 rxstop10_400 stall6_400"
here=$(cd "$(dirname "$0")" && pwd)

skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "FAILED: $*"
  if [ -n "${T:-}" ] && [ -f "$T/rx.log" ]; then echo "--- receiver output:"; tail -20 "$T/rx.log"; fi
  exit 1
}

PAUSE_KIND=
PAUSE_S=
case "$MODE" in
  stall|early|frozen|pause-all) ;;
  *)
    PAUSE_KIND=${MODE%%[0-9]*}
    PAUSE_S=${MODE#"$PAUSE_KIND"}
    case "$PAUSE_S" in *_*) LATENCY=${PAUSE_S#*_}; PAUSE_S=${PAUSE_S%%_*} ;; esac
    case "$PAUSE_KIND" in stall|rxstop|srvstop) ;; *) PAUSE_KIND= ;; esac
    case "$PAUSE_S$LATENCY" in ''|*[!0-9]*) PAUSE_KIND= ;; esac
    if [ -z "$PAUSE_KIND" ]; then
      echo "usage: $0 stall|early|frozen|stallN[_MS]|rxstopN[_MS]|srvstopN[_MS]|pause-all BUILD/bin/sdr_tq"
      exit 2
    fi ;;
esac
[ -x "$RX" ] || skip "receiver executable '$RX' is not built"
RX=$(cd "$(dirname "$RX")" && pwd)/$(basename "$RX")
for c in pulseaudio pacat pactl python3; do
  command -v $c >/dev/null || skip "$c is not installed"
done
ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
  skip "ALSA's pulse plugin (libasound2-plugins) is not installed"
PY=$(command -v python3)

if [ "$MODE" = pause-all ]; then
  # The cases run side by side (SDR_PAUSE_JOBS at a time, default all):
  # each has a server of its own, and the plain client beside each receiver
  # shows what the busier machine does to any player.
  logs=$(mktemp -d /tmp/sdr_pauses.XXXXXX)
  jobs_max=${SDR_PAUSE_JOBS:-100}
  pids=()
  names=()
  for ((run = 1; run <= ${SDR_PAUSE_RUNS:-1}; run++)); do
    for c in ${SDR_PAUSE_CASES:-$DEFAULT_PAUSES}; do
      while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n; done
      bash "$0" "$c" "$RX" >"$logs/$c.$run" 2>&1 &
      pids+=($!)
      names+=("$c.$run")
    done
  done
  rcs=()
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    rc=$?
    echo "=== ${names[$i]}: exit $rc"
    cat "$logs/${names[$i]}"
    rcs+=("$rc")
  done
  echo "=== all pause cases"
  cat "$logs"/* | grep '^CASE '
  rm -rf "$logs"
  ran=0
  for rc in "${rcs[@]}"; do
    [ "$rc" = $SKIP ] && continue
    [ "$rc" = 0 ] || exit 1
    ran=1
  done
  [ $ran = 1 ] || exit $SKIP
  exit 0
fi

# The frozen server is closed the way a user closes the window, so it needs
# a screen: the script runs itself again on a virtual screen.
if [ "$MODE" = frozen ] && [ -z "${SDR_FAULTS_SCREEN:-}" ]; then
  command -v xdotool >/dev/null || skip "xdotool is not installed"
  SDR_FAULTS_SCREEN=1 timeout 180 bash "$here/../virtual_screen.sh" bash "$0" "$@"
  exit $?
fi

. "$here/pulse_world.sh"
screen=${DISPLAY:-}
pw_make_world sdr_faults
# A stopped server or receiver must be continued before the clean-up can
# end it.
SERVER_PID=
RX_PID=
trap 'for p in $SERVER_PID $RX_PID; do kill -CONT "$p" 2>/dev/null; done; pw_cleanup' EXIT
if [ "$MODE" = frozen ]; then
  export DISPLAY=$screen
  unset QT_QPA_PLATFORM
fi
# The clients never start a server of their own.
printf 'autospawn = no\n' >"$T/client.conf"
export PULSE_CLIENTCONFIG="$T/client.conf"

now() { date +%s.%N; }
log() { echo "$(date +%T.%N | cut -c1-12) $*"; }
# Prints a float expression's value; exits 0 when a comparison holds.
calc() { "$PY" -c "import sys; v = $1; print(v) if not isinstance(v, bool) else sys.exit(0 if v else 1)"; }

# The server (SERVER_PID: the server itself, under its time guard).
start_server() {
  pw_start_pulse "$(pw_null_sinks $RATE; pw_ref_sink $RATE)" || return 1
  SERVER_PID=$(pgrep -P "$PULSE_PID" pulseaudio)
  [ -n "$SERVER_PID" ] && timeout 5 pactl list short sinks 2>/dev/null | grep -q ref_out
}

# The I/Q tone into iq_in, and the plain client's tone into ref_out with
# the queue the receiver's playback keeps (three quarters of its latency).
start_feeds() {
  start_iq_feed
  start_ref_feed
}
start_iq_feed() {
  if [ -n "$PAUSE_KIND" ]; then
    "$PY" "$here/iq_tools.py" stepstream $RATE $PW_TONE_AMP "$T/tone" $PAUSE_HZ 2>/dev/null
  else
    "$PY" "$here/iq_tools.py" stream $RATE $PW_TONE_HZ $PW_TONE_AMP 2>/dev/null
  fi |
    pacat -p -d iq_in --raw --rate=$RATE --format=s16le --channels=2 --latency-msec=1000 \
      --client-name=iq_feed >>"$T/feed.log" 2>&1 &
  PIDS+=($!)
}
# The plain client's tone (REF_HZ) lasts the whole run (REF_SECONDS).
REF_HZ=$PW_TONE_HZ
REF_SECONDS=120
start_ref_feed() {
  # From a file: a player fed through a pipe runs dry on a busy machine.
  "$PY" "$here/iq_tools.py" tonefile "$T/ref_tone.raw" $RATE $REF_HZ $PW_TONE_AMP $REF_SECONDS
  pacat -p -d ref_out --raw --rate=$RATE --format=s16le --channels=2 \
    --latency-msec=$((LATENCY * 3 / 4)) --client-name=reference "$T/ref_tone.raw" \
    >>"$T/ref.log" 2>&1 &
  PIDS+=($!)
}

start_receiver() {
  mkdir -p "$T/rx/settings"
  cp "$RX" "$T/rx/sdr_tq"
  pw_sound_settings $RATE 5 $LATENCY 0 >"$T/rx/settings/sdr_tq_settings"
  (cd "$T/rx" && exec ./sdr_tq) >"$T/rx.log" 2>&1 &
  RX_PID=$!
  PIDS+=($RX_PID)
}

# Waits until the receiver captures and plays at RATE through the server.
wait_streams() {
  local _
  for _ in $(seq 1 100); do
    kill -0 "$RX_PID" 2>/dev/null || fail "the receiver ended on its own"
    if timeout 5 pactl list source-outputs 2>/dev/null | grep -q 'application.process.binary = "sdr_tq"' &&
       timeout 5 pactl list sink-inputs 2>/dev/null | grep -q "s16le 2ch $RATE"; then
      return 0
    fi
    sleep 0.2
  done
  fail "the receiver did not open its capture and playback streams at $RATE Hz"
}

# record SOURCE FILE SECONDS: until SECONDS have passed, or, run in the
# background, until stop_record ends it.
record() {
  timeout "$3" pacat -r -d "$1" --raw --rate=$RATE --format=s16le --channels=2 \
    --latency-msec=20 "$2" >>"$T/rec.log" 2>&1
}
# stop_record PID: the background record PID ends (its timeout passes the
# TERM on to the recorder).
stop_record() { pkill -TERM -P "$1" -x timeout; }
# began FILE: when a recording stopped just now began (the recorder takes a
# while to connect; the recording ends when it is stopped).
began() { calc "$(now) - $(stat -c %s "$1") / 4.0 / $RATE"; }

# The tone's amplitude per 100 ms of a recording: "seconds amplitude" lines.
levels() { "$PY" "$here/iq_tools.py" levels "$1" $RATE $PW_TONE_HZ; }

# tsrecord SOURCE FILE: records SOURCE into FILE, noting when each piece
# arrived (FILE.ts), until stop_tsrecords ends the recorders (whose ids
# tsrec leaves in FILE.pid; python3 may be a launcher of another process).
TSRECS=()
TSFILES=()
tsrecord() {
  rm -f "$2.pid"
  "${PW_PUNCTUAL[@]}" "$PY" "$here/iq_tools.py" tsrec "$2" \
    pacat -r -d "$1" --raw --rate=$RATE --format=s16le --channels=2 --latency-msec=20 2>>"$T/rec.log" &
  TSRECS+=($!)
  PIDS+=($!)
  TSFILES+=("$2")
}
# wait_recording FILE...: until each recorder has delivered audio (a
# recorder may take seconds to start on a busy machine).
wait_recording() {
  local f _
  for f in "$@"; do
    for _ in $(seq 1 300); do
      [ -s "$f" ] && break
      sleep 0.1
    done
    [ -s "$f" ] || fail "the recorder of $f delivered nothing within 30 s"
  done
}
# wait_recording_grows FILE SECONDS: until FILE has grown by SECONDS of
# audio that is not silence (the feed is on).
wait_recording_grows() {
  local _
  for _ in $(seq 1 300); do
    tail -c $((RATE * 4 * $2)) "$1" | od -An -v -tx1 -w4096 | grep -q '[1-9a-f]' && return 0
    sleep 0.1
  done
  fail "no tone reached the input within 30 s"
}
stop_tsrecords() {
  local f
  for f in "${TSFILES[@]}"; do
    [ -s "$f.pid" ] && kill "$(cat "$f.pid")" 2>/dev/null
  done
  wait "${TSRECS[@]}" 2>/dev/null
  for f in "${TSFILES[@]}"; do
    [ -f "$f.ts" ] || fail "the recording $f was not finished"
  done
  TSRECS=()
  TSFILES=()
}

# --------------------------------------------------------------------------
if [ "$MODE" = stall ]; then
  start_server || skip "PulseAudio could not start here"
  start_feeds
  start_receiver
  wait_streams
  sleep 3  # the start-up devices are reopened with the settings; AGC settles
  # The recordings run from when both deliver (a recorder may take seconds
  # to start on a busy machine): 3 s before the stall, 6 s after it.
  record ref_out.monitor "$T/ref.raw" 60 &
  ref_rec=$!
  record audio_out.monitor "$T/rec.raw" 60 &
  rec=$!
  wait_recording "$T/ref.raw" "$T/rec.raw"
  sleep 3
  timeout 5 pactl suspend-sink iq_in 1 || fail "could not suspend iq_in"
  stall=$(now)
  log "iq_in suspended"
  sleep 3
  resume=$(now)
  timeout 5 pactl suspend-sink iq_in 0 || fail "could not resume iq_in"
  back=$(now)
  log "iq_in resumed"
  sleep 6
  stop_record $ref_rec
  stop_record $rec
  wait $ref_rec $rec
  start=$(began "$T/rec.raw")
  kill -0 "$RX_PID" 2>/dev/null || fail "the receiver ended during the stall"
  # Seconds into the recording.
  s0=$(calc "$stall - $start")
  s1=$(calc "$back - $start")
  s_resume=$(calc "$resume - $start")
  levels "$T/rec.raw" >"$T/rec.levels"
  echo "tone level per 100 ms (stall from $(printf %.2f "$s0") s to $(printf %.2f "$s1") s):"
  awk '{printf "%s ", $2} END {print ""}' "$T/rec.levels"
  "$PY" - "$T/rec.levels" "$s0" "$s1" "$s_resume" <<'EOF' || fail "see above"
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1])]
s0, s1, s_resume = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
before = sorted(a for t, a in rows if 0.5 <= t and t + 0.1 <= s0)
level = before[len(before) // 2] if before else 0.0
print("tone before the stall: %.0f" % level)
if level < 300:
    print("no tone before the stall"); sys.exit(1)
# Times here are the recorder's, laid on the clock to within about 0.1 s.
during = [(t, a) for t, a in rows if s0 + 0.5 <= t and t + 0.1 <= s_resume - 0.2]
loud = [(t, a) for t, a in during if a > 0.05 * level]
if loud:
    print("during the stall the receiver played the tone at %s s (level up to %.0f):"
          " audio that was not coming in" % (
              ", ".join("%.1f" % t for t, _ in loud[:8]), max(a for _, a in loud)))
    sys.exit(1)
back = next((t + 0.1 for t, a in rows if t >= s1 and a > 0.5 * level), None)
if back is None or back - s1 > 1.0:
    print("the tone was not back within 1 s of the input's return (%s)"
          % ("never" if back is None else "after %.1f s" % (back - s1)))
    sys.exit(1)
print("silent during the stall; tone back %.1f s after the input" % (back - s1))
EOF
  # Steady from 1 s after the input's return (room for the one re-seat).
  "$PY" "$here/iq_tools.py" compare "$T/rec.raw" "$T/ref.raw" $RATE $PW_TONE_HZ \
    "$(calc "$s1 + 1.0")" >"$T/after.scan"
  ok=$?
  cat "$T/after.scan"
  echo "CASE stall $(grep '^COMPARE' "$T/after.scan" | sed 's/^COMPARE //')"
  [ $ok = 0 ] || fail "the audio was not steady after the input came back"
fi

# --------------------------------------------------------------------------
if [ "$MODE" = early ]; then
  start_receiver
  sleep 3
  kill -0 "$RX_PID" 2>/dev/null || fail "the receiver ended without a sound server"
  start_server || skip "PulseAudio could not start here"
  up=$(now)
  log "sound server started"
  start_feeds
  record audio_out.monitor "$T/rec.raw" 12
  end=$(now)
  start=$(began "$T/rec.raw")
  kill -0 "$RX_PID" 2>/dev/null || fail "the receiver ended"
  levels "$T/rec.raw" >"$T/rec.levels"
  echo "tone level per 100 ms from $(calc "round($start - $up, 2)") s after the server's start:"
  awk '{printf "%s ", $2} END {print ""}' "$T/rec.levels"
  first=$(awk '$2 > 1000 {print $1; exit}' "$T/rec.levels")
  [ -n "$first" ] || fail "no tone within $(calc "round($end - $up, 1)") s of the server's start"
  heard=$(calc "round($start + $first + 0.1 - $up, 1)")
  echo "CASE early tone_after_s=$heard"
  calc "$heard <= 10.0" || fail "the tone came only $heard s after the server's start (10 s allowed)"
fi

# --------------------------------------------------------------------------
if [ "$MODE" = frozen ]; then
  start_server || skip "PulseAudio could not start here"
  start_feeds
  start_receiver
  wait_streams
  wid=
  for _ in $(seq 1 50); do
    wid=$(xdotool search --onlyvisible --name '^QM7TQ SDR $' 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.2
  done
  [ -n "$wid" ] || fail "no window titled 'QM7TQ SDR '"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  sleep 2
  rm -f "$T/rx/settings/sdr_tq_settings"
  kill -STOP "$SERVER_PID"
  log "sound server stopped"
  sleep 0.5
  # The close button: 14 x 14 at (982, 3) on the title strip.
  xdotool mousemove $((X + 989)) $((Y + 10)) click 1
  clicked=$(now)
  deadline=$(( $(date +%s%N) + 3000000000 ))
  while kill -0 "$RX_PID" 2>/dev/null && [ "$(date +%s%N)" -lt $deadline ]; do sleep 0.05; done
  took=$(calc "round($(now) - $clicked, 2)")
  if kill -0 "$RX_PID" 2>/dev/null; then
    echo "CASE frozen exit_after_s=none"
    fail "the receiver was still running $took s after its close button"
  fi
  wait "$RX_PID"
  rc=$?
  log "the receiver ended $took s after its close button, exit status $rc"
  kill -CONT "$SERVER_PID"
  f="$T/rx/settings/sdr_tq_settings"
  written=no
  [ -f "$f" ] && grep -qx "default_sample_rate=$RATE" "$f" && written=yes
  echo "CASE frozen exit_after_s=$took status=$rc settings_written=$written"
  [ $rc = 0 ] || fail "the receiver ended with exit status $rc"
  [ $written = yes ] || fail "the receiver did not write its settings"
fi

# --------------------------------------------------------------------------
if [ -n "$PAUSE_KIND" ]; then
  # The input's tone tells when it was made (iq_tools.py stepstream): A
  # from the start, D from 3 s before the pause (its onset shows the
  # receiver's delay), B inside the pause, C from 2 s before the return (B
  # never reaches the input after it), D again from 5 s after the return
  # (its onset shows the delay again). The plain client plays C, the tone judged for
  # steadiness after the return. LSB hears each at its own frequency. C is
  # half a cycle on after 7 s, the length of the receiver's looping buffers,
  # so that audio replayed from a buffer's previous lap shows as a jump.
  # Nothing slower than date(1) runs between the pause's steps: a Python
  # start-up takes seconds on a loaded machine.
  PAUSE_HZ="1017,1417,817.5,617"
  REF_HZ=817.5
  REF_SECONDS=$((PAUSE_S + 120))
  c_lead=2
  [ "$PAUSE_S" -lt 4 ] && c_lead=$(awk "BEGIN {print $PAUSE_S / 2}")
  # tone N: the input's tone from now on (written whole, then renamed, so
  # that the feed never reads half a file).
  tone() { echo "$1" >"$T/tone.new" && mv "$T/tone.new" "$T/tone"; }
  tone 0
  start_server || skip "PulseAudio could not start here"
  start_receiver
  wait_streams
  sleep 3  # the start-up devices are reopened with the settings
  start_ref_feed  # now, so that its file lasts the run however slow the start
  tsrecord iq_in.monitor "$T/in.raw"
  tsrecord audio_out.monitor "$T/rec.raw"
  tsrecord ref_out.monitor "$T/ref.raw"
  wait_recording "$T/in.raw" "$T/rec.raw" "$T/ref.raw"
  sleep 1  # the receiver plays the input's silence
  feed=$(now)
  start_iq_feed
  wait_recording_grows "$T/in.raw" 1  # the tone is on its way
  sleep 2  # the AGC settles on the tone
  tone 3
  sleep 3
  pause=$(now)
  tone 1
  case $PAUSE_KIND in
    stall) timeout 5 pactl suspend-sink iq_in 1 || fail "could not suspend iq_in" ;;
    rxstop) kill -STOP "$RX_PID" ;;
    srvstop) kill -STOP "$SERVER_PID" ;;
  esac
  log "$PAUSE_KIND: paused for $PAUSE_S s"
  sleep "$(awk "BEGIN {print $PAUSE_S - $c_lead}")"
  tone 2
  sleep "$c_lead"
  # The return: a resumed sink may run again any time before pactl ends.
  back=$(now)
  case $PAUSE_KIND in
    stall) timeout 5 pactl suspend-sink iq_in 0 || fail "could not resume iq_in" ;;
    rxstop) kill -CONT "$RX_PID" ;;
    srvstop) kill -CONT "$SERVER_PID" ;;
  esac
  log "$PAUSE_KIND: returned"
  sleep 5
  tone 3
  sleep 4  # D through the input's queue and the receiver's delay, a margin
  stop_tsrecords
  kill -0 "$RX_PID" 2>/dev/null || fail "the receiver ended during the run"
  [ -s "$T/rx.log" ] && { echo "--- receiver output:"; tail -n 12 "$T/rx.log"; }
  echo "--- wall clock: tone in $feed, paused $pause, returned $back"
  stopped=input
  [ "$PAUSE_KIND" = rxstop ] && stopped=receiver
  [ "$PAUSE_KIND" = srvstop ] && stopped=server
  "$PY" "$here/iq_tools.py" pause "$T/rec.raw" "$T/in.raw" "$T/ref.raw" $RATE "$PAUSE_HZ" \
    "$feed" "$pause" "$back" $stopped $LATENCY >"$T/pause.out"
  verdict=$?
  grep -v '^PAUSE' "$T/pause.out"
  echo "CASE $MODE latency_ms=$LATENCY $(sed -n 's/^PAUSE //p' "$T/pause.out")"
  [ $verdict = 2 ] && fail "no verdict: the input or the plain client failed (see above)"
  [ $verdict = 0 ] || fail "the audio did not follow the input through the pause (see above)"
fi

echo "PASSED"
exit 0
