#include "TqSdrCore.h"

#include "FirKernel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaMethod>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// FFTW's planner is not thread-safe, and more than one engine may live in a
// process (tests): every plan is made and destroyed under this lock. Never
// destroyed, so an engine torn down during exit can still use it.
std::mutex& FftwMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

// Every live engine, so that the process can stop their DSP threads before
// static objects (the sound backend among them) are destroyed at exit.
struct EngineRegistry {
  std::mutex mutex;
  std::vector<TqSdrCore*> live;
  bool atexitHooked = false;
};
EngineRegistry& Registry() {
  static EngineRegistry* r = new EngineRegistry;
  return *r;
}

// Device failures are reported as one line on standard output.
void Report(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Writes n new samples, oldest first, into a ring of L slots stored twice
// (slot i and i + L hold the same sample) from slot p on, wrapping. Only the
// last L samples stay in the ring.
void StoreRing(double* ring, int L, int p, const double* x, int n) {
  if (n > L) {
    p = static_cast<int>((p + static_cast<int64_t>(n - L)) % L);
    x += n - L;
    n = L;
  }
  const int first = std::min(n, L - p);
  const size_t a = sizeof(double) * static_cast<size_t>(first);
  const size_t b = sizeof(double) * static_cast<size_t>(n - first);
  std::memcpy(ring + p, x, a);
  std::memcpy(ring + p + L, x, a);
  std::memcpy(ring, x + first, b);
  std::memcpy(ring + L, x + first, b);
}

// One block through an FIR whose state is a doubled ring of L slots at
// position p: the caller has put the n new samples at work + L - 1; the L - 1
// before them (slots p + 1 .. p + L - 1, oldest first) go in front, so each
// output's samples are one run for the kernel. Tap 0 meets the newest sample
// and tap j >= 1 the sample L - j steps older. y gets the n sums; the ring
// takes the new samples. Returns the new position.
int RingFir(const double* taps, double* ring, int L, int p, double* work, double* y, int n) {
  const int h = L - 1;
  const double* const fresh = work + h;
  std::memcpy(work, ring + p + 1, sizeof(double) * h);
  FirKernel::Filter(taps + 1, h, work, y, n);
  const double t0 = taps[0];
  for (int k = 0; k < n; ++k) y[k] += t0 * fresh[k];
  StoreRing(ring, L, p, fresh, n);
  return static_cast<int>((p + static_cast<int64_t>(n)) % L);
}

bool IsLowerMode(int m) { return m == 0 || m == 2; }
bool IsUpperMode(int m) { return m == 1 || m == 3 || m == 6; }
bool IsCentredMode(int m) { return m == 4 || m == 5; }

}  // namespace

