#include <QtTest>

#include <climits>
#include <cmath>
#include <complex>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;
using Complex = std::complex<double>;

namespace {
// Output gain at the default volume with the +10 dB flag off.
double DefaultGain(const TqSdrCore& e) { return e.afGain() * 300.0; }

// Puts the sideband swap in place through a sound set-up on the memory
// backend, then leaves the engine idle with its devices closed.
void SetSidebandSwap(TqSdrCore& e, bool swap) {
  static int sizes[3] = {240, 240, 200};
  e.SetupSound("0", "0", "44100", false, swap, sizes, 50, 5000);
  e.StopSound();
}
}  // namespace

class TstBlockProcessing : public QObject {
  Q_OBJECT
 private slots:
  void sidebandSelection_data();
  void sidebandSelection();
  void tuningMixer();
  void amDemodulatesEnvelope();
  void fmDiscriminator();
  void fmWithoutDesignIsUnfiltered();
  void silentModeAbove6();
  void limiterGainPath();
  void agcGainPath();
  void thresholdEqualityKeepsGain();
  void smeterSchedule();
  void smeterValue_data();
  void smeterValue();

 private:
  MemorySound sound_;
};

void TstBlockProcessing::sidebandSelection_data() {
  QTest::addColumn<double>("tone");
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("swap");
  QTest::addColumn<bool>("passes");
  QTest::newRow("-1400 USB") << -1400.0 << 3 << false << true;
  QTest::newRow("-1400 LSB") << -1400.0 << 2 << false << false;
  QTest::newRow("+1400 LSB") << 1400.0 << 2 << false << true;
  QTest::newRow("+1400 USB") << 1400.0 << 3 << false << false;
  QTest::newRow("-1400 LSB swapped") << -1400.0 << 2 << true << true;
  QTest::newRow("-1400 USB swapped") << -1400.0 << 3 << true << false;
  QTest::newRow("+1400 USB swapped") << 1400.0 << 3 << true << true;
  QTest::newRow("-1400 IMD") << -1400.0 << 6 << false << true;
  QTest::newRow("-1400 CW upper") << -1400.0 << 1 << false << true;
  QTest::newRow("+1400 CW lower") << 1400.0 << 0 << false << true;
}

// Default taps (2400 Hz wide at 1400 Hz): a unit tone on the selected side
// comes out with an rms of about sqrt 2, the opposite side below 0.01.
void TstBlockProcessing::sidebandSelection() {
  QFETCH(double, tone);
  QFETCH(int, mode);
  QFETCH(bool, swap);
  QFETCH(bool, passes);
  EnginePtr e = NewEngine();
  if (swap) SetSidebandSwap(*e, true);
  e->SetDemodMode(mode);
  e->SetBandwidth(2400, 1400);
  const int n = 4000;
  std::vector<Complex> in = Tone(tone, 44100.0, n);
  std::vector<double> out(n);
  QCOMPARE(e->ProcessBlock(in.data(), out.data(), n), n);
  const int skip = 500;  // past the filter's start-up
  const double rms = Rms(out.data() + skip, n - skip) / DefaultGain(*e);
  if (passes)
    QVERIFY2(std::fabs(rms - std::sqrt(2.0)) < 0.03, qPrintable(QString::number(rms)));
  else
    QVERIFY2(rms < 0.01, qPrintable(QString::number(rms)));
}

// Before set_tune the mixer is skipped; set_tune(0) runs it without change;
// set_tune(f) brings the baseband frequency -f to 0 Hz.
void TstBlockProcessing::tuningMixer() {
  EnginePtr e = NewEngine();
  QCOMPARE(e->tuningStep(), Complex(0.0, 0.0));
  e->SetDemodMode(3);  // no FIR taps yet: the demodulator sees the mixer's output
  std::vector<Complex> in = Tone(-3000.0, 44100.0, 2000);
  std::vector<Complex> block = in;
  std::vector<double> out(2000);
  e->ProcessBlock(block.data(), out.data(), 2000);
  for (int k = 0; k < 2000; ++k) QCOMPARE(block[k], in[k]);
  QCOMPARE(e->tuningOscillator(), Complex(1.0, 0.0));

  e->set_tune(0);
  QCOMPARE(e->tuningStep(), Complex(1.0, 0.0));
  block = in;
  e->ProcessBlock(block.data(), out.data(), 2000);
  for (int k = 0; k < 2000; ++k) QVERIFY(std::abs(block[k] - in[k]) < 1e-12);

  e->set_tune(3000);
  block = in;
  e->ProcessBlock(block.data(), out.data(), 2000);
  // Tone at -3000 Hz times e^(+j 2 pi 3000 k / fs): a constant phasor.
  for (int k = 1; k < 2000; ++k) QVERIFY(std::abs(block[k] - block[0]) < 1e-9);
  QVERIFY(std::fabs(std::abs(block[0]) - 1.0) < 1e-12);
  // The oscillator keeps its phase between blocks.
  block = in;
  const Complex before = e->tuningOscillator();
  e->ProcessBlock(block.data(), out.data(), 1);
  QVERIFY(std::abs(block[0] - in[0] * before) < 1e-12);
}

