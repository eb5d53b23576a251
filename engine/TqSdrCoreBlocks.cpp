#include "TqSdrCore.h"

#include "DemodMode.h"
#include "FirKernel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Writes n new samples, oldest first, into a ring of R slots stored twice
// (slot i and i + R hold the same sample) from slot p on, wrapping. Only the
// last R samples stay in the ring.
void StoreRing(double* ring, int R, int p, const double* x, int n) {
  if (n > R) {
    p = static_cast<int>((p + static_cast<int64_t>(n - R)) % R);
    x += n - R;
    n = R;
  }
  const int first = std::min(n, R - p);
  const size_t a = sizeof(double) * static_cast<size_t>(first);
  const size_t b = sizeof(double) * static_cast<size_t>(n - first);
  std::memcpy(ring + p, x, a);
  std::memcpy(ring + p + R, x, a);
  std::memcpy(ring, x + first, b);
  std::memcpy(ring + R, x + first, b);
}

// One block through an FIR of L taps whose state is a doubled ring of R >= L
// slots at position p (the next write): the caller has put the n new samples
// at work + L - 1; the L - 1 before them (slots p - L + 1 .. p - 1, oldest
// first) go in front, so each output's samples are one run for the kernel.
// Tap 0 meets the newest sample and tap j >= 1 the sample L - j steps older.
// y gets the n sums; the ring takes the new samples. Returns the new
// position.
int RingFir(const double* taps, int L, double* ring, int R, int p, double* work, double* y, int n) {
  const int h = L - 1;
  const double* const fresh = work + h;
  std::memcpy(work, ring + p + R - h, sizeof(double) * h);
  FirKernel::Filter(taps + 1, h, work, y, n);
  const double t0 = taps[0];
  for (int k = 0; k < n; ++k) y[k] += t0 * fresh[k];
  StoreRing(ring, R, p, fresh, n);
  return static_cast<int>((p + static_cast<int64_t>(n)) % R);
}

