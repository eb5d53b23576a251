#include "FirKernel.h"

#include <algorithm>
#include <cstring>

#if !defined(SDR_SIMD_BASELINE_ONLY) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define FIR_KERNEL_X86_CLONES 1
#endif

// Vectors wider than the baseline pass through inlined helpers only; the
// warning about their calling convention does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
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

// One multiply-add, acc + c * x, in the one form a kernel uses on every
// path. The AVX2 and AVX-512 kernels fuse it (a single rounding); the
// baseline, which has no fused instruction, rounds the product first. Each
// form is spelt out rather than left to the compiler's contraction, which
// differs between optimisation levels and between the vector groups and the
// scalar tail; so an output is the same chain of operations whichever path
// computes it. The lanes are written one by one: the compiler joins them
// into one vector instruction where the target has it, and the result is
// the same either way.
template <bool Fused>
__attribute__((always_inline)) inline double Madd(double c, double x, double acc) {
  if constexpr (Fused) {
    return __builtin_fma(c, x, acc);
  } else {
    return acc + c * x;
  }
}

template <bool Fused, typename V>
__attribute__((always_inline)) inline V Madd(const V& c, const V& x, const V& acc) {
  if constexpr (Fused) {
    constexpr int W = Lanes<V>();
    V r;
#pragma GCC unroll 8
    for (int i = 0; i < W; ++i) r[i] = __builtin_fma(c[i], x[i], acc[i]);
    return r;
  } else {
    return acc + c * x;
  }
}

// A vectors of neighbouring outputs: y[0 .. A * W) from x[0 .. A * W + L - 1).
// Every tap is broadcast once and meets A vectors, each with its own sum.
template <bool Fused, typename V, int A>
__attribute__((always_inline)) inline void Group(const double* h, int L, const double* x,
                                                 double* y) {
  constexpr int W = Lanes<V>();
  V acc[A];
#pragma GCC unroll 16
  for (int a = 0; a < A; ++a) acc[a] = V{};
  for (int t = 0; t < L; ++t) {
    const V c = Splat<V>(h[t]);
#pragma GCC unroll 16
    for (int a = 0; a < A; ++a) acc[a] = Madd<Fused>(c, Load<V>(x + t + a * W), acc[a]);
  }
#pragma GCC unroll 16
  for (int a = 0; a < A; ++a) Store(y + a * W, acc[a]);
}

// Shifted back to end at n, a last group that does not fit recomputes a few
// outputs of the group before it; every output is one chain of multiply-adds
// over t in the same order and the same form whatever group computes it, so
// they come out identical.
template <bool Fused, typename V, int A>
__attribute__((always_inline)) inline void Groups(const double* h, int L, const double* x,
                                                  double* y, int k, int n) {
  constexpr int G = A * Lanes<V>();
  for (; k < n; k += G) {
    const int s = std::min(k, n - G);
    Group<Fused, V, A>(h, L, x + s, y + s);
  }
}

// Whole groups of A vectors, then the rest in groups of four vectors or of
// one (a short block, or the end of a long one).
template <bool Fused, typename V, int A>
__attribute__((always_inline)) inline void Run(const double* h, int L, const double* x, double* y,
                                               int n) {
  constexpr int W = Lanes<V>();
  constexpr int G = A * W;
  int k = 0;
  for (; k + G <= n; k += G) Group<Fused, V, A>(h, L, x + k, y + k);
  if (k == n) return;
  if (n >= 4 * W) {
    Groups<Fused, V, 4>(h, L, x, y, k, n);
  } else if (n >= W) {
    Groups<Fused, V, 1>(h, L, x, y, k, n);
  } else {
    for (; k < n; ++k) {
      double s = 0.0;
      for (int t = 0; t < L; ++t) s = Madd<Fused>(h[t], x[k + t], s);
      y[k] = s;
    }
  }
}

// Sixteen registers of two lanes: six sums leave room for the tap and the
// samples.
void FilterBaseline(const double* h, int L, const double* x, double* y, int n) {
  Run<false, Vec2, 6>(h, L, x, y, n);
}

#ifdef FIR_KERNEL_X86_CLONES
// Eight sums cover the four-cycle latency of two multiply-adds per cycle.
__attribute__((target("avx2,fma"))) void FilterAvx2(const double* h, int L, const double* x,
                                                    double* y, int n) {
  Run<true, Vec4, 8>(h, L, x, y, n);
}

__attribute__((target("avx512f"))) void FilterAvx512(const double* h, int L, const double* x,
                                                     double* y, int n) {
  Run<true, Vec8, 8>(h, L, x, y, n);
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
