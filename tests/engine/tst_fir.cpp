// The FIR kernel for every instruction set this processor runs, and the
// engine's two FIR stages built on it, against plain circular sums.

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "FirKernel.h"
#include "engine_test_util.h"

using namespace enginetest;
using Complex = std::complex<double>;

Q_DECLARE_METATYPE(FirKernel::Isa)

namespace {

// Pseudo-random values in [-amp, amp).
std::vector<double> Noise(size_t n, unsigned seed, double amp = 1.0) {
  std::vector<double> v(n);
  for (double& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = amp * ((seed >> 8) / 8388608.0 - 1.0);
  }
  return v;
}

double PlainSum(const double* h, int L, const double* x) {
  long double s = 0.0L;
  for (int t = 0; t < L; ++t) s += static_cast<long double>(h[t]) * x[t];
  return static_cast<double>(s);
}

double AbsSum(const double* h, int L) {
  double s = 0.0;
  for (int t = 0; t < L; ++t) s += std::fabs(h[t]);
  return s;
}

// The band-pass stage as plain sums over the whole input history: tap 0
// meets the newest sample and tap j >= 1 the sample L - j steps older. The
// history is one for every mode and survives every redesign.
struct History {
  std::vector<double> x;

  double Step(const double* taps, int L, double sample) {
    x.push_back(sample);
    const size_t newest = x.size() - 1;
    long double s = static_cast<long double>(taps[0]) * sample;
    for (int j = 1; j < L; ++j) {
      const size_t age = size_t(L - j);
      if (age <= newest) s += static_cast<long double>(taps[j]) * x[newest - age];
    }
    return static_cast<double>(s);
  }
};

// Block lengths that exercise every path of the kernel: single samples,
// short blocks, whole groups with and without a remainder, blocks longer
// than the filter.
const int kBlocks[] = {1, 2, 5, 17, 64, 65, 300, 1001, 2500};

}  // namespace

class TstFir : public QObject {
  Q_OBJECT
 private slots:
  void kernelMatchesPlainSums_data();
  void kernelMatchesPlainSums();
  void kernelIsIndependentOfBlocking_data();
  void kernelIsIndependentOfBlocking();
  void bandPassMatchesHistorySums();
  void fmAudioFilterMatchesHistorySums();

 private:
  MemorySound sound_;
};

void TstFir::kernelMatchesPlainSums_data() {
  QTest::addColumn<FirKernel::Isa>("isa");
  QTest::addColumn<int>("taps");
  QTest::addColumn<int>("outputs");
  const struct {
    int taps, outputs;
  } shapes[] = {{2, 1},     {3, 2},     {240, 1},   {240, 7},     {240, 13},   {240, 40},
                {1000, 63}, {1000, 64}, {1000, 65}, {1000, 1920}, {10000, 131}};
  for (FirKernel::Isa isa : {FirKernel::Baseline, FirKernel::Avx2, FirKernel::Avx512}) {
    if (!FirKernel::For(isa)) continue;  // not on this processor or not in this build
    for (const auto& s : shapes)
      QTest::addRow("%s %d taps %d outputs", FirKernel::Name(isa), s.taps, s.outputs)
          << isa << s.taps << s.outputs;
  }
}

// Every output within rounding of the exact sum, and nothing written past
// the last one.
void TstFir::kernelMatchesPlainSums() {
  QFETCH(FirKernel::Isa, isa);
  QFETCH(int, taps);
  QFETCH(int, outputs);
  const std::vector<double> h = Noise(taps, 7);
  const std::vector<double> x = Noise(outputs + taps - 1, 11);
  std::vector<double> y(outputs + 16, 12345.0);
  FirKernel::For(isa)(h.data(), taps, x.data(), y.data(), outputs);
  const double tol = 1e-14 * AbsSum(h.data(), taps) + 1e-300;
  for (int k = 0; k < outputs; ++k) {
    const double want = PlainSum(h.data(), taps, x.data() + k);
    if (std::fabs(y[k] - want) > tol)
      QFAIL(qPrintable(QStringLiteral("output %1: %2, want %3")
                           .arg(k)
                           .arg(y[k], 0, 'g', 17)
                           .arg(want, 0, 'g', 17)));
  }
  for (int k = outputs; k < outputs + 16; ++k) QCOMPARE(y[k], 12345.0);
}

void TstFir::kernelIsIndependentOfBlocking_data() {
  QTest::addColumn<FirKernel::Isa>("isa");
  for (FirKernel::Isa isa : {FirKernel::Baseline, FirKernel::Avx2, FirKernel::Avx512})
    if (FirKernel::For(isa)) QTest::newRow(FirKernel::Name(isa)) << isa;
}

// However a stream is cut into calls, each output comes out bit for bit the
// same, so the engine's audio does not depend on how many frames each poll
// happens to read.
void TstFir::kernelIsIndependentOfBlocking() {
  QFETCH(FirKernel::Isa, isa);
  const FirKernel::Function fir = FirKernel::For(isa);
  const int L = 241;
  int total = 0;
  for (int b : kBlocks) total += b;
  const std::vector<double> h = Noise(L, 3);
  const std::vector<double> x = Noise(total + L - 1, 5, 1.0e9);
  std::vector<double> whole(total), pieces(total);
  fir(h.data(), L, x.data(), whole.data(), total);
  int at = 0;
  for (int b : kBlocks) {
    fir(h.data(), L, x.data() + at, pieces.data() + at, b);
    at += b;
  }
  for (int k = 0; k < total; ++k)
    if (pieces[k] != whole[k]) QFAIL(qPrintable(QStringLiteral("output %1 differs").arg(k)));
}

