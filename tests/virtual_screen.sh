#!/usr/bin/env bash
# virtual_screen.sh COMMAND [ARGS...]: runs COMMAND on a virtual screen of
# its own (Xvfb, 1280x1024x24) and exits with its status; 77 (skipped) where
# Xvfb is not installed or does not start.
#
# Xvfb picks a free display itself and says which (-displayfd): screens
# started side by side never share one. (xvfb-run -a guesses a free number
# from the lock files; two started at once may take the same, and the
# second's clients are then refused by the first's server.)
set -u
command -v Xvfb >/dev/null || { echo "SKIPPED: Xvfb is not installed"; exit 77; }
dir=$(mktemp -d /tmp/sdr_screen.XXXXXX)
xpid=
# shellcheck disable=SC2317  # called through the trap
end_screen() {
  [ -n "$xpid" ] && kill "$xpid" 2>/dev/null && wait "$xpid" 2>/dev/null
  rm -rf "$dir"
}
trap end_screen EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xpid=$!
for _ in $(seq 1 300); do
  [ -s "$dir/display" ] && break
  kill -0 "$xpid" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$dir/display" ]; then
  echo "SKIPPED: Xvfb did not start"
  tail -5 "$dir/xvfb.log"
  exit 77
fi
DISPLAY=:$(head -1 "$dir/display")
export DISPLAY
"$@"
