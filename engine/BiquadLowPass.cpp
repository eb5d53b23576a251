/*
 * Derives the coefficients from rate and bandwidth, all divided by a0 because Process has no such
 * term.
 */
#include "BiquadLowPass.h"

#include <cmath>

BiquadLowPass::BiquadLowPass(int sampleRate, int bandwidth) { Design(sampleRate, bandwidth); }

void BiquadLowPass::Design(int sampleRate, int bandwidth) {
  const double w0 = 6.283185307179586 * (bandwidth + 500) / sampleRate;
  // Negated so that a NaN also lands here; 10000 at 22050 Hz gives 2.99, above 2.51.
  if (!(w0 < kHighestW0)) {
    // The passband already fills the audio band: nothing above it to remove.
    b0 = 1.0;
    b1 = b2 = a1 = a2 = 0.0;
    return;
  }
  const double s = std::sin(w0);
  const double c = std::cos(w0);
  // Half of ln 2 times the two octaves leaves ln 2.
  const double alpha = s * std::sinh(0.6931471805599453 * w0 / s);
  const double a0 = 1.0 + alpha;
  b0 = (1.0 - c) / 2.0 / a0;
  b2 = b0;
  b1 = (1.0 - c) / a0;
  a1 = -2.0 * c / a0;
  a2 = (1.0 - alpha) / a0;
}
