// DSP throughput side by side, in one run:
//  - the engine's band-pass FIR stage alone (two real FIRs, I and Q) at
//    orders 240, 640 and 1000, in multiply-adds per second, and the bare
//    kernel for every instruction set this processor runs;
//  - liquid-dsp doing the same work: two firfilt_rrrf with the same taps over
//    the same I and Q streams;
//  - the whole ProcessBlock at 192000 Hz with the "Best" filter sizes in CW,
//    USB, AM and FM, as a real-time factor (seconds of signal per second of
//    one core).
// Times are the thread's processor time, best of several trials, so a
// machine shared with other work disturbs them little. The last line is for
// scripts:
//   RESULT fir_gmacs_1000=... liquid_gmacs_1000=... chain_rtf_192k_best_cw=...
//   chain_rtf_192k_best_fm=...

#include <liquid/liquid.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FirKernel.h"
#include "MemorySoundBackend.h"
#include "TqSdrCore.h"

namespace {

constexpr int kRate = 192000;
constexpr int kBlock = kRate / 100;  // one 10 ms poll
constexpr double kTwoPi = 6.283185307179586;

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Best time of one call over several trials of about 0.2 s each.
double SecondsPerCall(const std::function<void()>& call) {
  call();  // warm the caches and the kernel choice
  double best = 1e30;
  for (int trial = 0; trial < 5; ++trial) {
    int calls = 0;
    const double t0 = ThreadSeconds();
    double t = t0;
    do {
      call();
      ++calls;
      t = ThreadSeconds();
    } while (t - t0 < 0.2);
    best = std::min(best, (t - t0) / calls);
  }
  return best;
}

std::string CpuName() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("model name", 0) == 0) {
      const size_t c = line.find(':');
      if (c != std::string::npos) return line.substr(c + 2);
    }
  }
  return "unknown processor";
}

// Two tones and a little noise, at the levels the capture side produces.
std::vector<std::complex<double>> TestSignal(int n) {
  std::vector<std::complex<double>> s(n);
  unsigned seed = 12345;
  for (int k = 0; k < n; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = ((seed >> 8) / 16777216.0 - 0.5) * 1.0e5;
    s[k] = std::polar(1.0e8, kTwoPi * -6000.0 * k / kRate) +
           std::polar(1.0e6, kTwoPi * 3100.0 * k / kRate) + noise;
  }
  return s;
}

// An engine on the in-memory sound layer at 192000 Hz, idle, so the caller
// drives its chain.
std::unique_ptr<TqSdrCore> MakeEngine(int* sizes, int mode) {
  std::unique_ptr<TqSdrCore> e(new TqSdrCore);
  e->SetupSound("0", "0", QString::number(kRate), false, false, sizes, 50, 5000);
  e->StopSound();
  e->SetDemodMode(mode);
  if (mode == 4 || mode == 5)
    e->SetBandwidth(10000, 0);
  else
    e->SetBandwidth(mode <= 1 ? 500 : 2400, mode <= 1 ? 700 : 1400);
  e->set_tune(5000);
  e->set_agc(1, 0.04, false);
  return e;
}

struct FirFigures {
  double ours = 0.0;  // G multiply-adds per second
  double liquid = 0.0;
};

