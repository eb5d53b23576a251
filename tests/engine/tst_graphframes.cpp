#include <QtTest>

#include <cmath>
#include <complex>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;
using Complex = std::complex<double>;

namespace {
constexpr int N = 1980;

// Collects the frames an engine emits (and releases them, as the display does).
struct FrameSink {
  std::vector<std::vector<double>> frames;
  QMetaObject::Connection c;
  explicit FrameSink(TqSdrCore* e) {
    c = QObject::connect(e, &TqSdrCore::Set_Graph, [this](int count, double* values) {
      frames.emplace_back(values, values + count);
      delete[] values;
    });
  }
  ~FrameSink() { QObject::disconnect(c); }
};

void Feed(TqSdrCore& e, std::vector<Complex> block) {
  std::vector<double> out(block.size());
  e.ProcessBlock(block.data(), out.data(), int(block.size()));
}

// A complex tone that falls exactly on transform bin `bin` (negative bins
// count from the top), at full 32-bit scale.
std::vector<Complex> BinTone(int bin, int n, int phase0 = 0) {
  std::vector<Complex> v(n);
  for (int k = 0; k < n; ++k) v[k] = std::polar(2147483648.0, kTwoPi * bin * (k + phase0) / N);
  return v;
}

// Element of a GraphFrame holding transform bins 2m and 2m + 1.
int Element(int m) { return ((m + 990) % 990 + 495) % 990; }

// Level of a tone on an even bin: the Hann window puts N/2 in its bin and N/4
// in the next one: 20 log10(1.5).
const double kToneDb = 20.0 * std::log10(1.5);
}  // namespace

class TstSpectrum : public QObject {
  Q_OBJECT
 private slots:
  void noFramesBeforeSetup();
  void transformsPerFrame_data();
  void transformsPerFrame();
  void firstFrameAfter5940Frames();
  void toneAndSilenceLevels_data();
  void toneAndSilenceLevels();
  void longBlockAnalysesOnlyFirstTransform();
  void setupDiscardsAccumulatedTransforms();

 private:
  MemorySound sound_;
};

void TstSpectrum::noFramesBeforeSetup() {
  EnginePtr e = NewEngine();
  FrameSink sink(e.get());
  for (int i = 0; i < 10; ++i) Feed(*e, BinTone(10, N));
  QVERIFY(sink.frames.empty());
}

void TstSpectrum::transformsPerFrame_data() {
  QTest::addColumn<QString>("rate");
  QTest::addColumn<int>("perFrame");
  QTest::newRow("11025") << "11025" << 1;
  QTest::newRow("48000") << "48000" << 3;
  QTest::newRow("192000") << "192000" << 13;
}

// After a sound set-up at a rate, one frame follows every A transforms,
// at most one transform per block.
void TstSpectrum::transformsPerFrame() {
  QFETCH(QString, rate);
  QFETCH(int, perFrame);
  EnginePtr e = NewEngine();
  int sizes[3] = {240, 240, 200};
  e->SetupSound("0", "0", rate, false, false, sizes, 50, 5000);
  e->StopSound();
  QCOMPARE(e->workingRate(), rate.toInt());
  QCOMPARE(e->transformsPerFrame(), perFrame);
  QCOMPARE(e->transformSize(), N);
  FrameSink sink(e.get());
  for (int b = 1; b <= 2 * perFrame; ++b) {
    Feed(*e, BinTone(10, N));
    QCOMPARE(int(sink.frames.size()), b / perFrame);
  }
  QCOMPARE(int(sink.frames.back().size()), 990);
}

void TstSpectrum::firstFrameAfter5940Frames() {
  EnginePtr e = NewEngine();
  e->SetupSpectrum();
  QCOMPARE(e->transformsPerFrame(), 3);
  FrameSink sink(e.get());
  Feed(*e, BinTone(10, N));
  Feed(*e, BinTone(10, N, N));
  Feed(*e, BinTone(10, N - 1, 2 * N));
  QVERIFY(sink.frames.empty());
  Feed(*e, BinTone(10, 1, 3 * N - 1));
  QCOMPARE(int(sink.frames.size()), 1);
}

void TstSpectrum::toneAndSilenceLevels_data() {
  QTest::addColumn<int>("bin");  // 0 for silence
  QTest::newRow("silence") << 0;
  QTest::newRow("+200 bins") << 200;
  QTest::newRow("-200 bins") << -200;
  QTest::newRow("-990 bins (-fs/2)") << -990;
}

// Element j holds (j - 495) fs / 990 Hz; a full-scale tone reads 3.5 dB,
// silence -200 in every element. Tuning does not move the spectrum.
void TstSpectrum::toneAndSilenceLevels() {
  QFETCH(int, bin);
  EnginePtr e = NewEngine();
  e->set_tune(5000);
  e->SetupSpectrum();
  FrameSink sink(e.get());
  for (int b = 0; b < 3; ++b) {
    if (bin == 0)
      Feed(*e, std::vector<Complex>(N, Complex(0.0, 0.0)));
    else
      Feed(*e, BinTone(bin, N, b * N));
  }
  QCOMPARE(int(sink.frames.size()), 1);
  const std::vector<double>& f = sink.frames[0];
  if (bin == 0) {
    for (double v : f) QCOMPARE(v, -200.0);
    return;
  }
  const int j = Element(bin / 2);
  QVERIFY2(std::fabs(f[j] - kToneDb) < 1e-6, qPrintable(QString::number(f[j])));
  for (int i = 0; i < 990; ++i)
    if (i != j && i != (j + 989) % 990) QVERIFY(f[i] < kToneDb - 6.0);
}

// A block of more than 2N frames: the first N are transformed, the second
// buffer is dropped and the rest of the block is not analysed.
void TstSpectrum::longBlockAnalysesOnlyFirstTransform() {
  EnginePtr e = NewEngine();
  e->SetupSpectrum();
  FrameSink sink(e.get());
  std::vector<Complex> block = BinTone(100, N);
  const std::vector<Complex> rest = BinTone(300, 5000 - N);
  block.insert(block.end(), rest.begin(), rest.end());
  Feed(*e, block);
  Feed(*e, std::vector<Complex>(N, Complex(0.0, 0.0)));
  Feed(*e, std::vector<Complex>(N, Complex(0.0, 0.0)));
  QCOMPARE(int(sink.frames.size()), 1);
  const std::vector<double>& f = sink.frames[0];
  // One transform of three carried the tone: 20 log10(1/3) below its level.
  QVERIFY(std::fabs(f[Element(50)] - (kToneDb + 20.0 * std::log10(1.0 / 3.0))) < 1e-6);
  QVERIFY(f[Element(150)] < -100.0);
}

void TstSpectrum::setupDiscardsAccumulatedTransforms() {
  EnginePtr e = NewEngine();
  e->SetupSpectrum();
  FrameSink sink(e.get());
  Feed(*e, BinTone(10, N));
  Feed(*e, BinTone(10, N));
  e->SetupSpectrum();
  Feed(*e, BinTone(10, N));
  Feed(*e, BinTone(10, N));
  QVERIFY(sink.frames.empty());
  Feed(*e, BinTone(10, N));
  QCOMPARE(int(sink.frames.size()), 1);
}

QTEST_GUILESS_MAIN(TstSpectrum)
#include "tst_graphframes.moc"
