#pragma once
// Playback low-pass filter: one second-order section (audio-EQ-cookbook
// low-pass, two octaves wide) whose cut-off lies 500 Hz above the receive
// bandwidth, so hiss above the passband does not reach the speaker.

class BiquadLowPass {
 public:
  // From a cut-off of 0.4 of the sample rate up, the two-octave design
  // degenerates: its poles close in on the unit circle and a burst rings on
  // for seconds (at 10 kHz bandwidth and 22050 Hz almost without end). There
  // the filter passes the audio unchanged instead.
  static constexpr double kHighestW0 = 0.8 * 3.141592653589793;

  BiquadLowPass(int sampleRate, int bandwidth);

  // New coefficients for another bandwidth or rate. The state stays: the
  // filter is in direct form I, whose state is its own past input and
  // output, so the audio runs on into the new response without a step.
  void Design(int sampleRate, int bandwidth);
  // Back to rest, for a stream that starts afresh.
  void ClearState() { x1 = x2 = y1 = y2 = 0.0; }

  // One output sample, limited to +-2,147,483,646.0; the filter state keeps
  // the unlimited value. Inline: the playback loop calls it for every sample.
  double Process(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    // A NaN passes through as it is, as the playback conversion expects.
    if (y > 2147483646.0) return 2147483646.0;
    if (y < -2147483646.0) return -2147483646.0;
    return y;
  }

  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  double a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0;
  double y1 = 0.0, y2 = 0.0;
};
