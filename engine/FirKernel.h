#pragma once
// FirKernel: the multiply-add core of the engine's FIR filters.
//
//   y[k] = sum over t < L of h[t] * x[k + t],   for k = 0 .. n - 1,
//
// where x holds n + L - 1 samples, oldest first. The kernel computes many
// outputs per pass: each tap is loaded once and multiplied into several
// vectors of neighbouring outputs, whose sums are independent, so the loop
// runs at the processor's multiply-add throughput instead of waiting on one
// long chain of additions.
//
// The release build runs on any x86-64 processor: the kernel is compiled for
// the baseline instruction set and, where the build allows it, for AVX2+FMA
// and AVX-512; the widest one the processor supports is chosen once, on
// first use. Configuring with -DSDR_SIMD_DISPATCH=OFF builds the baseline
// kernel alone.

class FirKernel {
 public:
  enum Isa { Baseline = 0, Avx2 = 1, Avx512 = 2 };
  using Function = void (*)(const double* h, int L, const double* x, double* y, int n);

  // Runs the kernel chosen for this processor.
  static void Filter(const double* h, int L, const double* x, double* y, int n) {
    Chosen()(h, L, x, y, n);
  }

  // The kernel for one instruction set, or nullptr where this build or this
  // processor lacks it.
  static Function For(Isa isa);
  // The instruction set Filter uses.
  static Isa Selected();
  static const char* Name(Isa isa);

 private:
  static Function Chosen();
};