void TstBlockProcessing::amDemodulatesEnvelope() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(4);
  e->SetBandwidth(6000, 0);
  const int n = 6000;
  // Carrier at 0 Hz with 50 % modulation at 500 Hz.
  std::vector<Complex> in(n);
  for (int k = 0; k < n; ++k) in[k] = 1.0e6 * (1.0 + 0.5 * std::cos(kTwoPi * 500.0 * k / 44100.0));
  std::vector<double> out(n);
  e->ProcessBlock(in.data(), out.data(), n);
  const double g = DefaultGain(*e);
  const int skip = 1000;
  std::vector<double> audio(out.begin() + skip, out.end());
  for (double& v : audio) v /= g;
  // The band-pass has a gain of 2 in its passband.
  const double carrier = Amplitude(audio.data(), int(audio.size()), 0.0, 44100.0) / 2.0;
  const double tone = Amplitude(audio.data(), int(audio.size()), 500.0, 44100.0);
  QVERIFY2(std::fabs(carrier - 2.0e6) < 4.0e4, qPrintable(QString::number(carrier)));
  QVERIFY2(std::fabs(tone - 1.0e6) < 4.0e4, qPrintable(QString::number(tone)));
}

// FM: the discriminator gives fs x the phase step per sample; the first
// samples use the initial history (10, 0), (10, 0); d = 0 gives 0.
void TstBlockProcessing::fmDiscriminator() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(5);
  const double g = DefaultGain(*e);
  std::vector<Complex> in(4, Complex(0.0, 0.0));
  in[0] = Complex(0.0, 5.0);
  std::vector<double> out(4, 1.0);
  e->ProcessBlock(in.data(), out.data(), 4);                     // no taps yet: unfiltered
  QCOMPARE(out[0] / g, 44100.0 * (10.0 * 5.0) / 100.0);          // history (10, 0), (10, 0)
  QCOMPARE(out[1] / g, 44100.0 * (-5.0 * (0.0 - 10.0)) / 25.0);  // I2 = 10 still
  QCOMPARE(out[2], 0.0);                                         // previous sample 0: d = 0
  QCOMPARE(out[3], 0.0);

  // A steady tone of w rad per sample reads fs x 2 sin w (the difference
  // spans two samples).
  EnginePtr f = NewEngine();
  f->SetDemodMode(5);
  const int n = 400;
  std::vector<Complex> tone = Tone(1000.0, 44100.0, n, 1.0e6);
  std::vector<double> o(n);
  f->ProcessBlock(tone.data(), o.data(), n);
  const double want = 44100.0 * 2.0 * std::sin(kTwoPi * 1000.0 / 44100.0);
  for (int k = 2; k < n; ++k) QVERIFY(std::fabs(o[k] / g - want) < 1e-6 * want);
}

// Before the first FM design the discriminator output goes to the gain stage
// unfiltered; after it the FM filter and its factor 2000 apply.
void TstBlockProcessing::fmWithoutDesignIsUnfiltered() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(5);
  QCOMPARE(e->fmTapCount(), 0);
  e->SetBandwidth(10000, 0);
  QVERIFY(e->fmTapCount() > 0);
  QCOMPARE(e->fmTapCount(), 201);  // AM-FM order 200
  // Mode change to SSB keeps the FM taps; back in FM the next design rebuilds.
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->fmTapCount(), 201);
  e->SetDemodMode(5);
  e->SetBandwidth(10000, 0);
  QCOMPARE(e->fmRingPosition(), 0);
}

void TstBlockProcessing::silentModeAbove6() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(7);
  e->SetBandwidth(2400, 1400);
  QCOMPARE(e->tapCount(), 241);  // the FIR still runs on 240
  std::vector<Complex> in = Tone(-1400.0, 44100.0, 1000, 1.0e6);
  std::vector<double> out(1000, 5.0);
  e->ProcessBlock(in.data(), out.data(), 1000);
  for (double v : out) QCOMPARE(v, 0.0);
}

// Limiter (AGC off): a sample whose |t| exceeds 2,147,483,646 drops the gain
// at once to bring it to the threshold; quiet samples raise it by 0.0001
// until it reaches 0.999.
void TstBlockProcessing::limiterGainPath() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  e->SetAudioVol(100);  // AF gain 1, o = 300
  const double o = 300.0;
  std::vector<Complex> in(3);
  // No taps: output = I - Q.
  in[0] = Complex(4.0 * 2147483646.0 / o, 0.0);  // |t| = 4 x threshold
  in[1] = Complex(1.0, 0.0);
  in[2] = Complex(1.0, 0.0);
  std::vector<double> out(3);
  e->ProcessBlock(in.data(), out.data(), 3);
  QVERIFY(std::fabs(out[0] - 2147483646.0) < 1.0);
  QVERIFY(std::fabs(out[1] - 300.0 * (0.25 + 0.0001)) < 1e-9);
  QVERIFY(std::fabs(out[2] - 300.0 * (0.25 + 0.0002)) < 1e-9);
  QVERIFY(std::fabs(e->gainState() - 0.2502) < 1e-12);

  // The rise stops at 0.999 (at most one step above).
  std::vector<Complex> quiet(10000, Complex(1.0, 0.0));
  std::vector<double> q(10000);
  e->ProcessBlock(quiet.data(), q.data(), 10000);
  QVERIFY(e->gainState() >= 0.999 && e->gainState() < 0.999 + 0.0001);
}

