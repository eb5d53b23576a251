#!/usr/bin/env bash
# The receiver as a user starts it, on a virtual screen and without a sound
# card: the window comes up whole where it belongs, and a click on its close
# button ends the program cleanly after it has written its settings beside
# the executable (a copy in a folder of its own, so the build's settings
# stay untouched). Instead of the click, SIGTERM, SIGINT or SIGHUP (a
# logout, a shutdown, Ctrl-C) must close it the same way: settings written,
# exit status 0. A signal the receiver inherited as ignored stays ignored:
# ignored-HUP starts it with nohup, ignored-INT in the background of a
# script (which ignores SIGINT for it); the signal is sent, the receiver
# must go on running, and the click closes it as before.
#
#   mainwin_xvfb_close.sh BUILD/bin/sdr_tq [click|TERM|INT|HUP|ignored-HUP|ignored-INT ...]
# Exit: 0 passed, 1 failed, 77 skipped (with the reason on stdout).
# SDR_XVFB_SLOW=1, for a sanitizer build whose start takes 30 s or more on
# a loaded machine: the window is waited for up to 2 minutes, and the close
# button clicked up to three times, should the slow start have let a click
# go by. Any sanitizer report at the end (a leak included) gives a non-zero
# exit status and fails the run.
set -u
SKIP=77
if [ -n "${SDR_XVFB_SLOW:-}" ]; then
  LIMIT_S=300 WINDOW_TRIES=600 CLICKS=3 CLOSE_TRIES=100 LOG_LINES=300
else
  LIMIT_S=120 WINDOW_TRIES=100 CLICKS=1 CLOSE_TRIES=50 LOG_LINES=20
fi
skip() { echo "SKIPPED: $*"; exit $SKIP; }
fail() {
  echo "FAILED: $*"
  [ -f "$T/rx.log" ] &&
    grep -v '^ALSA lib\|^Cannot connect\|^jack server\|^JackShm' "$T/rx.log" | tail -"$LOG_LINES"
  exit 1
}

if [ "${1:-}" != --inner ]; then
  RX=${1:-}
  shift
  WAYS=${*:-click}
  [ -x "$RX" ] || skip "receiver executable '$RX' is not built"
  command -v xdotool >/dev/null || skip "xdotool is not installed"
  T=$(mktemp -d /tmp/sdr_xvfb.XXXXXX)
  trap 'rm -rf "$T"' EXIT
  cp "$RX" "$T/sdr_tq"
  mkdir "$T/settings"
  timeout "$LIMIT_S" bash "$(dirname "$0")/../virtual_screen.sh" bash "$0" --inner "$T" $WAYS
  exit $?
fi

T=$2
shift 2
export JACK_NO_START_SERVER=1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# No sound card and no sound server: the engine reports and goes on.
export PULSE_SERVER=unix:/nonexistent

for way in "$@"; do
# A setting of the user's own, to see that it is read and written back.
printf '[sdr_tq_settings]\ndefault_volume=77\n' > "$T/settings/sdr_tq_settings"
case $way in
  # As a terminal would start it: SIGINT not ignored, as a job of this
  # script would have it.
  click | TERM | INT | HUP) env --default-signal=INT "$T/sdr_tq" >"$T/rx.log" 2>&1 & ;;
  ignored-HUP) nohup "$T/sdr_tq" >"$T/rx.log" 2>&1 & ;;
  ignored-INT) "$T/sdr_tq" >"$T/rx.log" 2>&1 & ;;
  *) fail "unknown way '$way'" ;;
esac
rx=$!

wid=
for _ in $(seq 1 "$WINDOW_TRIES"); do
  kill -0 $rx 2>/dev/null || fail "the receiver ended on its own"
  wid=$(xdotool search --onlyvisible --name '^QM7TQ SDR $' 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  sleep 0.2
done
[ -n "$wid" ] || { kill $rx; fail "no window titled 'QM7TQ SDR ' appeared"; }

eval "$(xdotool getwindowgeometry --shell "$wid")"
# 1004 x 400, 50 pixels above the centre of the 1280 x 1024 screen.
[ "$WIDTH" = 1004 ] && [ "$HEIGHT" = 400 ] || { kill $rx; fail "window is ${WIDTH}x${HEIGHT}"; }
[ "$X" = 138 ] && [ "$Y" = 262 ] || { kill $rx; fail "window at ($X, $Y), not (138, 262)"; }
sleep 1
kill -0 $rx 2>/dev/null || fail "the receiver ended on its own"

act=$way
case $way in
  ignored-*)
    sig=${way#ignored-}
    num=$(kill -l "$sig")
    ign=$(awk '/^SigIgn:/ {print $2}' "/proc/$rx/status")
    (( (0x$ign >> (num - 1)) & 1 )) || { kill -9 $rx; fail "SIG$sig is not ignored (SigIgn $ign)"; }
    kill -s "$sig" $rx
    sleep 2
    kill -0 $rx 2>/dev/null || fail "the receiver ended on SIG$sig, which it inherited as ignored"
    act=click
    ;;
esac

for _ in $(seq 1 "$CLICKS"); do
  if [ "$act" = click ]; then
    # The close button: 14 x 14 at (982, 3) on the title strip.
    xdotool mousemove $((X + 989)) $((Y + 10)) click 1
  else
    kill -s "$act" $rx
  fi
  for _ in $(seq 1 "$CLOSE_TRIES"); do
    kill -0 $rx 2>/dev/null || break
    sleep 0.2
  done
  kill -0 $rx 2>/dev/null || break
done
if kill -0 $rx 2>/dev/null; then kill -9 $rx; fail "the receiver did not end after $way"; fi
wait $rx
rc=$?
[ $rc = 0 ] || fail "the receiver ended with exit code $rc after $way"

f="$T/settings/sdr_tq_settings"
[ "$(head -1 "$f")" = "[sdr_tq_settings]" ] || fail "settings file has no header after $way"
[ "$(wc -l < "$f")" = 22 ] || fail "settings file has $(wc -l < "$f") lines, not 22, after $way"
grep -qx 'default_volume=77' "$f" || fail "the saved volume was not read and written back ($way)"
[ "$act" = "$way" ] || echo "SIG${way#ignored-} ignored: the receiver went on"
echo "closed by $act: settings written, exit status 0"
done
echo "PASSED"
exit 0
