#include <QtTest>

#include <cmath>
#include <complex>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;

namespace {
// A sound set-up on the memory backend that installs `sizes`, then leaves
// the engine idle.
void UseSizes(TqSdrCore& e, int* sizes) {
  e.SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  e.StopSound();
}

double Magnitude(const TqSdrCore& e, int p) { return std::hypot(e.tapReal()[p], e.tapImag()[p]); }
}  // namespace

class TstFilterDesign : public QObject {
  Q_OBJECT
 private slots:
  void ssbTaps();
  void orderByMode_data();
  void orderByMode();
  void modeAbove6UsesFixedCentre();
  void lowPassFollowsBandwidth();
  void fmResponse_data();
  void fmResponse();
  void fmFilterRebuiltOnlyInFm();

 private:
  MemorySound sound_;
};

// 2400 Hz wide at 1400 Hz, N = 240 at 44100 Hz.
void TstFilterDesign::ssbTaps() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->tapCount(), 241);
  QCOMPARE(e->ringPosition(), 0);
  QCOMPARE(e->bandwidth(), 2400);
  QCOMPARE(e->passbandCentre(), 1400);
  // Centre tap: 2 g(0) w(0) with g(0) = B / N = 0.054422 and w(0) = 1.
  QVERIFY(std::fabs(e->tapReal()[120] - 2 * 0.054422) < 2e-6);
  QCOMPARE(e->tapImag()[120], 0.0);
  for (int i = 1; i <= 120; ++i)
    QVERIFY(std::fabs(Magnitude(*e, 120 + i) - Magnitude(*e, 120 - i)) < 1e-15);
  // End taps: sin(pi i / N) = +-1 and a window of 0.08.
  const double B = 240.0 * 2400 / 44100;
  const double end = 2.0 * std::fabs(std::sin(3.14159265 * 120 * B / 240)) / 240 * 0.08;
  QVERIFY(std::isfinite(e->tapReal()[0]) && std::isfinite(e->tapImag()[0]));
  QVERIFY(std::fabs(Magnitude(*e, 0) - end) < 1e-9);
  QVERIFY(std::fabs(Magnitude(*e, 240) - end) < 1e-9);
  // The passband centre turns the taps: tap p carries the phase (p - 120) w.
  const double w = 6.2831853 * 1400 / 44100;
  const double phase = std::arg(std::complex<double>(e->tapReal()[121], e->tapImag()[121]));
  QVERIFY(std::fabs(phase - w) < 1e-9);
  // A mode change alone keeps the taps until the next design.
  const double centre = e->tapReal()[120];
  e->SetDemodMode(4);
  QCOMPARE(e->tapCount(), 241);
  QCOMPARE(e->tapReal()[120], centre);
}

void TstFilterDesign::orderByMode_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<int>("taps");
  QTest::newRow("CW lower") << 0 << 101;
  QTest::newRow("CW upper") << 1 << 101;
  QTest::newRow("LSB") << 2 << 301;
  QTest::newRow("USB") << 3 << 301;
  QTest::newRow("IMD") << 6 << 301;
  QTest::newRow("AM") << 4 << 501;
  QTest::newRow("FM") << 5 << 501;
  QTest::newRow("mode 7") << 7 << 241;
}

// The orders come from the sizes array handed over by the sound set-up, read
// again at every design.
void TstFilterDesign::orderByMode() {
  QFETCH(int, mode);
  QFETCH(int, taps);
  int sizes[3] = {100, 300, 500};
  EnginePtr e = NewEngine();
  UseSizes(*e, sizes);
  QCOMPARE(e->filterSizes(), static_cast<const int*>(sizes));
  e->SetDemodMode(mode);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->tapCount(), taps);
  // A later change in the caller's array reaches the next design; an order
  // beyond the 10,001 entries is limited.
  sizes[0] = sizes[1] = sizes[2] = 20000;
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->tapCount(), mode == 7 ? 241 : 10001);
}

void TstFilterDesign::modeAbove6UsesFixedCentre() {
  EnginePtr usb = NewEngine();
  usb->SetDemodMode(3);
  usb->SetBandwidth(2400, 1400);
  EnginePtr other = NewEngine();
  other->SetDemodMode(9);
  other->SetBandwidth(2400, -3000);  // the centre is ignored: 1400 Hz
  for (int p = 0; p < 241; ++p) {
    QVERIFY(std::fabs(other->tapReal()[p] - usb->tapReal()[p]) < 1e-12);
    QVERIFY(std::fabs(other->tapImag()[p] - usb->tapImag()[p]) < 1e-12);
  }
}