// AGC on: threshold 1,073,741,823, output t x 2C, release per sample
// release / (0.05 fs).
void TstBlockProcessing::agcGainPath() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  e->SetAudioVol(100);
  e->set_agc(1, 0.1, false);
  std::vector<Complex> in(3);
  in[0] = Complex(2.0 * 1073741823.0 / 300.0, 0.0);  // |t| twice the threshold
  in[1] = Complex(1.0, 0.0);
  in[2] = Complex(1.0, 0.0);
  std::vector<double> out(3);
  e->ProcessBlock(in.data(), out.data(), 3);
  const double step = 0.1 / (0.05 * 44100.0);
  QVERIFY(std::fabs(out[0] - 2.0 * 1073741823.0) < 1.0);  // t x 2 x 0.5
  QVERIFY(std::fabs(out[1] - 300.0 * 2.0 * (0.5 + step)) < 1e-9);
  QVERIFY(std::fabs(out[2] - 300.0 * 2.0 * (0.5 + 2 * step)) < 1e-9);

  // Switching AGC off keeps the current gain (one state for both).
  const double c = e->gainState();
  e->set_agc(0, 0.1, false);
  std::vector<Complex> one(1, Complex(1.0, 0.0));
  std::vector<double> o1(1);
  e->ProcessBlock(one.data(), o1.data(), 1);
  QVERIFY(std::fabs(e->gainState() - (c + 0.0001)) < 1e-12);

  // With +10 dB the output gain is AF gain x 1000.
  e->set_agc(1, 0.1, true);
  const double before = e->gainState();
  e->ProcessBlock(one.data(), o1.data(), 1);
  QVERIFY(std::fabs(o1[0] - 1000.0 * 2.0 * (before + step)) < 1e-9);
}

void TstBlockProcessing::thresholdEqualityKeepsGain() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  e->SetAudioVol(100);
  std::vector<Complex> in(1, Complex(2147483646.0 / 300.0, 0.0));
  std::vector<double> out(1);
  e->ProcessBlock(in.data(), out.data(), 1);
  QCOMPARE(e->gainState(), 1.0);  // not strictly above: no attack, no rise (C >= 0.999)
  e->set_agc(1, 0.1, false);
  in[0] = Complex(1073741823.0 / 300.0, 0.0);
  e->ProcessBlock(in.data(), out.data(), 1);
  QCOMPARE(e->gainState(), 1.0);
}

// One block in six is measured, the sixth after start-up first; a silent
// measured block reads -2,147,483,618.
void TstBlockProcessing::smeterSchedule() {
  EnginePtr e = NewEngine();
  e->SetDemodMode(3);
  QList<int> readings;
  QList<int> atBlock;
  int block = 0;
  connect(e.get(), &TqSdrCore::Sed_SMeter, this, [&](int v) {
    readings << v;
    atBlock << block;
  });
  std::vector<Complex> in(100);
  std::vector<double> out(100);
  for (block = 1; block <= 13; ++block) {
    std::fill(in.begin(), in.end(), Complex(0.0, 0.0));
    e->ProcessBlock(in.data(), out.data(), 100);
  }
  QCOMPARE(atBlock, (QList<int>{6, 12}));
  QCOMPARE(readings.value(0), -2147483618);

  // rms of the demodulated audio before the gain, scaled by 2^-16:
  // I - Q = 65536 x 1000 gives rms 1000, reading 99.
  for (int b = 0; b < 5; ++b) {
    std::fill(in.begin(), in.end(), Complex(65536.0 * 1000.0, 0.0));
    e->ProcessBlock(in.data(), out.data(), 100);
  }
  QCOMPARE(readings.size(), 3);
  QCOMPARE(readings.value(2), 99);
}

void TstBlockProcessing::smeterValue_data() {
  QTest::addColumn<double>("rms");
  QTest::addColumn<int>("reading");
  QTest::newRow("silence") << 0.0 << -2147483618;
  QTest::newRow("rms 1") << 1.0 << 30;
  QTest::newRow("rms 1000") << 1000.0 << 99;
  QTest::newRow("rms 0.5 truncates toward zero") << 0.5 << 24;  // 10 ln 0.5 = -6.93
  QTest::newRow("tiny") << 1e-100 << 30 - 2302;
}

void TstBlockProcessing::smeterValue() {
  QFETCH(double, rms);
  QFETCH(int, reading);
  const int n = 64;
  QCOMPARE(TqSdrCore::SMeterValue(rms * rms * n, n), reading);
}

QTEST_GUILESS_MAIN(TstBlockProcessing)
#include "tst_blockprocessing.moc"
