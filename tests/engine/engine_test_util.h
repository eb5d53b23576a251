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

// Captures what is written to a file descriptor of the process (standard
// output or standard error) between construction and text().
class StreamCapture {
 public:
  explicit StreamCapture(int fd) : target_(fd) {
    Flush();
    char name[] = "/tmp/engine_capture_XXXXXX";
    fd_ = mkstemp(name);
    unlink(name);
    saved_ = dup(target_);
    dup2(fd_, target_);
  }
  ~StreamCapture() {
    restore();
    if (fd_ >= 0) close(fd_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;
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
  void Flush() const { std::fflush(target_ == 2 ? stderr : stdout); }
  void restore() {
    if (saved_ < 0) return;
    Flush();
    dup2(saved_, target_);
    close(saved_);
    saved_ = -1;
  }
  const int target_;
  int fd_ = -1;
  int saved_ = -1;
};

struct StdoutCapture : StreamCapture {
  StdoutCapture() : StreamCapture(1) {}
};

struct StderrCapture : StreamCapture {
  StderrCapture() : StreamCapture(2) {}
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
