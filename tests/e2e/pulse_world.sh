# Sourced by the end-to-end sound test and the receiver's processor-time
# benchmark: a private world (home, runtime folders, ALSA's default device)
# and a private PulseAudio server in it, so that parallel runs never meet.
#
#   pw_need_tools            installs (as root) or checks pulseaudio, pacat,
#                            ALSA's pulse plugin and python3; sets PY
#   pw_make_world PREFIX     makes the temp folder $T, points HOME, the
#                            runtime folders and ALSA's default device into
#                            it and cleans everything up on exit; processes
#                            put into PIDS are ended then
#   pw_start_pulse RATE SINKS
#                            starts the server at RATE with the module lines
#                            SINKS (the sinks and the default sink and
#                            source) plus its socket; sets PULSE_PID
#   pw_stop_pulse            ends the server started last
#
# A caller defines skip (exit 77 with a reason) before calling these.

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

pw_cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null; done
  sleep 0.3
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${KEEP_E2E:-}" ]; then echo "kept $T"; else rm -rf "$T"; fi
}

pw_make_world() {
  T=$(mktemp -d "/tmp/${1:-sdr_e2e}.XXXXXX")
  PIDS=()
  trap pw_cleanup EXIT
  trap 'exit 1' INT TERM

  mkdir -p "$T/home" "$T/xdg" "$T/pulse" "$T/pulse-state"
  chmod 700 "$T/xdg" "$T/pulse"
  export HOME="$T/home" XDG_RUNTIME_DIR="$T/xdg" XDG_CONFIG_HOME="$T/home/.config"
  export PULSE_RUNTIME_PATH="$T/pulse" PULSE_STATE_PATH="$T/pulse-state"
  export PULSE_SERVER="unix:$T/pulse/native"
  export PULSE_COOKIE="$T/pulse/cookie"
  export JACK_NO_START_SERVER=1 QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY ALSA_CONFIG_PATH

  # ALSA's default device is the private server, for these clients only.
  cat > "$HOME/.asoundrc" <<EOF
pcm.!default { type pulse }
ctl.!default { type pulse }
EOF
}

pw_start_pulse() {
  local rate=$1 sinks=$2
  printf '%s\n' "$sinks" > "$T/server.pa"
  echo "load-module module-native-protocol-unix socket=$T/pulse/native auth-anonymous=1" \
    >> "$T/server.pa"
  cat > "$T/daemon.conf" <<EOF
default-sample-rate = $rate
alternate-sample-rate = $rate
default-sample-format = s16le
default-sample-channels = 2
avoid-resampling = yes
flat-volumes = no
EOF

  timeout 900 pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 \
    --use-pid-file=no --realtime=no --high-priority=no \
    --log-target="file:$T/pulse.log" --log-level=info \
    -F "$T/server.pa" >"$T/pulse.out" 2>&1 &
  PULSE_PID=$!
  PIDS+=($PULSE_PID)
  local ok=
  for _ in $(seq 1 50); do
    if ! kill -0 "$PULSE_PID" 2>/dev/null; then break; fi
    if timeout 5 pactl info >/dev/null 2>&1; then ok=1; break; fi
    sleep 0.2
  done
  if [ -z "$ok" ]; then
    tail -5 "$T/pulse.out" "$T/pulse.log" 2>/dev/null
    skip "PulseAudio could not start here"
  fi
}

pw_stop_pulse() {
  kill "$PULSE_PID" 2>/dev/null
  for _ in $(seq 1 30); do kill -0 "$PULSE_PID" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$PULSE_PID" 2>/dev/null
  wait "$PULSE_PID" 2>/dev/null
  return 0
}
