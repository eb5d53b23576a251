// The window on screen after many small repaints (S-meter readings,
// spectrum frames, readouts over the window's background) shows exactly what a fresh
// paint of the whole window shows: no widget leaves a stale picture behind
// and nothing beneath a widget shows through it.
//
// With SDR_SCREENSHOT=<file.png> set, the screen's picture is saved.

#include <QScreen>
#include <QtTest>

#include <cmath>

#include "MainWinSdrProbe.h"
#include "TqSMeter_H.h"

class tst_MainWinRepaint : public QObject {
  Q_OBJECT

 private slots:
  void screenMatchesFreshPaint();
};

namespace {

// A noisy spectrum frame with a peak that wanders from frame to frame, so
// that the trace changes everywhere between two frames.
double* Frame(int k) {
  double* f = new double[990];
  quint32 seed = 977u * quint32(k + 1);
  for (int i = 0; i < 990; ++i) {
    seed = seed * 1664525u + 1013904223u;
    f[i] = -95.0 + int(seed >> 28) - 8 + 60.0 * std::exp(-std::pow((i - 300 - 37 * k) / 4.0, 2));
  }
  return f;
}

}  // namespace

void tst_MainWinRepaint::screenMatchesFreshPaint() {
  MainWinFixture fx;
  MainWinSdr* w = fx.open();
  MainWinSdrProbe p = fx.probe();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));
  TqSMeter_H* meter = w->findChild<TqSMeter_H*>();
  QVERIFY(meter);

  // Readings that rise and fall, so the bar grows and shrinks and the peak
  // marker holds, then creeps back; a frame every sixth reading. Each step
  // is painted on its own.
  for (int i = 0; i < 90; ++i) {
    meter->setValue(i < 30 ? 2 * i : (i < 45 ? 10 : 70 - i));
    if (i % 6 == 0) p.display()->SetValue(990, Frame(i / 6));
    if (i % 10 == 5) p.tune_vfo(1234 * i);  // new texts on the digits and the kHz label
    QTest::qWait(5);
  }
  QVERIFY(meter->PeakPosition() < 116);  // the marker crept back from its peak
  QTest::qWait(20);

  const QImage screen =
      w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
  const QImage fresh = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(screen.size(), fresh.size());
  int differing = 0;
  QRect where;
  for (int y = 0; y < fresh.height(); ++y) {
    for (int x = 0; x < fresh.width(); ++x) {
      if (screen.pixel(x, y) != fresh.pixel(x, y)) {
        ++differing;
        where |= QRect(x, y, 1, 1);
      }
    }
  }
  QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ within %2,%3 %4x%5")
                                          .arg(differing)
                                          .arg(where.x())
                                          .arg(where.y())
                                          .arg(where.width())
                                          .arg(where.height())));

  const QByteArray shot = qgetenv("SDR_SCREENSHOT");
  if (!shot.isEmpty()) QVERIFY(screen.save(QString::fromLocal8Bit(shot)));
}

QTEST_MAIN(tst_MainWinRepaint)
#include "tst_mainwin_repaint.moc"
