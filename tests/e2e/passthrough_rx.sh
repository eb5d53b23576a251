#!/bin/bash
# A stand-in for the receiver that follows its input through any stall: the
# I/Q input's monitor played straight into the audio sink (the I channel,
# the tone's cosine, lands on the left, which the judgement reads). Run in
# its place (run_sound_faults.sh stall6 tests/e2e/passthrough_rx.sh), it
# shows the pause judgement passing a player that behaves, through a real
# server. It names itself as the receiver so that the script finds its
# streams; 48000 Hz as the script runs the receiver.
export PULSE_PROP='application.process.binary=sdr_tq'
pacat -r -d iq_in.monitor --raw --rate=48000 --format=s16le --channels=2 --latency-msec=50 |
  pacat -p -d audio_out --raw --rate=48000 --format=s16le --channels=2 --latency-msec=50