// A stream in blocks of every length through the band-pass stage, with mode
// changes between the I/Q taps and the real taps of AM and FM, and redesigns
// that lengthen and shorten the filter: each output matches the sums over
// the whole history, and the ring position restarts at 0 with each design.
void TstFir::bandPassMatchesHistorySums() {
  static int sizes[3] = {240, 640, 200};
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  e->StopSound();

  History histI, histQ;
  int pos = 0;
  unsigned seed = 1;
  auto design = [&](int mode, int order) {
    sizes[1] = order;
    e->SetDemodMode(mode);
    e->SetBandwidth(2400, 1400);
    QCOMPARE(e->tapCount(), order + 1);
    QCOMPARE(e->ringPosition(), 0);
    pos = 0;
  };
  auto feed = [&](std::initializer_list<int> blocks) {
    const int L = e->tapCount();
    const bool centred = e->demodMode() == 4 || e->demodMode() == 5;
    const double* tRe = e->tapReal();
    const double* tIm = centred ? e->tapReal() : e->tapImag();
    const double tol = 1e-13 * AbsSum(tRe, L) * 1.0e9 + 1e-13 * AbsSum(tIm, L) * 1.0e9;
    for (int n : blocks) {
      const std::vector<double> re = Noise(n, ++seed, 1.0e9), im = Noise(n, ++seed, 1.0e9);
      std::vector<Complex> block(n);
      for (int k = 0; k < n; ++k) block[k] = Complex(re[k], im[k]);
      e->BandPassFir(block.data(), n);
      for (int k = 0; k < n; ++k) {
        const double wantRe = histI.Step(tRe, L, re[k]);
        const double wantIm = histQ.Step(tIm, L, im[k]);
        if (std::fabs(block[k].real() - wantRe) > tol || std::fabs(block[k].imag() - wantIm) > tol)
          QFAIL(qPrintable(
              QStringLiteral("mode %1, L %2, block of %3, output %4: (%5, %6), want (%7, %8)")
                  .arg(e->demodMode())
                  .arg(L)
                  .arg(n)
                  .arg(k)
                  .arg(block[k].real())
                  .arg(block[k].imag())
                  .arg(wantRe)
                  .arg(wantIm)));
      }
      pos = (pos + n) % TqSdrCore::kMaxTaps;
      QCOMPARE(e->ringPosition(), pos);
    }
  };

  design(3, 640);
  feed({1, 2, 5, 17, 64, 65, 300, 1001, 2500});
  e->SetDemodMode(4);  // AM: real taps on both, same history, no redesign
  feed({17, 400});
  e->SetDemodMode(3);
  feed({64, 3});
  design(3, 1000);  // longer: the older samples it reaches are there
  feed({3000, 9});
  design(3, 100);  // shorter
  feed({7, 250});
  feed({12000});  // more than the rings hold in one block
  design(3, 1000);
  feed({5, 900});
}

// FM: the band-pass FIR with the real taps on both parts, the
// discriminator, then the FM audio filter (times 2000) and the output gain,
// at a volume low enough that the limiter never acts. Halfway a redesign in
// FM: both filters go on over their whole history.
void TstFir::fmAudioFilterMatchesHistorySums() {
  static int sizes[3] = {240, 240, 200};
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  e->StopSound();
  e->SetAudioVol(0);
  e->SetDemodMode(5);
  e->SetBandwidth(10000, 0);
  const int L = e->tapCount();
  const int M = e->fmTapCount();
  QVERIFY(M > 2);
  const double o = e->afGain() * 300.0;

  History histI, histQ, audio;
  int apos = 0;
  // FM starts from the signal's past, as if it had been running: here
  // nothing came before, so the history is silent.
  double i1 = 0.0, q1 = 0.0, i2 = 0.0, q2 = 0.0;
  int at = 0;
  for (int n : kBlocks) {
    if (n == 64) {
      e->SetBandwidth(6000, 0);
      QCOMPARE(e->fmTapCount(), M);
      QCOMPARE(e->fmRingPosition(), 0);
      apos = 0;
    }
    std::vector<Complex> block(n);
    std::vector<double> out(n);
    for (int k = 0; k < n; ++k) {
      // A carrier at 1 kHz swinging 2 rad at 300 Hz.
      const double t = double(at + k) / 44100.0;
      block[k] = std::polar(1.0e8, kTwoPi * 1000.0 * t + 2.0 * std::sin(kTwoPi * 300.0 * t));
    }
    const std::vector<Complex> input = block;
    e->ProcessBlock(block.data(), out.data(), n);
    std::vector<double> want(n);
    double peak = 0.0;
    for (int k = 0; k < n; ++k) {
      const double ic = histI.Step(e->tapReal(), L, input[k].real());
      const double qc = histQ.Step(e->tapReal(), L, input[k].imag());
      const double d = i1 * i1 + q1 * q1;
      const double f = (d == 0.0) ? 0.0 : 44100.0 * (i1 * (qc - q2) - q1 * (ic - i2)) / d;
      i2 = i1;
      q2 = q1;
      i1 = ic;
      q1 = qc;
      want[k] = 2000.0 * audio.Step(e->fmTaps(), M, f) * o;
      apos = (apos + 1) % M;
      peak = std::max(peak, std::fabs(want[k]));
    }
    for (int k = 0; k < n; ++k)
      if (std::fabs(out[k] - want[k]) > 1e-9 * peak)
        QFAIL(qPrintable(QStringLiteral("block of %1, output %2: %3, want %4")
                             .arg(n)
                             .arg(k)
                             .arg(out[k])
                             .arg(want[k])));
    QCOMPARE(e->fmRingPosition(), apos);
    at += n;
  }
  QCOMPARE(e->gainState(), 1.0);  // the limiter stayed out of the way
}

QTEST_GUILESS_MAIN(TstFir)
#include "tst_fir.moc"
