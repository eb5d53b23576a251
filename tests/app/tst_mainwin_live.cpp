// The assembled receiver running: an I/Q stream on the capture device
// reaches the spectrum display and the S-meter through the engine's queued
// signals, with the tone where the display should draw it.
//
// With SDR_SCREENSHOT=<file.png> set, the window is also saved as a picture
// once the spectrum is live.

#include <QTimer>
#include <QtTest>

#include <cmath>
#include <vector>

#include "MainWinSdrProbe.h"
#include "TqSMeter_H.h"

class tst_MainWinLive : public QObject {
  Q_OBJECT

 private slots:
  void toneShowsOnSpectrumAndMeter();
};

void tst_MainWinLive::toneShowsOnSpectrumAndMeter() {
  MainWinFixture fx;
  MainWinSdr* w = fx.open();
  MainWinSdrProbe p = fx.probe();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));

  // A tone 5 kHz above the centre of the captured band (I left, Q right),
  // fed in real time in 10 ms pieces, with a little noise under it.
  const int rate = 44100;
  const double toneHz = 5000.0;
  long long n = 0;
  quint32 seed = 12345;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    std::vector<int16_t> frames(2 * rate / 100);
    for (size_t i = 0; i < frames.size(); i += 2, ++n) {
      const double ph = 2.0 * M_PI * toneHz * double(n) / rate;
      seed = seed * 1664525u + 1013904223u;
      const double noise = (int(seed >> 20) - 2048) * 0.5;
      frames[i] = int16_t(8000.0 * std::cos(ph) + noise);
      frames[i + 1] = int16_t(8000.0 * std::sin(ph) + noise);
    }
    fx.sound.pushCapture(frames);
  });
  feeder.start(10);

  TqGraphDisplay* display = p.display();
  QTRY_VERIFY_WITH_TIMEOUT(display->FrameSeen(), 5000);
  QTest::qWait(700);  // a few more frames and meter readings
  feeder.stop();

  // Element j of a frame lies (j - 495) * fs / 990 Hz from the centre and is
  // drawn in column 989 - j; the peak of the trace is the highest point.
  const QPolygon trace = display->Trace();
  int peakColumn = -1, peakY = INT_MAX;
  for (int k = 1; k <= 990; ++k) {
    if (trace.at(k).y() < peakY) {
      peakY = trace.at(k).y();
      peakColumn = trace.at(k).x();
    }
  }
  const int element = int(std::lround(495 + toneHz * 990 / rate));
  QVERIFY2(std::abs(peakColumn - (989 - element)) <= 1,
           qPrintable(QStringLiteral("peak at column %1").arg(peakColumn)));
  // A tone well above the noise floor.
  QVERIFY(peakY < trace.at(100).y() - 20);

  TqSMeter_H* meter = w->findChild<TqSMeter_H*>();
  QVERIFY(meter);
  QVERIFY(meter->Level() > 0);

  const QByteArray shot = qgetenv("SDR_SCREENSHOT");
  if (!shot.isEmpty()) QVERIFY(w->grab().save(QString::fromLocal8Bit(shot)));
}

QTEST_MAIN(tst_MainWinLive)
#include "tst_mainwin_live.moc"
