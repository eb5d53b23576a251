// ProcessBlock throughput per demodulator at 44100 and 192000 Hz with the
// default filter sizes. items_per_second is frames per second: the chain
// keeps up while it stays well above the sample rate.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "MemorySoundBackend.h"
#include "TqSdrCore.h"

namespace {

void BM_ProcessBlock(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  MemorySoundBackend snd;
  SoundBackend::setCurrent(&snd);
  std::unique_ptr<TqSdrCore> e(new TqSdrCore);
  static int sizes[3] = {240, 240, 200};
  e->SetupSound("0", "0", QString::number(rate), false, false, sizes, 50, 5000);
  e->StopSound();  // the benchmark drives the chain itself
  e->SetDemodMode(mode);
  if (mode == 4 || mode == 5)
    e->SetBandwidth(10000, 0);
  else
    e->SetBandwidth(2400, 1400);
  e->set_tune(5000);
  e->set_agc(1, 0.04, false);

  // One poll's worth of frames: about 10 ms.
  const int n = rate / 100;
  std::vector<std::complex<double>> signal(n), block(n);
  for (int k = 0; k < n; ++k)
    signal[k] = std::polar(1.0e8, 6.283185307179586 * -6000.0 * k / rate) +
                std::polar(1.0e6, 6.283185307179586 * 3100.0 * k / rate);
  std::vector<double> out(n);
  for (auto _ : state) {
    block = signal;
    benchmark::DoNotOptimize(e->ProcessBlock(block.data(), out.data(), n));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(QStringLiteral("mode %1 at %2 Hz").arg(mode).arg(rate).toStdString());
  e.reset();
  SoundBackend::setCurrent(nullptr);
}

BENCHMARK(BM_ProcessBlock)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {44100, 192000}});

}  // namespace

BENCHMARK_MAIN();
