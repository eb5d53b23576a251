// Cost of one spectrum frame on the display: building the polygon from a
// frame, and painting it (cached grid and scale, one polygon, shade, cursor).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

#include "TqGraphDisplay.h"

namespace {

double* NoisyFrame(int seed) {
  double* f = new double[990];
  for (int j = 0; j < 990; ++j)
    f[j] = -110.0 + 4.0 * std::sin(j * 12.9898 + seed) - (j % 97 == 0 ? -60.0 : 0.0);
  return f;
}

void BM_FrameToPolygon(benchmark::State& state) {
  TqGraphDisplay d(0, 0, nullptr);
  int seed = 0;
  for (auto _ : state) {
    d.SetValue(990, NoisyFrame(++seed));
    benchmark::DoNotOptimize(d.Trace().constData());
  }
}
BENCHMARK(BM_FrameToPolygon);

void BM_PaintFrame(benchmark::State& state) {
  TqGraphDisplay d(0, 0, nullptr);
  d.SetCenterFrq("7050000");
  d.SetScale(state.range(0) != 0);
  d.SetValue(990, NoisyFrame(1));
  QImage target(d.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    d.render(&target);
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_PaintFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