// Every SetBandwidth gives the playback low-pass filter its cut-off 500 Hz
// above the width, at the configured rate, and leaves its state running; a
// sound set-up, whose stream starts from silence, starts it from rest.
void TstFilterDesign::lowPassFollowsBandwidth() {
  EnginePtr e = NewEngine();
  const BiquadLowPass ref2500(44100, 2500);
  QCOMPARE(e->lowPass()->b0, ref2500.b0);
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  QVERIFY(std::fabs(e->lowPass()->b0 - 0.0320869) < 1e-7);
  QVERIFY(std::fabs(e->lowPass()->a2 - 0.5251995) < 1e-7);

  // Audio through it, then another width.
  e->ReopenDevices();
  e->StartCapture();
  std::vector<int16_t> tone(2 * 441);
  for (int k = 0; k < 441; ++k) {
    tone[2 * k] = int16_t(1000.0 * std::cos(kTwoPi * 1000.0 * k / 44100.0));
    tone[2 * k + 1] = int16_t(-1000.0 * std::sin(kTwoPi * 1000.0 * k / 44100.0));
  }
  for (int i = 0; i < 3; ++i) {
    sound_.snd.pushCapture(tone);
    e->PollSound();
  }
  const double y1 = e->lowPass()->y1;
  QVERIFY(y1 != 0.0);
  e->SetBandwidth(1800, 1100);
  QCOMPARE(e->lowPass()->b0, BiquadLowPass(44100, 1800).b0);
  QCOMPARE(e->lowPass()->y1, y1);

  int sizes[3] = {240, 240, 200};
  e->SetupSound("0", "0", "96000", false, false, sizes, 50, 5000);
  e->StopSound();
  const BiquadLowPass ref96(96000, 1800);  // the set-up redesigns at the new rate
  QCOMPARE(e->lowPass()->b0, ref96.b0);
  QCOMPARE(e->lowPass()->y1, 0.0);
  QCOMPARE(e->lowPass()->x1, 0.0);
}

void TstFilterDesign::fmResponse_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::newRow("1570 Hz") << 1570.0 << 0.27 << 0.33;
  QTest::newRow("1000 Hz") << 1000.0 << 0.45 << 0.53;
  QTest::newRow("2000 Hz") << 2000.0 << 0.21 << 0.27;
  QTest::newRow("340 Hz") << 340.0 << 0.62 << 0.74;
  QTest::newRow("2800 Hz") << 2800.0 << 0.07 << 0.11;
  QTest::newRow("100 Hz") << 100.0 << 0.0 << 0.01;
  QTest::newRow("3500 Hz") << 3500.0 << 0.0 << 0.01;
}

// N = 340 at 44100 Hz: K = 9; the magnitude response follows 0.3 x 1570 / f
// inside 340 to 2800 Hz.
void TstFilterDesign::fmResponse() {
  QFETCH(double, freq);
  QFETCH(double, low);
  QFETCH(double, high);
  int sizes[3] = {240, 240, 340};
  EnginePtr e = NewEngine();
  UseSizes(*e, sizes);
  e->SetDemodMode(5);
  e->SetBandwidth(10000, 0);
  QCOMPARE(e->fmTapCount(), 341);
  std::complex<double> h = 0.0;
  for (int m = 0; m < e->fmTapCount(); ++m)
    h += e->fmTaps()[m] * std::polar(1.0, -kTwoPi * freq * m / 44100.0);
  const double mag = std::abs(h);
  QVERIFY2(mag >= low && mag <= high, qPrintable(QString("response %1").arg(mag)));
}

void TstFilterDesign::fmFilterRebuiltOnlyInFm() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->fmTapCount(), 0);
  e->SetDemodMode(5);
  e->SetBandwidth(10000, 0);
  const std::vector<double> first(e->fmTaps(), e->fmTaps() + e->fmTapCount());
  // Run FM so the FM ring position moves on.
  std::vector<std::complex<double>> in = Tone(500.0, 44100.0, 77, 1.0e6);
  std::vector<double> out(77);
  e->ProcessBlock(in.data(), out.data(), 77);
  QCOMPARE(e->fmRingPosition(), 77);
  e->SetDemodMode(2);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->fmRingPosition(), 77);  // left in place while not in FM
  e->SetDemodMode(5);
  e->SetBandwidth(10000, 0);
  QCOMPARE(e->fmRingPosition(), 0);
  QCOMPARE(std::vector<double>(e->fmTaps(), e->fmTaps() + e->fmTapCount()), first);
}

QTEST_GUILESS_MAIN(TstFilterDesign)
#include "tst_filterdesign.moc"