// The FM discriminator's step for the filtered sample (ic, qc): fs times the
// phase step across the two samples around the previous one (i1, q1), over
// that sample's power; 0 where that power is 0. Then the history moves on.
inline double Discriminate(double fs, double ic, double qc, double& i1, double& q1, double& i2,
                           double& q2) {
  const double d = i1 * i1 + q1 * q1;
  const double f = (d == 0.0) ? 0.0 : fs * (i1 * (qc - q2) - q1 * (ic - i2)) / d;
  i2 = i1;
  q2 = q1;
  i1 = ic;
  q1 = qc;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------
// Block processing (DSP thread, engine lock held)

int TqSdrCore::SMeterValue(double sumSquares, int n) {
  const double rms = std::sqrt(sumSquares / n);
  const double x = 10.0 * std::log(rms);
  // The logarithm of a silent block is minus infinity; it reads as the
  // smallest int. Out-of-range values are never converted as they stand.
  int r;
  if (!(x > static_cast<double>(INT_MIN)))
    r = INT_MIN;
  else if (x >= static_cast<double>(INT_MAX - 30))
    r = INT_MAX - 30;
  else
    r = static_cast<int>(x);
  return r + 30;
}

int TqSdrCore::ProcessBlock(Complex* in, double* out, int n) {
  if (n <= 0) return n;
  double* io = reinterpret_cast<double*>(in);  // interleaved re, im
  const int mode = demodMode_;
  const bool centred = DemodModes::IsCentred(mode);  // AM and FM
  const double fs = workingRate_;

  // 1. Spectrum tap, before tuning.
  SpectrumTap(in, n);

  // 2. Tuning mixer.
  if (tuneStep_ != Complex(0.0, 0.0)) {
    double oRe = oscillator_.real(), oIm = oscillator_.imag();
    const double sRe = tuneStep_.real(), sIm = tuneStep_.imag();
    for (int k = 0; k < n; ++k) {
      const double xr = io[2 * k], xi = io[2 * k + 1];
      io[2 * k] = xr * oRe - xi * oIm;
      io[2 * k + 1] = xr * oIm + xi * oRe;
      const double nr = oRe * sRe - oIm * sIm;
      oIm = oRe * sIm + oIm * sRe;
      oRe = nr;
    }
    // Keep the oscillator on the unit circle over a whole night of blocks.
    const double mag = std::sqrt(oRe * oRe + oIm * oIm);
    if (mag > 0.0) {
      oRe /= mag;
      oIm /= mag;
    }
    oscillator_ = Complex(oRe, oIm);
  }

  // 3. Band-pass FIR. FM that starts with this block first takes up the
  // signal's past.
  if (mode == DemodModes::Fm && !fmRunning_) StartFmFromThePast();
  fmRunning_ = mode == DemodModes::Fm;
  BandPassFir(in, n);

  // 4. Demodulation.
  const bool swap = sidebandSwap_;
  if (DemodModes::IsLowerSideband(mode) || DemodModes::IsUpperSideband(mode)) {
    if (DemodModes::IsLowerSideband(mode) != swap) {
      for (int k = 0; k < n; ++k) out[k] = io[2 * k] + io[2 * k + 1];
    } else {
      for (int k = 0; k < n; ++k) out[k] = io[2 * k] - io[2 * k + 1];
    }
  } else if (mode == DemodModes::Am) {
    for (int k = 0; k < n; ++k)
      out[k] = std::sqrt(io[2 * k] * io[2 * k] + io[2 * k + 1] * io[2 * k + 1]);
  } else if (mode == DemodModes::Fm) {
    double i1 = fmI1_, q1 = fmQ1_, i2 = fmI2_, q2 = fmQ2_;
    for (int k = 0; k < n; ++k) out[k] = Discriminate(fs, io[2 * k], io[2 * k + 1], i1, q1, i2, q2);
    fmI1_ = i1;
    fmQ1_ = q1;
    fmI2_ = i2;
    fmQ2_ = q2;
  } else {
    std::fill(out, out + n, 0.0);
  }

  // 5. FM audio filter.
  if (mode == DemodModes::Fm && fmTapCount_ > 0) {
    for (int k = 0; k < n; k += kMaxFrames) FmAudioFir(out + k, std::min(n - k, kMaxFrames));
  }

  // 6. Output gain, S-meter, AGC or limiter.
  const double o = gain10dB_ ? afGain_ * 1000.0 : afGain_ * 300.0;
  if (smeterCounter_ > 4) {
    smeterMeasuring_ = true;
    smeterCounter_ = 0;
  } else {
    ++smeterCounter_;
  }
  const bool measuring = smeterMeasuring_;
  const double scale = 1.0 / 65536.0;
  // The S-meter reads the block before the gain: the envelope for AM and FM,
  // the audio for the others.
  double S = 0.0;
  if (measuring) {
    if (centred) {
      for (int k = 0; k < n; ++k) {
        const double v = std::sqrt(io[2 * k] * io[2 * k] + io[2 * k + 1] * io[2 * k + 1]) * scale;
        S += v * v;
      }
    } else {
      for (int k = 0; k < n; ++k) {
        const double v = std::fabs(out[k]) * scale;
        S += v * v;
      }
    }
  }
  // AGC and limiter share the gain state C; they differ only in the level
  // they hold the output to, how far and how fast C recovers, and the
  // output factor.
  const bool agc = agcOn_ != 0;
  const double limit = agc ? 1073741823.0 : 2147483646.0;
  const double recovered = agc ? 0.9999 : 0.999;
  const double rise = agc ? agcRelease_ / (0.05 * fs) : 0.0001;
  const double factor = agc ? 2.0 : 1.0;
  double C = gainState_;
  for (int k = 0; k < n; ++k) {
    const double t = out[k] * o;
    const double at = std::fabs(t);
    if (at > limit)
      C = std::min(C, limit / at);
    else if (C < recovered)
      C += rise;
    out[k] = t * factor * C;
  }
  gainState_ = C;
  if (measuring) {
    smeterMeasuring_ = false;
    emit Sed_SMeter(SMeterValue(S, n));
  }
  return n;
}

// AM and FM filter both parts with the real taps; the other modes filter I
// with the real and Q with the imaginary taps. Every mode uses the same two
// rings.
void TqSdrCore::BandPassFir(Complex* in, int n) {
  if (tapCount_ <= 0) return;
  double* io = reinterpret_cast<double*>(in);
  for (int k = 0; k < n; k += kMaxFrames) BandPassChunk(io + 2 * k, std::min(n - k, kMaxFrames));
}

void TqSdrCore::BandPassChunk(double* io, int n) {
  const int L = tapCount_;
  const bool centred = DemodModes::IsCentred(demodMode_);
  const double* const tapsIm = centred ? tapRe_ : tapIm_;
  double* const newI = firInI_ + L - 1;
  double* const newQ = firInQ_ + L - 1;
  for (int k = 0; k < n; ++k) {
    newI[k] = io[2 * k];
    newQ[k] = io[2 * k + 1];
  }
  const int p = ringPos_;
  RingFir(tapRe_, L, ringI_, kMaxTaps, p, firInI_, firOutI_, n);
  ringPos_ = RingFir(tapsIm, L, ringQ_, kMaxTaps, p, firInQ_, firOutQ_, n);
  for (int k = 0; k < n; ++k) {
    io[2 * k] = firOutI_[k];
    io[2 * k + 1] = firOutQ_[k];
  }
}

// FM goes on from the signal's own past, as if it had been running all
// along: the discriminator's history is the band-pass output of the last two
// samples, and the FM audio filter holds the discriminator's output over the
// samples before them, as far as the rings reach. A history kept from an
// earlier FM session would read as one huge phase step (a click at full
// scale), and a silent audio filter would ring on the step to the carrier's
// steady reading. Before the first design there is no filtered past.
void TqSdrCore::StartFmFromThePast() {
  const int L = tapCount_;
  if (L <= 0) return;
  const int M = fmTapCount_;
  const int count = std::min(M + 2, kMaxTaps - L + 1);
  BandPassPast(ringI_, count, firOutI_);
  BandPassPast(ringQ_, count, firOutQ_);
  double i1 = firOutI_[0], q1 = firOutQ_[0], i2 = i1, q2 = q1;
  double* const audio = firInI_;  // the discriminator's output, oldest first
  for (int k = 1; k < count; ++k) {
    const double f = Discriminate(workingRate_, firOutI_[k], firOutQ_[k], i1, q1, i2, q2);
    if (k >= 2) audio[k - 2] = f;  // the first step had no sample before it
  }
  fmI1_ = i1;
  fmQ1_ = q1;
  fmI2_ = i2;
  fmQ2_ = q2;
  if (M > 0) {
    const int past = std::max(0, count - 2);
    std::fill(fmRing_, fmRing_ + 2 * M, 0.0);
    StoreRing(fmRing_, M, 0, audio, past);
    fmRingPos_ = past % M;
  }
}

// The band-pass outputs, with the real taps as FM filters, of the last
// `count` samples in a ring, oldest first: each is made as the block's own
// are (RingFir), from the L - 1 samples before it and itself.
void TqSdrCore::BandPassPast(const double* ring, int count, double* y) const {
  const int L = tapCount_;
  const double* const x = ring + ringPos_ + kMaxTaps - (count + L - 1);
  FirKernel::Filter(tapRe_ + 1, L - 1, x, y, count);
  for (int k = 0; k < count; ++k) y[k] += tapRe_[0] * x[k + L - 1];
}

void TqSdrCore::FmAudioFir(double* out, int n) {
  std::memcpy(firInI_ + fmTapCount_ - 1, out, sizeof(double) * n);
  fmRingPos_ = RingFir(fmTaps_, fmTapCount_, fmRing_, fmTapCount_, fmRingPos_, firInI_, out, n);
  for (int k = 0; k < n; ++k) out[k] *= 2000.0;
}
