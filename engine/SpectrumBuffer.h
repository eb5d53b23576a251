#pragma once
// One transform input of the spectrum double buffer; created and destroyed
// only by TqSdrCore::SetupSpectrum.

#include <fftw3.h>

struct SpectrumBuffer {
  enum State { Free = 0, Filling = 1, Full = 2 };

  fftw_complex* data = nullptr;  // N samples from fftw_malloc; transformed in place
  fftw_plan plan = nullptr;
  int count = 0;  // samples filled so far
  int state = Free;
};
