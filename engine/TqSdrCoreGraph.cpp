#include "TqSdrCore.h"

#include <QMetaMethod>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// FFTW's planner is not thread-safe, and more than one engine may live in a
// process (tests): every plan is made and destroyed under this lock. Never
// destroyed, so an engine torn down during exit can still use it.
std::mutex& FftwMutex() {
  static std::mutex* m = new std::mutex;
  return *m;
}

}  // namespace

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
  for (int i = 0; i < N; ++i)
    window_[i] = 0.5 + 0.5 * std::cos(6.283185307179586 * (i - N / 2) / N);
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
    accumulator_[i] +=
        std::sqrt(x0[0] * x0[0] + x0[1] * x0[1]) + std::sqrt(x1[0] * x1[0] + x1[1] * x1[1]);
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
