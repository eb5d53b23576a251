#!/usr/bin/env bash
# A signal while the receiver starts: SIGTERM, SIGINT or SIGHUP at any moment
# of the start ends it with exit status 0, within moments, whatever the start
# is waiting for; its settings file is left as it was or, once the window is
# up, written whole. Through the real executable, one case per run:
#
#   display      the display does not answer (a socket that takes the
#                connection and says nothing): the receiver waits in the
#                application's start, before any window; SIGTERM
#   soundserver  the sound server is stopped (SIGSTOP): the receiver waits in
#                the sound library's start, inside the window's build; SIGHUP
#   box          the ALSA configuration is broken: the device listing fails
#                and a message box waits for a click, inside the window's
#                build, on a virtual screen; SIGINT
#   sweep        a live sound server: TERM, INT and HUP in turn at moments
#                from 0 to 2 s after the receiver's start, whatever it is
#                doing then
#
#   startup_signals.sh BUILD/bin/sdr_tq CASE
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
set -u
SKIP=77
# The receiver ends within 1.5 s of the signal; judged here at a bound that a
# machine busy on every core meets. The waits before the signal are longer.
BOUND_S=6
START_S=120

skip() {
  echo "SKIPPED: $*"
  exit $SKIP
}
fail() {
  echo "FAILED: $*"
  [ -n "${STOPPED:-}" ] && kill -CONT "$STOPPED"
  [ -f "$T/rx.log" ] &&
    grep -v '^ALSA lib\|^Cannot connect\|^jack server\|^JackShm' "$T/rx.log" | tail -20
  exit 1
}

RX=${1:-}
CASE=${2:-}
[ -x "$RX" ] || skip "receiver executable '$RX' is not built"
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "$CASE" = box ] && [ "${3:-}" != --inner ]; then
  command -v xdotool >/dev/null || skip "xdotool is not installed"
  exec timeout 300 bash "$HERE/../virtual_screen.sh" bash "$0" "$RX" box --inner
fi

case $CASE in
  display) command -v python3 >/dev/null || skip "python3 is not installed" ;;
  soundserver | sweep)
    # shellcheck source=../e2e/pulse_world.sh
    source "$HERE/../e2e/pulse_world.sh"
    pw_need_tools
    ;;
  box) ;;
  *)
    echo "usage: $0 BUILD/bin/sdr_tq display|soundserver|box|sweep"
    exit 2
    ;;
esac

if [ "$CASE" = soundserver ] || [ "$CASE" = sweep ]; then
  pw_make_world sdr_startsig
  pw_start_pulse "$(pw_null_sinks 48000)" || fail "the private sound server did not start"
else
  T=$(mktemp -d /tmp/sdr_startsig.XXXXXX)
  PIDS=()
  trap '{ for p in "${PIDS[@]}"; do kill -9 "$p"; done; wait; } 2>/dev/null; rm -rf "$T"' EXIT
  export JACK_NO_START_SERVER=1
  export PULSE_SERVER=unix:/nonexistent
fi
mkdir -p "$T/rx/settings"
cp "$RX" "$T/rx/sdr_tq"
SETTINGS=$T/rx/settings/sdr_tq_settings

# A settings file of the user's own, and a copy to tell it untouched.
fresh_settings() {
  if [ "$CASE" = sweep ]; then pw_sound_settings 48000 5 50 1; else echo '[sdr_tq_settings]'; fi >"$SETTINGS"
  echo 'default_volume=77' >>"$SETTINGS"
  cp "$SETTINGS" "$T/settings.before"
}

