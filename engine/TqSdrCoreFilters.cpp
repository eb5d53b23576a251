#include "TqSdrCore.h"

#include "DemodMode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// ---------------------------------------------------------------------------
// Filter design

void TqSdrCore::SetBandwidthLocked(int width, int centre) {
  bandwidth_ = width;
  passbandCentre_ = centre;
  // The playback low-pass takes the new cut-off and keeps its state: the
  // audio runs on through the change instead of restarting from zero.
  lowPass_->Design(sampleRate_, width);

  const int mode = demodMode_;
  int N;
  if (mode == DemodModes::CwLower || mode == DemodModes::CwUpper)
    N = filterSizes_[0];
  else if (mode == DemodModes::Lsb || mode == DemodModes::Usb || mode == DemodModes::Imd)
    N = filterSizes_[1];
  else if (DemodModes::IsCentred(mode))
    N = filterSizes_[2];
  else
    N = 240;
  // The taps and rings hold 10,001 entries; an order below 2 has no defined
  // kernel (g(0) would be 0/0).
  N = std::clamp(N, 2, kMaxOrder);

  double omega;
  if (mode >= DemodModes::CwLower && mode <= DemodModes::Imd)
    omega = 6.2831853 * centre / sampleRate_;
  else
    omega = 8796.45942 / sampleRate_;
  const double B = static_cast<double>(N) * width / sampleRate_;
  const double g0 = static_cast<double>(static_cast<float>(B)) / N;

  const int half = N / 2;
  for (int i = -half; i <= half; ++i) {
    const double g =
        (i == 0) ? g0 : std::sin(3.14159265 * i * B / N) / (N * std::sin(3.14159265 * i / N));
    const double w = 0.54 + 0.46 * std::cos(6.2831853 * i / N);
    const double a = 2.0 * g * w;
    tapRe_[i + half] = a * std::cos(i * omega);
    tapIm_[i + half] = a * std::sin(i * omega);
  }
  if (N % 2) {
    // An odd order leaves the last of its N + 1 taps without a kernel value.
    tapRe_[N] = 0.0;
    tapIm_[N] = 0.0;
  }

  tapCount_ = N + 1;
  // The rings start again at position 0 with their history in order, the
  // newest sample last: the new taps meet exactly the samples they would
  // have met had they been in place all along.
  RestartRing(ringI_, kMaxTaps, ringPos_);
  RestartRing(ringQ_, kMaxTaps, ringPos_);
  ringPos_ = 0;

  if (mode == DemodModes::Fm) DesignFmAudioFilter(N);
  designMode_ = mode;
}

void TqSdrCore::RestartRing(double* ring, int size, int pos) {
  // Slots pos .. pos + size - 1 of the doubled ring are its samples oldest
  // first: they move to the front, and the second copy follows them.
  std::memmove(ring, ring + pos, sizeof(double) * size);
  std::memcpy(ring + size, ring, sizeof(double) * size);
}

void TqSdrCore::DesignFmAudioFilter(int N) {
  N = std::clamp(N, 2, kMaxOrder);
  const int h = N / 2;
  // K bins either side of bin h, at least one, and no more than H holds
  // (rates below 2460 Hz would ask for more).
  const int K = std::clamp((2460 * N / sampleRate_) / 2, 1, h);

  std::vector<double> H(N + 1, 0.0);
  for (int i = -K; i <= K; ++i) H[h + i] = 0.3 * 1570.0 / (1570.0 - 1230.0 * i / K);

  std::vector<Complex> C(N + 1, Complex(0.0, 0.0));
  for (int n = 1 - h; n <= h; ++n) {
    double re = 0.0, im = 0.0;
    for (int m = -h; m <= h; ++m) {
      const double v = H[h + m];
      if (v == 0.0) continue;
      const double arg = 6.2831853 * m * n / N;
      re += v * std::cos(arg);
      im += v * std::sin(arg);
    }
    C[h + n] = Complex(re / N, im / N);
  }
  C[0] = C[N];

  // From one FM design to the next the FM ring keeps its history, turned so
  // that its position is 0, and the audio runs on. Coming from another mode
  // it holds the audio of an earlier FM session: it is cleared here and the
  // first FM block fills it from the signal's past (StartFmFromThePast).
  const int M = 2 * h + 1;
  if (M == fmTapCount_ && designMode_ == DemodModes::Fm) {
    RestartRing(fmRing_, M, fmRingPos_);
  } else if (M == fmTapCount_) {
    std::fill(fmRing_, fmRing_ + 2 * M, 0.0);
  } else {
    delete[] fmTaps_;
    delete[] fmRing_;
    fmTapCount_ = M;
    fmTaps_ = new double[M];
    fmRing_ = new double[2 * M]();
  }
  fmRingPos_ = 0;

  const double w1570 = 9864.600921 / sampleRate_;
  for (int m = -h; m <= h; ++m) {
    const double w = 0.54 + 0.46 * std::cos(6.2831853 * m / N);
    const Complex c = C[h + m];
    // Re of 2 (cos - j sin)(m w1570) * w * c
    fmTaps_[h + m] = 2.0 * w * (std::cos(m * w1570) * c.real() + std::sin(m * w1570) * c.imag());
  }
}
