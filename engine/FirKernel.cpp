#include "FirKernel.h"

#include <algorithm>
#include <cstring>

#if !defined(SDR_SIMD_BASELINE_ONLY) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define FIR_KERNEL_X86_CLONES 1
#endif

// Vectors wider than the baseline pass through inlined helpers only; the
// warning about their calling convention does not apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

typedef double Vec2 __attribute__((vector_size(16)));
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));

template <typename V>
constexpr int Lanes() {
  return static_cast<int>(sizeof(V) / sizeof(double));
}

template <typename V>
__attribute__((always_inline)) inline V Load(const double* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename V>
__attribute__((always_inline)) inline void Store(double* p, V v) {
  std::memcpy(p, &v, sizeof v);
}

template <typename V>
__attribute__((always_inline)) inline V Splat(double s) {
  V v;
  for (int i = 0; i < Lanes<V>(); ++i) v[i] = s;
  return v;
}

// A vectors of neighbouring outputs: y[0 .. A * W) from x[0 .. A * W + L - 1).
// Every tap is broadcast once and meets A vectors, each with its own sum.
template <typename V, int A>
__attribute__((always_inline)) inline void Group(const double* h, int L, const double* x, double* y) {
  constexpr int W = Lanes<V>();
  V acc[A];
#pragma GCC unroll 16
  for (int a = 0; a < A; ++a) acc[a] = V{};
  for (int t = 0; t < L; ++t) {
    const V c = Splat<V>(h[t]);
#pragma GCC unroll 16
    for (int a = 0; a < A; ++a) acc[a] += c * Load<V>(x + t + a * W);
  }
#pragma GCC unroll 16
  for (int a = 0; a < A; ++a) Store(y + a * W, acc[a]);
}

// Shifted back to end at n, a last group that does not fit recomputes a few
// outputs of the group before it; every output is one chain of multiply-adds
// over t in the same order whatever group computes it, so they come out
// identical.
template <typename V, int A>
__attribute__((always_inline)) inline void Groups(const double* h, int L, const double* x, double* y, int k,
                                                  int n) {
  constexpr int G = A * Lanes<V>();
  for (; k < n; k += G) {
    const int s = std::min(k, n - G);
    Group<V, A>(h, L, x + s, y + s);
  }
}

// Whole groups of A vectors, then the rest in groups of four vectors or of
// one (a short block, or the end of a long one).
template <typename V, int A>
__attribute__((always_inline)) inline void Run(const double* h, int L, const double* x, double* y, int n) {
  constexpr int W = Lanes<V>();
  constexpr int G = A * W;
  int k = 0;
  for (; k + G <= n; k += G) Group<V, A>(h, L, x + k, y + k);
  if (k == n) return;
  if (n >= 4 * W) {
    Groups<V, 4>(h, L, x, y, k, n);
  } else if (n >= W) {
    Groups<V, 1>(h, L, x, y, k, n);
  } else {
    for (; k < n; ++k) {
      double s = 0.0;
      for (int t = 0; t < L; ++t) s += h[t] * x[k + t];
      y[k] = s;
    }
  }
}

// Sixteen registers of two lanes: six sums leave room for the tap and the
// samples.
void FilterBaseline(const double* h, int L, const double* x, double* y, int n) {
  Run<Vec2, 6>(h, L, x, y, n);
}

#ifdef FIR_KERNEL_X86_CLONES
// Eight sums cover the four-cycle latency of two multiply-adds per cycle.
__attribute__((target("avx2,fma"))) void FilterAvx2(const double* h, int L, const double* x, double* y,
                                                     int n) {
  Run<Vec4, 8>(h, L, x, y, n);
}

__attribute__((target("avx512f"))) void FilterAvx512(const double* h, int L, const double* x, double* y,
                                                      int n) {
  Run<Vec8, 8>(h, L, x, y, n);
}

bool CpuHas(FirKernel::Isa isa) {
  __builtin_cpu_init();
  switch (isa) {
    case FirKernel::Avx512:
      return __builtin_cpu_supports("avx512f");
    case FirKernel::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    default:
      return true;
  }
}
#endif

}  // namespace

FirKernel::Function FirKernel::For(Isa isa) {
  switch (isa) {
    case Baseline:
      return &FilterBaseline;
#ifdef FIR_KERNEL_X86_CLONES
    case Avx2:
      return CpuHas(Avx2) ? &FilterAvx2 : nullptr;
    case Avx512:
      return CpuHas(Avx512) ? &FilterAvx512 : nullptr;
#endif
    default:
      return nullptr;
  }
}

FirKernel::Isa FirKernel::Selected() {
  static const Isa isa = [] {
    for (Isa i : {Avx512, Avx2})
      if (For(i)) return i;
    return Baseline;
  }();
  return isa;
}

FirKernel::Function FirKernel::Chosen() {
  static const Function f = For(Selected());
  return f;
}

const char* FirKernel::Name(Isa isa) {
  switch (isa) {
    case Avx2:
      return "avx2+fma";
    case Avx512:
      return "avx512f";
    default:
      return "baseline";
  }
}
