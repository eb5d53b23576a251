# Sourced by the end-to-end sound tests and the receiver's processor-time
# benchmark: a private world (home, runtime folders, ALSA's default device)
# and a private PulseAudio server in it, so that parallel runs never meet.
#
#   pw_need_tools            installs (as root) or checks pulseaudio, pacat,
#                            ALSA's pulse plugin and python3; sets PY
#   pw_make_world PREFIX     makes the temp folder $T, enters a world there
#                            (pw_world) and cleans everything up on exit;
#                            processes put into PIDS are ended then
#   pw_world DIR             points HOME, the runtime folders and ALSA's
#                            default device into DIR, for a headless
#                            receiver (offscreen Qt, no display); sets PW_DIR
#   pw_end_pids              ends the processes in PIDS and empties it
#   pw_null_sinks RATE       the module lines of the usual two null sinks at
#                            RATE: iq_in, whose monitor is the default
#                            source, and audio_out, the default sink
#   pw_ref_sink RATE         the module line of a third null sink, ref_out,
#                            for a plain client playing beside the receiver
#   pw_start_pulse SINKS     starts a server in PW_DIR with the module
#                            lines SINKS (the sinks carry their own rate and
#                            format) plus its socket and waits
#                            until it answers; sets PULSE_PID (its time
#                            guard). If it does not come up: shows its last
#                            words and returns 1. Once the last one has
#                            ended it may be started again, on the same
#                            socket; each adds its output to PW_DIR/pulse.out
#   pw_stop_pulse            ends the server started last
#   pw_sound_settings RATE FILTER_SIZE LATENCY GRAPH_BG
#                            prints a receiver settings file holding the
#                            nine sound keys, all of which must be there for
#                            the sound settings to apply (device names not
#                            found fall back to the default devices); a
#                            caller may add keys after it
#
# A caller defines skip (exit 77 with a reason) before calling these.
#
# PW_PUNCTUAL: the command prefix that runs a recorder at real-time
# priority where the system grants it (empty elsewhere). A recorder that
# notes when each piece arrives then shows when the server delivered it,
# not when a busy machine let the recorder run.
#
# PW_TONE_HZ, PW_TONE_AMP: the steady complex tone the sound cases feed.
# 1017 Hz and a fourteenth, so that no move of the audio hides in the
# tone's own period: after seven seconds, the length of the receiver's
# looping buffers, it is half a cycle on (audio replayed from the buffer's
# previous lap shows as a jump), and after a step of the latency window
# (12.5 to 200 ms) an eighth of a cycle or more, where a whole number of
# hertz such as 1000 repeats exactly every 25 ms and hides such a step.
PW_PUNCTUAL=()
chrt -r 1 true 2>/dev/null && PW_PUNCTUAL=(chrt -r 1)
PW_TONE_HZ=1017.0714285714286
PW_TONE_AMP=8000