TqSdrCore::TqSdrCore() : QObject(nullptr) {
  // The fixed arrays start cleared, like every other member.
  std::memset(captureStaging_, 0, sizeof captureStaging_);
  std::memset(playbackStaging_, 0, sizeof playbackStaging_);
  std::memset(tapRe_, 0, sizeof tapRe_);
  std::memset(tapIm_, 0, sizeof tapIm_);
  std::memset(ringI_, 0, sizeof ringI_);
  std::memset(ringQ_, 0, sizeof ringQ_);
  std::memset(ringCRe_, 0, sizeof ringCRe_);
  std::memset(ringCIm_, 0, sizeof ringCIm_);
  std::memset(firInI_, 0, sizeof firInI_);
  std::memset(firInQ_, 0, sizeof firInQ_);
  std::memset(firOutI_, 0, sizeof firOutI_);
  std::memset(firOutQ_, 0, sizeof firOutQ_);
  std::fill(inBlock_, inBlock_ + kMaxFrames, Complex(0.0, 0.0));
  std::memset(outBlock_, 0, sizeof outBlock_);

  agcOn_ = 0;
  agcRelease_ = 0.001;
  gainState_ = 1.0;
  gain10dB_ = false;
  smeterMeasuring_ = false;
  smeterCounter_ = 0;

  std::strcpy(captureDevText_, "0");
  std::strcpy(playbackDevText_, "0");
  sampleRate_ = 44100;
  latency_ = 50;
  bufferPolls_ = 5000;
  workingRate_ = 44100;
  bandwidth_ = 2500;
  passbandCentre_ = 1400;
  afGain_ = 0.015;

  ownFilterSizes_ = new int[3]{240, 240, 200};
  filterSizes_ = ownFilterSizes_;
  fmTapCount_ = 0;

  lowPass_ = new BiquadLowPass(sampleRate_, bandwidth_);

  iChannel_ = 0;
  qChannel_ = 1;
  sidebandSwap_ = false;
  deviceTable_.reserve(kMaxDevices);

  {
    // The sound backend in use is made before the exit hook is registered,
    // so the hook runs before the backend is destroyed at exit.
    SoundBackend::current();
    EngineRegistry& reg = Registry();
    std::lock_guard<std::mutex> g(reg.mutex);
    reg.live.push_back(this);
    if (!reg.atexitHooked) {
      reg.atexitHooked = true;
      std::atexit(&TqSdrCore::HaltAllEngines);
    }
  }
  if (QCoreApplication::instance()) {
    // The threads also stop when the application object goes away, before
    // the receivers of the engine's signals can no longer take events.
    qRemovePostRoutine(&TqSdrCore::HaltAllEngines);
    qAddPostRoutine(&TqSdrCore::HaltAllEngines);
  }

  idle_.store(true);
  thread_ = std::thread(&TqSdrCore::DspThreadProc, this);
}

TqSdrCore::~TqSdrCore() {
  {
    EngineRegistry& reg = Registry();
    std::lock_guard<std::mutex> g(reg.mutex);
    reg.live.erase(std::remove(reg.live.begin(), reg.live.end(), this), reg.live.end());
  }
  HaltThread();
  {
    std::lock_guard<std::mutex> g(lock_);
    CloseDevices();
    FreeSpectrum();
  }
  delete[] fmTaps_;
  delete[] fmRing_;
  delete lowPass_;
  delete[] ownFilterSizes_;
}

// ---------------------------------------------------------------------------
// DSP thread

void TqSdrCore::DspThreadProc(TqSdrCore* engine) { engine->DspLoop(); }

void TqSdrCore::DspLoop() {
  while (!stop_.load()) {
    if (!idle_.load()) {
      SleepUs(10);
      if (stop_.load()) break;
      PollSound();
    } else {
      SleepUs(1000);
    }
  }
}