# Started as from a terminal: SIGINT not ignored, as a job of this script
# would have it.
start_rx() {
  env --default-signal=INT "$T/rx/sdr_tq" >"$T/rx.log" 2>&1 &
  rx=$!
  PIDS+=($rx)
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Sends SIG to the receiver; it must end with status 0 within BOUND_S, its
# settings file untouched or written whole. Says how long it took.
signal_and_judge() {
  local sig=$1 moment=$2 t0 t1 rc
  t0=$(now_ms)
  kill -s "$sig" $rx
  while kill -0 $rx 2>/dev/null && [ $(($(now_ms) - t0)) -lt $((BOUND_S * 1000)) ]; do
    sleep 0.02
  done
  t1=$(now_ms)
  if kill -0 $rx 2>/dev/null; then
    kill -9 $rx
    fail "the receiver still ran ${BOUND_S} s after SIG$sig $moment"
  fi
  wait $rx
  rc=$?
  [ $rc = 0 ] || fail "the receiver ended with exit status $rc after SIG$sig $moment"
  if cmp -s "$SETTINGS" "$T/settings.before"; then
    echo "SIG$sig $moment: exit 0 after $((t1 - t0)) ms, settings file untouched"
  else
    [ "$(head -1 "$SETTINGS")" = "[sdr_tq_settings]" ] &&
      [ "$(wc -l <"$SETTINGS")" = 22 ] && grep -qx 'default_volume=77' "$SETTINGS" ||
      fail "after SIG$sig $moment the settings file is neither untouched nor whole"
    echo "SIG$sig $moment: exit 0 after $((t1 - t0)) ms, settings file written"
  fi
}

# Waits until CHECK (a command) holds, at most START_S; fails with WHAT.
wait_for() {
  local what=$1 t0
  shift
  t0=$(now_ms)
  while [ $(($(now_ms) - t0)) -lt $((START_S * 1000)) ]; do
    kill -0 $rx 2>/dev/null || fail "the receiver ended on its own before $what"
    "$@" && return 0
    sleep 0.02
  done
  kill -9 $rx
  fail "$what did not happen within ${START_S} s"
}

fresh_settings
case $CASE in
  display)
    # A display that takes the connection and never answers: the receiver's
    # start waits for it for good.
    python3 - "$T/accepted" >"$T/display" <<'EOF' &
import socket, sys
for n in range(90, 490):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", 6000 + n))
        break
    except OSError:
        s.close()
s.listen(4)
print(n, flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    open(sys.argv[1], "a").write("accepted\n")
EOF
    PIDS+=($!)
    for _ in $(seq 1 100); do [ -s "$T/display" ] && break; sleep 0.1; done
    [ -s "$T/display" ] || fail "the silent display did not start"
    DISPLAY=127.0.0.1:$(cat "$T/display") QT_QPA_PLATFORM=xcb start_rx
    wait_for "the connection to the display" test -s "$T/accepted"
    sleep 0.5
    signal_and_judge TERM "while the display does not answer"
    ;;
  soundserver)
    server=$(pgrep -P "$PULSE_PID" pulseaudio)
    [ -n "$server" ] || fail "no sound server process under $PULSE_PID"
    kill -STOP "$server"
    STOPPED=$server
    start_rx
    # The ALSA plugin's own thread: the receiver is talking to the server.
    talking() { cat /proc/$rx/task/*/comm 2>/dev/null | grep -qx threaded-ml; }
    wait_for "the sound library's start" talking
    sleep 0.5
    signal_and_judge HUP "while the sound server is stopped"
    kill -CONT "$server"
    STOPPED=
    ;;
  box)
    printf 'pcm.!default {\n' >"$T/broken.conf"
    ALSA_CONFIG_PATH=$T/broken.conf start_rx
    box_shown() { [ -n "$(xdotool search --onlyvisible --name '^Velmora TQ$' 2>/dev/null)" ]; }
    wait_for "the message box" box_shown
    sleep 0.5
    signal_and_judge INT "while a start-up message box is open"
    ;;
  sweep)
    # Measured from the moment the receiver has its handler in place, so
    # that no signal finds the program still being loaded.
    handled() {
      local cgt
      cgt=$(awk '/^SigCgt:/ {print $2}' /proc/$rx/status 2>/dev/null) || return 1
      (((0x${cgt:-0} >> 14) & 1))
    }
    sigs=(TERM INT HUP)
    i=0
    for at in 0 0.05 0.1 0.2 0.3 0.5 0.8 1.2 2; do
      fresh_settings
      start_rx
      wait_for "the receiver's start" handled
      sleep "$at"
      signal_and_judge "${sigs[i % 3]}" "${at} s into the start"
      i=$((i + 1))
    done
    ;;
esac
echo "PASSED"
exit 0