pw_need_tools() {
  PY=/usr/bin/python3
  [ -x "$PY" ] || PY=$(command -v python3 || true)
  local need_pkgs=() pulse_pcm
  command -v pulseaudio >/dev/null || need_pkgs+=(pulseaudio)
  command -v pacat >/dev/null && command -v pactl >/dev/null || need_pkgs+=(pulseaudio-utils)
  pulse_pcm=$(ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so 2>/dev/null | head -1)
  [ -n "$pulse_pcm" ] || need_pkgs+=(libasound2-plugins)
  [ -n "$PY" ] || need_pkgs+=(python3)
  if [ ${#need_pkgs[@]} -gt 0 ]; then
    if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
      echo "installing ${need_pkgs[*]}"
      export DEBIAN_FRONTEND=noninteractive
      # Another engineer's apt-get may hold the lock for a while: wait for it.
      for _ in 1 2 3 4 5 6; do
        timeout 300 apt-get install -y -qq "${need_pkgs[@]}" >/dev/null 2>&1 && break
        timeout 300 apt-get update -qq >/dev/null 2>&1 || true
        sleep 10
      done
    fi
    command -v pulseaudio >/dev/null || skip "pulseaudio is not installed"
    command -v pacat >/dev/null || skip "pulseaudio-utils (pacat) is not installed"
    ls /usr/lib/*/alsa-lib/libasound_module_pcm_pulse.so >/dev/null 2>&1 ||
      skip "ALSA's pulse plugin (libasound2-plugins) is not installed"
    PY=/usr/bin/python3
    [ -x "$PY" ] || PY=$(command -v python3 || true)
    [ -n "$PY" ] || skip "python3 is not installed"
  fi
}

pw_end_pids() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.3
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  PIDS=()
}

pw_cleanup() {
  pw_end_pids
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $T"; else rm -rf "$T"; fi
}

pw_make_world() {
  T=$(mktemp -d "/tmp/${1:-sdr_e2e}.XXXXXX")
  PIDS=()
  trap pw_cleanup EXIT
  trap 'exit 1' INT TERM
  pw_world "$T"
}

pw_world() {
  PW_DIR=$1
  mkdir -p "$PW_DIR/home" "$PW_DIR/xdg" "$PW_DIR/pulse" "$PW_DIR/pulse-state"
  chmod 700 "$PW_DIR/xdg" "$PW_DIR/pulse"
  export HOME="$PW_DIR/home" XDG_RUNTIME_DIR="$PW_DIR/xdg" XDG_CONFIG_HOME="$PW_DIR/home/.config"
  export PULSE_RUNTIME_PATH="$PW_DIR/pulse" PULSE_STATE_PATH="$PW_DIR/pulse-state"
  export PULSE_SERVER="unix:$PW_DIR/pulse/native"
  export PULSE_COOKIE="$PW_DIR/pulse/cookie"
  export JACK_NO_START_SERVER=1 QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY ALSA_CONFIG_PATH

  # ALSA's default device is the private server, for these clients only.
  cat > "$HOME/.asoundrc" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
}

pw_null_sinks() {
  local rate=$1
  cat <<EOF
load-module module-null-sink sink_name=iq_in rate=$rate format=s16le channels=2 sink_properties=device.description=IQ_In
load-module module-null-sink sink_name=audio_out rate=$rate format=s16le channels=2 sink_properties=device.description=Audio_Out
set-default-sink audio_out
set-default-source iq_in.monitor
EOF
}

pw_ref_sink() {
  echo "load-module module-null-sink sink_name=ref_out rate=$1 format=s16le channels=2 sink_properties=device.description=Reference_Out"
}

pw_start_pulse() {
  local sinks=$1 d=$PW_DIR
  printf '%s\n' "$sinks" > "$d/server.pa"
  echo "load-module module-native-protocol-unix socket=$d/pulse/native auth-anonymous=1" \
    >> "$d/server.pa"
  # The server's threads run as a desktop's do: real-time and high priority
  # where the system grants them (a user's server gets them from rtkit).
  # Left at normal priority on a machine busy on every core, each sink's
  # thread starves at moments of its own, and the receiver's sink breaks
  # where the plain client's holds.
  timeout 900 pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 \
    --use-pid-file=no --realtime=yes --high-priority=yes \
    --log-target="file:$d/pulse.log" --log-level=info \
    -F "$d/server.pa" >>"$d/pulse.out" 2>&1 &
  PULSE_PID=$!
  PIDS+=($PULSE_PID)
  # Polled often: the restart test times the receiver's recovery from the
  # moment this returns. The server runs its whole start-up script before it
  # serves a client, so once it answers the script is done; a module that
  # failed to load does not stop it, hence the callers' checks of the sinks.
  for _ in $(seq 1 100); do
    kill -0 "$PULSE_PID" 2>/dev/null || break
    timeout 5 pactl info >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  tail -n 5 "$d/pulse.out" "$d/pulse.log" 2>/dev/null
  return 1
}

pw_stop_pulse() {
  kill "$PULSE_PID" 2>/dev/null
  for _ in $(seq 1 30); do kill -0 "$PULSE_PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$PULSE_PID" 2>/dev/null
  wait "$PULSE_PID" 2>/dev/null
  return 0
}

pw_sound_settings() {
  cat <<EOF
[sdr_tq_settings]
default_device_alsa=default
default_device_alsa_out=default
default_sample_rate=$1
default_chan_conf=0
default_swap_usb_lsb=0
default_filter_size=$2
default_card_latency=$3
default_card_buffer_polls=5000
default_graph_bg=$4
EOF
}