void TqSdrCore::SleepUs(int us) {
  const int ms = std::max(1, (us + 999) / 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void TqSdrCore::HaltThread() {
  idle_.store(true);
  stop_.store(true);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TqSdrCore::HaltAllEngines() {
  EngineRegistry& reg = Registry();
  std::lock_guard<std::mutex> g(reg.mutex);
  for (TqSdrCore* e : reg.live) e->HaltThread();
}

int TqSdrCore::PollSound() {
  std::unique_lock<std::mutex> g(lock_);
  if (!captureRunning_) {
    g.unlock();
    SleepUs(500);
    return 0;
  }
  int n = ReadCapture();
  if (n > 0) n = ProcessBlock(inBlock_, outBlock_, n);
  if (n > 0) WritePlayback(n);
  return n;
}

// ---------------------------------------------------------------------------
// Public operations (GUI thread)

void TqSdrCore::StartSound() {
  {
    std::lock_guard<std::mutex> g(lock_);
    workingRate_ = sampleRate_;
    ReopenDevices();
  }
  idle_.store(false);
}

void TqSdrCore::StartCapture() {
  std::lock_guard<std::mutex> g(lock_);
  StartCaptureBuffer();
}

void TqSdrCore::StopSound() {
  if (!idle_.load()) {
    idle_.store(true);
    SleepUs(30000);
  }
  std::lock_guard<std::mutex> g(lock_);
  CloseDevices();
}

void TqSdrCore::SetupSound(QString dev, QString dev_out, QString rate, bool chan_conf,
                           bool swap_usb_lsb, int* f_sizes, int latency, int card_buffer_polls) {
  idle_.store(true);
  SleepUs(30000);
  {
    std::lock_guard<std::mutex> g(lock_);
    CloseDevices();
    // Without a sizes array the previous one stays: a design must always
    // have three orders to read.
    if (f_sizes) filterSizes_ = f_sizes;
    qstrncpy(captureDevText_, dev.toUtf8().constData(), sizeof captureDevText_);
    qstrncpy(playbackDevText_, dev_out.toUtf8().constData(), sizeof playbackDevText_);
    bool ok = false;
    const int r = rate.toInt(&ok, 10);
    if (ok && r > 0) sampleRate_ = r;
    latency_ = latency;
    bufferPolls_ = card_buffer_polls;
    sidebandSwap_ = swap_usb_lsb;
    if (chan_conf) {
      iChannel_ = 1;
      qChannel_ = 0;
    } else {
      iChannel_ = 0;
      qChannel_ = 1;
    }
    SetBandwidthLocked(bandwidth_, passbandCentre_);
    workingRate_ = sampleRate_;
    ReopenDevices();
    StartCaptureBuffer();
    SetupSpectrumLocked();
  }
  SleepUs(2000);
  idle_.store(false);
}

void TqSdrCore::SetAudioVol(int v) {
  v = std::clamp(v, 0, 100);
  std::lock_guard<std::mutex> g(lock_);
  afGain_ = (4.615583 - std::log(101.0 - v)) / 4.615583;
}

void TqSdrCore::set_agc(int use, double Release, bool Gain_db) {
  std::lock_guard<std::mutex> g(lock_);
  agcOn_ = use;
  agcRelease_ = Release;
  gain10dB_ = Gain_db;
}

void TqSdrCore::set_tune(int vfo) {
  std::lock_guard<std::mutex> g(lock_);
  const double theta = 6.283185307179586 * vfo / workingRate_;
  tuneStep_ = Complex(std::cos(theta), std::sin(theta));
}

void TqSdrCore::SetDemodMode(int m) {
  std::lock_guard<std::mutex> g(lock_);
  demodMode_ = m;
}

void TqSdrCore::SetBandwidth(int width, int centre) {
  std::lock_guard<std::mutex> g(lock_);
  SetBandwidthLocked(width, centre);
}

void TqSdrCore::SetupSpectrum() {
  std::lock_guard<std::mutex> g(lock_);
  SetupSpectrumLocked();
}

// ---------------------------------------------------------------------------
// Filter design

void TqSdrCore::SetBandwidthLocked(int width, int centre) {
  bandwidth_ = width;
  passbandCentre_ = centre;
  delete lowPass_;
  lowPass_ = new BiquadLowPass(sampleRate_, width);

  const int mode = demodMode_;
  int N;
  if (mode == 0 || mode == 1)
    N = filterSizes_[0];
  else if (mode == 2 || mode == 3 || mode == 6)
    N = filterSizes_[1];
  else if (mode == 4 || mode == 5)
    N = filterSizes_[2];
  else
    N = 240;
  // The taps and rings hold 10,001 entries; an order below 2 has no defined
  // kernel (g(0) would be 0/0).
  N = std::clamp(N, 2, kMaxOrder);

  double omega;
  if (mode >= 0 && mode <= 6)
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

  const int oldCount = tapCount_;
  tapCount_ = N + 1;
  ringPos_ = 0;
  RebuildRingMirrors(oldCount);

  if (mode == 5) DesignFmAudioFilter(N);
}

void TqSdrCore::RebuildRingMirrors(int oldCount) {
  // The first L slots of each ring keep their samples; slots the previous
  // length did not use start silent. Then the second copy is rewritten for
  // the new length.
  const int L = tapCount_;
  double* rings[] = {ringI_, ringQ_, ringCRe_, ringCIm_};
  for (double* r : rings) {
    for (int i = std::max(0, oldCount); i < L; ++i) r[i] = 0.0;
    std::memcpy(r + L, r, sizeof(double) * L);
  }
}

void TqSdrCore::DesignFmAudioFilter(int N) {
  N = std::clamp(N, 2, kMaxOrder);
  const int h = N / 2;
  int K = (2460 * N / sampleRate_) / 2;
  if (K < 1) K = 1;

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

  delete[] fmTaps_;
  delete[] fmRing_;
  fmTapCount_ = 2 * h + 1;
  fmTaps_ = new double[fmTapCount_];
  fmRing_ = new double[2 * fmTapCount_]();
  fmRingPos_ = 0;

  const double w1570 = 9864.600921 / sampleRate_;
  for (int m = -h; m <= h; ++m) {
    const double w = 0.54 + 0.46 * std::cos(6.2831853 * m / N);
    const Complex c = C[h + m];
    // Re of 2 (cos - j sin)(m w1570) * w * c
    fmTaps_[h + m] = 2.0 * w * (std::cos(m * w1570) * c.real() + std::sin(m * w1570) * c.imag());
  }
}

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
  const bool centred = IsCentredMode(mode);  // AM and FM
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

  // 3. Band-pass FIR.
  BandPassFir(in, n);

  // 4. Demodulation.
  const bool swap = sidebandSwap_;
  if (IsLowerMode(mode) || IsUpperMode(mode)) {
    if (IsLowerMode(mode) != swap) {
      for (int k = 0; k < n; ++k) out[k] = io[2 * k] + io[2 * k + 1];
    } else {
      for (int k = 0; k < n; ++k) out[k] = io[2 * k] - io[2 * k + 1];
    }
  } else if (mode == 4) {
    for (int k = 0; k < n; ++k)
      out[k] = std::sqrt(io[2 * k] * io[2 * k] + io[2 * k + 1] * io[2 * k + 1]);
  } else if (mode == 5) {
    double i1 = fmI1_, q1 = fmQ1_, i2 = fmI2_, q2 = fmQ2_;
    for (int k = 0; k < n; ++k) {
      const double ic = io[2 * k], qc = io[2 * k + 1];
      const double d = i1 * i1 + q1 * q1;
      out[k] = (d == 0.0) ? 0.0 : fs * (i1 * (qc - q2) - q1 * (ic - i2)) / d;
      i2 = i1;
      q2 = q1;
      i1 = ic;
      q1 = qc;
    }
    fmI1_ = i1;
    fmQ1_ = q1;
    fmI2_ = i2;
    fmQ2_ = q2;
  } else {
    std::fill(out, out + n, 0.0);
  }

  // 5. FM audio filter.
  if (mode == 5 && fmTapCount_ > 0) {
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

// AM and FM filter both parts with the real taps through their own complex
// ring; the other modes filter I with the real and Q with the imaginary taps.
// The I/Q rings and the complex ring share one position.
void TqSdrCore::BandPassFir(Complex* in, int n) {
  if (tapCount_ <= 0) return;
  double* io = reinterpret_cast<double*>(in);
  for (int k = 0; k < n; k += kMaxFrames) BandPassChunk(io + 2 * k, std::min(n - k, kMaxFrames));
}

void TqSdrCore::BandPassChunk(double* io, int n) {
  const int L = tapCount_;
  const bool centred = IsCentredMode(demodMode_);
  const double* const tapsIm = centred ? tapRe_ : tapIm_;
  double* const newI = firInI_ + L - 1;
  double* const newQ = firInQ_ + L - 1;
  for (int k = 0; k < n; ++k) {
    newI[k] = io[2 * k];
    newQ[k] = io[2 * k + 1];
  }
  const int p = ringPos_;
  RingFir(tapRe_, centred ? ringCRe_ : ringI_, L, p, firInI_, firOutI_, n);
  ringPos_ = RingFir(tapsIm, centred ? ringCIm_ : ringQ_, L, p, firInQ_, firOutQ_, n);
  for (int k = 0; k < n; ++k) {
    io[2 * k] = firOutI_[k];
    io[2 * k + 1] = firOutQ_[k];
  }
}

void TqSdrCore::FmAudioFir(double* out, int n) {
  std::memcpy(firInI_ + fmTapCount_ - 1, out, sizeof(double) * n);
  fmRingPos_ = RingFir(fmTaps_, fmRing_, fmTapCount_, fmRingPos_, firInI_, out, n);
  for (int k = 0; k < n; ++k) out[k] *= 2000.0;
}

// ---------------------------------------------------------------------------
// Spectrum frames

void TqSdrCore::FreeSpectrum() {
  std::lock_guard<std::mutex> g(FftwMutex());
  for (SpectrumBuffer** b : {&specA_, &specB_}) {
    if (!*b) continue;
    if ((*b)->plan) fftw_destroy_plan((*b)->plan);
    if ((*b)->data) fftw_free((*b)->data);
    delete *b;
    *b = nullptr;
  }
  filling_ = nullptr;
  delete[] accumulator_;
  accumulator_ = nullptr;
  delete[] window_;
  window_ = nullptr;
}

void TqSdrCore::SetupSpectrumLocked() {
  transformSize_ = kFftSize;
  const int N = transformSize_;
  transformsPerFrame_ = (workingRate_ / N) / 7;
  if (transformsPerFrame_ == 0) transformsPerFrame_ = 1;
  transformsSinceFrame_ = 0;
  filling_ = nullptr;
  FreeSpectrum();
  {
    std::lock_guard<std::mutex> g(FftwMutex());
    for (SpectrumBuffer** b : {&specA_, &specB_}) {
      SpectrumBuffer* s = new SpectrumBuffer;
      s->data = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * N));
      s->plan = fftw_plan_dft_1d(N, s->data, s->data, FFTW_FORWARD, FFTW_MEASURE);
      s->count = 0;
      s->state = SpectrumBuffer::Free;
      *b = s;
    }
  }
  accumulator_ = new double[kGraphBins]();
  window_ = new double[N];
  for (int i = 0; i < N; ++i) window_[i] = 0.5 + 0.5 * std::cos(6.283185307179586 * (i - N / 2) / N);
}

void TqSdrCore::SpectrumTap(const Complex* in, int n) {
  if (!filling_) {
    if (specA_ && specA_->state == SpectrumBuffer::Free)
      filling_ = specA_;
    else if (specB_ && specB_->state == SpectrumBuffer::Free)
      filling_ = specB_;
    if (!filling_) return;
    filling_->state = SpectrumBuffer::Filling;
    filling_->count = 0;
  }
  // Whole runs are copied up to the end of the block or of the buffer; a
  // full buffer hands over to the other one if that one is free.
  const int N = transformSize_;
  int k = 0;
  while (k < n) {
    SpectrumBuffer* f = filling_;
    const int run = std::min(n - k, N - f->count);
    fftw_complex* dst = f->data + f->count;
    for (int i = 0; i < run; ++i) {
      dst[i][0] = in[k + i].real();
      dst[i][1] = in[k + i].imag();
    }
    f->count += run;
    k += run;
    if (f->count == N) {
      f->state = SpectrumBuffer::Full;
      SpectrumBuffer* other = (f == specA_) ? specB_ : specA_;
      if (!other || other->state != SpectrumBuffer::Free) {
        filling_ = nullptr;
        break;
      }
      other->state = SpectrumBuffer::Filling;
      other->count = 0;
      filling_ = other;
    }
  }
  Get_Graph();
}

void TqSdrCore::Get_Graph() {
  SpectrumBuffer* b = nullptr;
  if (specA_ && specA_->state == SpectrumBuffer::Full) {
    b = specA_;
    if (specB_ && specB_->state == SpectrumBuffer::Full) specB_->state = SpectrumBuffer::Free;
  } else if (specB_ && specB_->state == SpectrumBuffer::Full) {
    b = specB_;
  } else {
    return;
  }

  const int N = transformSize_;
  for (int i = 0; i < N; ++i) {
    b->data[i][0] *= window_[i];
    b->data[i][1] *= window_[i];
  }
  fftw_execute(b->plan);
  for (int i = 0; i < kGraphBins; ++i) {
    const double* x0 = b->data[2 * i];
    const double* x1 = b->data[2 * i + 1];
    accumulator_[i] += std::sqrt(x0[0] * x0[0] + x0[1] * x0[1]) + std::sqrt(x1[0] * x1[0] + x1[1] * x1[1]);
  }
  b->state = SpectrumBuffer::Free;
  if (++transformsSinceFrame_ < transformsPerFrame_) return;

  transformsSinceFrame_ = 0;
  // A frame belongs to its receiver; with nobody connected it would never be
  // released, so none is made.
  static const QMetaMethod graphSignal = QMetaMethod::fromSignal(&TqSdrCore::Set_Graph);
  const bool delivered = isSignalConnected(graphSignal);
  double* frame = delivered ? new double[kGraphBins] : nullptr;
  const double g = 2.0 / transformsPerFrame_ / N / 2147483648.0;
  for (int j = 0; j < kGraphBins; ++j) {
    double& a = accumulator_[(j + kGraphBins / 2) % kGraphBins];
    if (frame) {
      const double h = std::log10(g * a);
      frame[j] = (h < -10.0) ? -200.0 : 20.0 * h;
    }
    a = 0.0;
  }
  if (frame) emit Set_Graph(kGraphBins, frame);
}

// ---------------------------------------------------------------------------
// Sound devices

void TqSdrCore::OpenDevices() {
  SoundBackend* backend = SoundBackend::current();
  iChannelInUse_ = iChannel_;
  qChannelInUse_ = qChannel_;

  // The one device table serves the capture and then the playback side; it
  // keeps the first kMaxDevices devices listed.
  using Lister = SoundResult (SoundBackend::*)(std::vector<SoundDeviceId>*);
  auto enumerate = [this, backend](Lister list) {
    std::vector<SoundDeviceId> found;
    deviceTable_.clear();
    if ((backend->*list)(&found) != SOUND_OK) return false;
    for (size_t i = 0; i < found.size() && deviceTable_.size() < size_t(kMaxDevices); ++i)
      deviceTable_.push_back(found[i]);
    return true;
  };

  if (!enumerate(&SoundBackend::EnumerateCapture)) {
    Report("Error DirectSoundCaptureEnumerate");
    return;
  }

  capturePos_ = 0xFFFFFFFFu;
  lastReadPos_ = 0xFFFFFFFFu;
  waveFormat_ = SoundWaveFormat();
  waveFormat_.formatTag = 1;
  waveFormat_.channels = 2;
  waveFormat_.samplesPerSec = static_cast<uint32_t>(sampleRate_);
  waveFormat_.avgBytesPerSec = static_cast<uint32_t>(4 * sampleRate_);
  waveFormat_.blockAlign = 4;
  waveFormat_.bitsPerSample = 16;
  waveFormat_.extraSize = 0;
  // Both looping buffers hold seven seconds of this format. Each also
  // carries the latency window L (below), so that the sound layer can size
  // the device's own queue to fit the window.
  auto describe = [this](uint32_t structSize, uint32_t flags) {
    SoundBufferDesc d;
    d.size = structSize;
    d.flags = flags;
    d.bufferBytes = static_cast<uint32_t>(7 * 4 * sampleRate_);
    d.reserved = 0;
    d.format = waveFormat_;
    d.latencyBytes = static_cast<uint32_t>(
        std::clamp(latency_ * 4.0 * sampleRate_ / 1000.0, 0.0, double(d.bufferBytes)));
    return d;
  };
  captureDesc_ = describe(28, 0);

  auto deviceAt = [this](const char* text) -> const SoundDeviceId* {
    bool ok = false;
    const int idx = QByteArray(text).toInt(&ok, 10);
    if (!ok || idx < 0 || idx >= static_cast<int>(deviceTable_.size())) return nullptr;
    return &deviceTable_[idx];
  };

  const SoundDeviceId* capDev = deviceAt(captureDevText_);
  SoundCaptureDevice* cd = nullptr;
  if (!capDev || backend->CreateCapture(*capDev, &cd) < 0 || !cd) {
    delete cd;
    Report("EROR DirectSoundCaptureCreate");
    return;
  }
  captureDevice_ = cd;

  SoundCaptureBuffer* cb = nullptr;
  if (captureDevice_->CreateCaptureBuffer(captureDesc_, &cb) < 0 || !cb) {
    delete cb;
    Report("EROR CreateCaptureBuffer");
    return;
  }
  captureBuffer_ = cb;

  if (!enumerate(&SoundBackend::EnumeratePlayback)) {
    Report("66Failed to create dsound interface");
    return;
  }

  const SoundDeviceId* playDev = deviceAt(playbackDevText_);
  SoundPlaybackDevice* pd = nullptr;
  if (!playDev || backend->CreatePlayback(*playDev, &pd) != SOUND_OK || !pd) {
    delete pd;
    Report("Failed to create dsound interface");
    return;
  }
  playbackDevice_ = pd;

  if (playbackDevice_->SetCooperativeLevel(SOUND_COOP_PRIORITY) != SOUND_OK) {
    Report("Failed to create playback buffer");
    return;
  }

  playbackDesc_ = describe(36, 0x8080);
  playbackSize_ = static_cast<int>(playbackDesc_.bufferBytes);
  writeCursor_ = 0;
  const int L = static_cast<int>(latency_ * 4.0 * sampleRate_ / 1000.0);
  latencyLow_ = L;
  latencyHigh_ = 3 * L;
  latencyStep_ = L / 2;

  SoundPlaybackBuffer* pb = nullptr;
  if (playbackDevice_->CreateSoundBuffer(playbackDesc_, &pb) != SOUND_OK || !pb) {
    delete pb;
    Report("Failed to create playback buffer");
    return;
  }
  playbackBuffer_ = pb;

  std::fill(inBlock_, inBlock_ + kMaxFrames, Complex(0.0, 0.0));
  std::memset(outBlock_, 0, sizeof outBlock_);
  std::memset(captureStaging_, 0, sizeof captureStaging_);
  std::memset(playbackStaging_, 0, sizeof playbackStaging_);
  SleepUs(1000);
}

void TqSdrCore::CloseDevices() {
  if (captureRunning_) {
    captureRunning_ = false;
    if (captureBuffer_) captureBuffer_->Stop();
  }
  if (playbackStarted_) {
    playbackStarted_ = false;
    if (playbackBuffer_) playbackBuffer_->Stop();
  }
  delete captureBuffer_;
  captureBuffer_ = nullptr;
  delete captureDevice_;
  captureDevice_ = nullptr;
  delete playbackBuffer_;
  playbackBuffer_ = nullptr;
  delete playbackDevice_;
  playbackDevice_ = nullptr;
}

void TqSdrCore::ReopenDevices() {
  CloseDevices();
  OpenDevices();
}

void TqSdrCore::StartCaptureBuffer() {
  if (!captureBuffer_ || captureBuffer_->Start(true) < 0) {
    Report("Error START");
    return;
  }
  captureRunning_ = true;
}

int TqSdrCore::ReadCapture() {
  if (!captureBuffer_) return 0;
  uint32_t cap = 0, rd = 0;
  if (capturePos_ == 0xFFFFFFFFu && lastReadPos_ == 0xFFFFFFFFu) {
    // First read after an open: only note where the capture stands.
    if (captureBuffer_->GetCurrentPosition(&cap, &rd) < 0) return 0;
    capturePos_ = cap;
    lastReadPos_ = rd;
    return 0;
  }
  if (captureBuffer_->GetCurrentPosition(&cap, &rd) < 0) return 0;
  capturePos_ = cap;
  const uint32_t size = captureDesc_.bufferBytes;
  const uint32_t P = lastReadPos_;
  uint32_t n = (rd >= P) ? rd - P : rd + size - P;
  if (n == 0) return 0;
  if (n > uint32_t(kMaxReadBytes)) n = kMaxReadBytes;
  lastReadPos_ = (P + n) % size;

  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (captureBuffer_->Lock(P, n, &p1, &n1, &p2, &n2) < 0) return 0;
  uint8_t* staging = reinterpret_cast<uint8_t*>(captureStaging_);
  const uint32_t c1 = std::min(n1, n);
  const uint32_t c2 = std::min(n2, n - c1);
  if (p1 && c1) std::memcpy(staging, p1, c1);
  if (p2 && c2) std::memcpy(staging + c1, p2, c2);

  const int frames = static_cast<int>(n / 4);
  const int ich = iChannelInUse_;
  const int qch = qChannelInUse_;
  double sI = dcI_, sQ = dcQ_;
  double* io = reinterpret_cast<double*>(inBlock_);
  for (int k = 0; k < frames; ++k) {
    const double xI = captureStaging_[2 * k + ich] * 65536.0;
    const double xQ = captureStaging_[2 * k + qch] * 65536.0;
    const double nI = xI + 0.95 * sI;
    const double nQ = xQ + 0.95 * sQ;
    io[2 * k] = nI - sI;
    io[2 * k + 1] = nQ - sQ;
    sI = nI;
    sQ = nQ;
  }
  dcI_ = sI;
  dcQ_ = sQ;

  if (captureBuffer_->Unlock(p1, n1, p2, n2) < 0) return 0;
  return frames;
}

void TqSdrCore::WritePlayback(int n) {
  if (!playbackBuffer_ || n <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(4 * n);
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (playbackBuffer_->Lock(static_cast<uint32_t>(writeCursor_), bytes, &p1, &n1, &p2, &n2) !=
      SOUND_OK)
    return;

  const int ich = iChannelInUse_;
  const int qch = qChannelInUse_;
  for (int i = 0; i < n; ++i) {
    const double v = lowPass_->Process(outBlock_[i]) * (1.0 / 65536.0);
    // The filter limits its output, so v lies within +-32767.99; only a NaN
    // could fall outside what a 16-bit sample holds.
    const int16_t s = (v == v) ? static_cast<int16_t>(static_cast<int>(v)) : int16_t(0);
    playbackStaging_[2 * i + qch] = s;
    playbackStaging_[2 * i + ich] = s;
  }
  const uint8_t* staging = reinterpret_cast<const uint8_t*>(playbackStaging_);
  const uint32_t c1 = std::min(n1, bytes);
  const uint32_t c2 = std::min(n2, bytes - c1);
  if (p1 && c1) std::memcpy(p1, staging, c1);
  if (p2 && c2) std::memcpy(p2, staging + c1, c2);

  writeCursor_ += static_cast<int>(n1 + n2);
  if (writeCursor_ >= playbackSize_) writeCursor_ = static_cast<int>(n2);

  if (playbackBuffer_->Unlock(p1, n1, p2, n2) == SOUND_OK) {
    uint32_t status = 0;
    playbackBuffer_->GetStatus(&status);
    if (!(status & SOUND_STATUS_PLAYING)) {
      playbackBuffer_->Play(true);
      playbackStarted_ = true;
    }
  }

  // Keep the writer between L and 3L bytes ahead of the play position.
  uint32_t play = 0, wr = 0;
  if (playbackBuffer_->GetCurrentPosition(&play, &wr) != SOUND_OK) play = 0;
  const int64_t size = playbackSize_;
  if (size <= 0) return;
  const int64_t P = play;
  int64_t gap = (static_cast<int64_t>(writeCursor_) - P) % size;
  if (gap < 0) gap += size;
  if (gap < latencyLow_) {
    int64_t np = P - latencyStep_;
    if (np < 0) np += size;
    playbackBuffer_->SetCurrentPosition(static_cast<uint32_t>(np));
  } else if (gap > latencyHigh_) {
    int64_t np = P + latencyStep_;
    if (np >= size) np -= size;
    playbackBuffer_->SetCurrentPosition(static_cast<uint32_t>(np));
  }
}
