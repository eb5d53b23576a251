/*
 * Checks the BiquadLowPass filter by feeding it samples one at a time through Process and reading
 * its public coefficient and state fields. The tests cover the coefficients, the level at several
 * frequencies, output limiting and decay into silence. Each test builds its own filter because
 * Process carries state from one sample to the next. Qt Test runs response and burstDiesAway once
 * per row of their _data slots.
 */
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <vector>

#include "BiquadLowPass.h"
#include "engine_test_util.h"

using namespace enginetest;

class TstBiquad : public QObject {
  Q_OBJECT
 private slots:
  void coefficients();
  void response_data();
  void response();
  void clampKeepsUnlimitedState();
  void burstDiesAway_data();
  void burstDiesAway();
};

void TstBiquad::coefficients() {
  BiquadLowPass f(44100, 2400);
  // These values give unity gain at 0 Hz: the b terms sum to 4 x 0.0320869 = 0.1283476, and so
  // does 1 + a1 + a2 = 1 - 1.3968519 + 0.5251995.
  QVERIFY(std::fabs(f.b0 - 0.0320869) < 1e-7);
  QVERIFY(std::fabs(f.b1 - 0.0641738) < 1e-7);
  QCOMPARE(f.b2, f.b0);
  QVERIFY(std::fabs(f.a1 - -1.3968519) < 1e-7);
  QVERIFY(std::fabs(f.a2 - 0.5251995) < 1e-7);
  QCOMPARE(f.x1, 0.0);
  QCOMPARE(f.y2, 0.0);
}

void TstBiquad::response_data() {
  QTest::addColumn<double>("freq");
  QTest::addColumn<double>("db");
  QTest::newRow("dc") << 0.0 << 0.0;
  QTest::newRow("2400 Hz") << 2400.0 << -2.4;
  QTest::newRow("2900 Hz cut-off") << 2900.0 << -3.8;
  QTest::newRow("8000 Hz") << 8000.0 << -19.7;
}

// A sine through the filter for 44100 at 2400 Hz bandwidth comes out at the
// expected level once the filter has settled.
void TstBiquad::response() {
  QFETCH(double, freq);
  QFETCH(double, db);
  const double fs = 44100.0;
  BiquadLowPass f(44100, 2400);
  const int n = 44100;
  std::vector<double> y(n);
  for (int k = 0; k < n; ++k) y[k] = f.Process(1.0e6 * std::cos(kTwoPi * freq * k / fs));
  // Measuring only the second half leaves out the start-up transient. Its 22050 samples last half
  // a second and hold whole cycles of each test tone, for example 1200 at 2400 Hz.
  const int from = n / 2;
  double amp;
  if (freq == 0.0)
    amp = y[n - 1];
  else
    amp = Amplitude(y.data() + from, n - from, freq, fs);
  // Level relative to the input amplitude: -2.4 dB means about 0.76e6 out of 1.0e6. The 0.06 dB
  // tolerance leaves room for table values rounded to one decimal.
  const double got = 20.0 * std::log10(amp / 1.0e6);
  QVERIFY2(std::fabs(got - db) < 0.06, qPrintable(QString("got %1 dB").arg(got)));
}

void TstBiquad::clampKeepsUnlimitedState() {
  BiquadLowPass f(44100, 2400);
  double last = 0.0;
  for (int k = 0; k < 50; ++k) {
    last = f.Process(1.0e10);
    QVERIFY(std::fabs(last) <= 2147483646.0);
  }
  QCOMPARE(last, 2147483646.0);
  QVERIFY(f.y1 > 2147483646.0);  // the state keeps the unlimited value
  // A fresh filter, so that the large positive state left in f can't affect the negative limit.
  BiquadLowPass g(44100, 2400);
  for (int k = 0; k < 50; ++k) last = g.Process(-1.0e10);
  QCOMPARE(last, -2147483646.0);
}

void TstBiquad::burstDiesAway_data() {
  QTest::addColumn<int>("rate");
  QTest::addColumn<int>("bandwidth");
  QTest::addColumn<bool>("passesUnchanged");
  QTest::newRow("44100, 2400") << 44100 << 2400 << false;
  QTest::newRow("11025, 3000: cut-off just below 0.4 fs") << 11025 << 3000 << false;
  QTest::newRow("192000, 25000") << 192000 << 25000 << false;
  QTest::newRow("22050, 10000: cut-off near Nyquist") << 22050 << 10000 << true;
  QTest::newRow("48000, 25000: just above Nyquist") << 48000 << 25000 << true;
  QTest::newRow("11025, 10000: far above Nyquist") << 11025 << 10000 << true;
  QTest::newRow("11025, 25000") << 11025 << 25000 << true;
}

// A full-scale burst is silent again (below one 16-bit step) within 50 ms
// whatever the rate and bandwidth; where the cut-off leaves nothing to
// remove, the audio passes unchanged.
void TstBiquad::burstDiesAway() {
  QFETCH(int, rate);
  QFETCH(int, bandwidth);
  QFETCH(bool, passesUnchanged);
  BiquadLowPass f(rate, bandwidth);
  bool unchanged = true;
  unsigned seed = 1;
  for (int k = 0; k < rate / 10; ++k) {  // full-scale noise
    seed = seed * 1664525u + 1013904223u;
    // The top 24 bits of seed scale to -1 up to just under 1, so x stays within 2.0e9, inside the
    // 2147483646 output limit.
    const double x = ((seed >> 8) / 8388608.0 - 1.0) * 2.0e9;
    unchanged = unchanged && f.Process(x) == x;
  }
  double peak = 0.0;
  for (int k = 0; k < rate; ++k) {
    const double y = f.Process(0.0);
    // Skips the first 50 ms of silence, 2205 samples at 44100, before tracking the peak.
    if (k >= rate / 20) peak = std::max(peak, std::fabs(y));
  }
  QVERIFY2(peak < 65536.0, qPrintable(QString("still %1 after 50 ms").arg(peak)));
  QCOMPARE(unchanged, passesUnchanged);
}

QTEST_GUILESS_MAIN(TstBiquad)
#include "tst_biquad.moc"
