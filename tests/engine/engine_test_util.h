#pragma once
// Small helpers shared by the engine's tests.

#include <QString>

#include <unistd.h>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "MemorySoundBackend.h"
#include "TqSdrCore.h"

namespace enginetest {

constexpr double kTwoPi = 6.283185307179586;

// Captures what is written to the process's standard output (file
// descriptor 1) between construction and text().
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    char name[] = "/tmp/engine_stdout_XXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    saved_ = dup(1);
    dup2(fd_, 1);
  }
  ~StdoutCapture() { restore(); }
  std::string text() {
    restore();
    std::string s;
    lseek(fd_, 0, SEEK_SET);
    char buf[512];
    ssize_t r;
    while ((r = read(fd_, buf, sizeof buf)) > 0) s.append(buf, size_t(r));
    return s;
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
    saved_ = -1;
  }
  int fd_ = -1;
  int saved_ = -1;
};

// Installs a memory sound backend for the life of the object.
struct MemorySound {
  MemorySoundBackend snd;
  MemorySound() { SoundBackend::setCurrent(&snd); }
  ~MemorySound() { SoundBackend::setCurrent(nullptr); }
};

using EnginePtr = std::unique_ptr<TqSdrCore>;
inline EnginePtr NewEngine() { return EnginePtr(new TqSdrCore); }

// Unit complex tone e^(j 2 pi f k / fs) for k = 0..n-1, times amp.
inline std::vector<std::complex<double>> Tone(double f, double fs, int n, double amp = 1.0) {
  std::vector<std::complex<double>> v(n);
  for (int k = 0; k < n; ++k) v[k] = std::polar(amp, kTwoPi * f * k / fs);
  return v;
}

inline double Rms(const double* x, int n) {
  double s = 0.0;
  for (int k = 0; k < n; ++k) s += x[k] * x[k];
  return std::sqrt(s / n);
}

// Amplitude of the component at f of a real signal (single-bin DFT).
inline double Amplitude(const double* x, int n, double f, double fs) {
  double re = 0.0, im = 0.0;
  for (int k = 0; k < n; ++k) {
    re += x[k] * std::cos(kTwoPi * f * k / fs);
    im -= x[k] * std::sin(kTwoPi * f * k / fs);
  }
  return 2.0 * std::sqrt(re * re + im * im) / n;
}

}  // namespace enginetest