FirFigures MeasureFir(int order) {
  int sizes[3] = {order, order, order};
  std::unique_ptr<TqSdrCore> e = MakeEngine(sizes, 0);
  const int L = e->tapCount();
  const double macs = 2.0 * L * kBlock;
  const std::vector<std::complex<double>> signal = TestSignal(kBlock);
  std::vector<std::complex<double>> block(signal);

  FirFigures f;
  f.ours = macs / SecondsPerCall([&] {
             std::copy(signal.begin(), signal.end(), block.begin());
             e->BandPassFir(block.data(), kBlock);
           }) /
           1e9;

  std::vector<float> hi(L), hq(L), xi(kBlock), xq(kBlock), yi(kBlock), yq(kBlock);
  for (int t = 0; t < L; ++t) {
    hi[t] = static_cast<float>(e->tapReal()[t]);
    hq[t] = static_cast<float>(e->tapImag()[t]);
  }
  for (int k = 0; k < kBlock; ++k) {
    // liquid-dsp filters floats: the stream scaled to full scale 1.
    xi[k] = static_cast<float>(signal[k].real() / 2147483648.0);
    xq[k] = static_cast<float>(signal[k].imag() / 2147483648.0);
  }
  firfilt_rrrf fi = firfilt_rrrf_create(hi.data(), L);
  firfilt_rrrf fq = firfilt_rrrf_create(hq.data(), L);
  f.liquid = macs / SecondsPerCall([&] {
               firfilt_rrrf_execute_block(fi, xi.data(), kBlock, yi.data());
               firfilt_rrrf_execute_block(fq, xq.data(), kBlock, yq.data());
             }) /
             1e9;
  firfilt_rrrf_destroy(fi);
  firfilt_rrrf_destroy(fq);

  std::printf(
      "FIR order %4d (%4d taps, I and Q)   ours %7.2f Gmac/s   liquid-dsp %6.2f Gmac/s   ratio "
      "%5.1f\n",
      order, L, f.ours, f.liquid, f.ours / f.liquid);
  return f;
}

void MeasureKernels(int order) {
  const int L = order + 1;
  std::vector<double> h(L), x(kBlock + L), y(kBlock);
  for (int t = 0; t < L; ++t) h[t] = std::sin(0.01 * t) / (1 + t);
  for (size_t k = 0; k < x.size(); ++k) x[k] = std::cos(0.37 * k);
  for (FirKernel::Isa isa : {FirKernel::Baseline, FirKernel::Avx2, FirKernel::Avx512}) {
    FirKernel::Function fn = FirKernel::For(isa);
    if (!fn) {
      std::printf("kernel %-9s order %4d   not available here\n", FirKernel::Name(isa), order);
      continue;
    }
    const double s = SecondsPerCall([&] { fn(h.data(), L, x.data(), y.data(), kBlock); });
    std::printf("kernel %-9s order %4d   %7.2f Gmac/s\n", FirKernel::Name(isa), order,
                double(L) * kBlock / s / 1e9);
  }
}

double MeasureChain(int mode, const char* name) {
  int best[3] = {1000, 640, 340};
  std::unique_ptr<TqSdrCore> e = MakeEngine(best, mode);
  const std::vector<std::complex<double>> signal = TestSignal(kBlock);
  std::vector<std::complex<double>> block(signal);
  std::vector<double> out(kBlock);
  const double s = SecondsPerCall([&] {
    std::copy(signal.begin(), signal.end(), block.begin());
    e->ProcessBlock(block.data(), out.data(), kBlock);
  });
  const double rtf = (double(kBlock) / kRate) / s;
  std::printf(
      "chain %-3s at 192000 Hz, Best sizes (%4d taps)   %7.1f x real time   (%.2f %% of one "
      "core)\n",
      name, e->tapCount(), rtf, 100.0 / rtf);
  return rtf;
}

}  // namespace

int main() {
  MemorySoundBackend sound;
  SoundBackend::setCurrent(&sound);

  std::printf("processor: %s\n", CpuName().c_str());
  std::printf("FIR kernel in use: %s\n", FirKernel::Name(FirKernel::Selected()));
  std::printf("block: %d frames (10 ms at %d Hz)\n\n", kBlock, kRate);

  FirFigures f1000;
  for (int order : {240, 640, 1000}) {
    const FirFigures f = MeasureFir(order);
    if (order == 1000) f1000 = f;
  }
  std::printf("\n");
  MeasureKernels(1000);
  std::printf("\n");
  const double cw = MeasureChain(0, "CW");
  MeasureChain(3, "USB");
  MeasureChain(4, "AM");
  const double fm = MeasureChain(5, "FM");

  SoundBackend::setCurrent(nullptr);
  std::printf(
      "\nRESULT fir_gmacs_1000=%.2f liquid_gmacs_1000=%.2f chain_rtf_192k_best_cw=%.1f "
      "chain_rtf_192k_best_fm=%.1f\n",
      f1000.ours, f1000.liquid, cw, fm);
  return 0;
}
