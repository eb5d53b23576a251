// The spectrum trace drawn in strips (TqGraphDisplay::DrawTrace) gives the
// very pixels of one QPainter::drawPolygon of the whole trace: for quiet and
// busy spectra, peaks, values far off the display, with and without the dB
// scale's stretch, on both picture formats a window can have.

#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>

#include "TqGraphDisplay.h"

namespace {

using FrameFn = std::function<double(int, quint32&)>;

// Runs one frame of 990 values through a display and returns its trace. The seed starts at 4242 on
// each call, so a given value function yields the same polygon each time. The polygon is returned
// by value and stays usable after the local display is gone.
QPolygon TraceOf(const FrameFn& value) {
  TqGraphDisplay d(0, 0, nullptr);
  double* frame = new double[990];
  quint32 seed = 4242;
  for (int i = 0; i < 990; ++i) frame[i] = value(i, seed);
  d.SetValue(990, frame);
  return d.Trace();
}

// Steps a linear congruential generator, where the unsigned product wraps modulo 2^32, and uses
// its upper 16 bits because the low bits repeat with short periods. The result lies from -spread/2
// up to just below +spread/2: a spread of 12 around -110 gives -116 to nearly -104.
double Noise(quint32& seed, double spread) {
  seed = seed * 1664525u + 1013904223u;
  return spread * ((seed >> 16) / 65536.0 - 0.5);
}

QImage Draw(const QPolygon& trace, bool stretched, QImage::Format format, bool strips) {
  QImage img(990, 145, format);
  img.fill(QColor(250, 250, 250));
  QPainter p(&img);
  p.setPen(QPen(Qt::black, 0));
  // With alpha 90 the fill is translucent, so a pixel painted twice where two strips meet would
  // come out darker and fail the comparison.
  p.setBrush(QColor(0, 0, 225, 90));
  if (stretched) {
    // Scaling comes first, so the shift counts in scaled units: y maps to 2 * (y - 50), which puts
    // row 50 at the top edge.
    p.scale(1, 2);
    p.translate(0, -50);
  }
  if (strips)
    TqGraphDisplay::DrawTrace(p, trace);
  else
    p.drawPolygon(trace, Qt::OddEvenFill);
  return img;
}

}  // namespace

class TstGraphDisplayTrace : public QObject {
  Q_OBJECT

 private slots:
  void stripsMatchOnePolygon_data() {
    QTest::addColumn<FrameFn>("value");
    QTest::newRow("quiet floor") << FrameFn([](int, quint32& s) { return -110 + Noise(s, 12); });
    QTest::newRow("busy with peaks") << FrameFn([](int i, quint32& s) {
      return -100 + Noise(s, 30) + (i % 97 < 3 ? 70 : 0) +
             80 * std::exp(-std::pow((i - 500) / 6.0, 2));
    });
    QTest::newRow("flat") << FrameFn([](int, quint32&) { return -60.0; });
    QTest::newRow("full-height steps")
        << FrameFn([](int i, quint32&) { return i % 2 ? 0.0 : -144.0; });
    QTest::newRow("below the bottom") << FrameFn(
        [](int i, quint32& s) { return (i / 40) % 2 ? -200 + Noise(s, 20) : -120 + Noise(s, 20); });
    // Values of 1e300 lie far outside the int range of polygon coordinates; high and low ones
    // alternate 25 elements apart.
    QTest::newRow("far off both edges") << FrameFn([](int i, quint32& s) {
      return i % 50 == 0 ? 1e300 : (i % 50 == 25 ? -1e300 : -90 + Noise(s, 10));
    });
    // NaN compares false with any number, so range tests treat it differently from a huge value.
    QTest::newRow("broken values") << FrameFn(
        [](int i, quint32& s) { return i % 33 == 0 ? std::nan("") : -95 + Noise(s, 10); });
  }

  void stripsMatchOnePolygon() {
    QFETCH(FrameFn, value);
    const QPolygon trace = TraceOf(value);
    QCOMPARE(trace.size(), 992);
    for (bool stretched : {false, true}) {
      for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
        const QImage whole = Draw(trace, stretched, format, false);
        const QImage strips = Draw(trace, stretched, format, true);
        QVERIFY2(
            whole == strips,
            qPrintable(QStringLiteral("stretched %1, format %2").arg(stretched).arg(int(format))));
      }
    }
  }

  // Anything that is not a display trace is drawn as it is.
  void otherPolygonsDrawnWhole() {
    const QPolygon triangle({QPoint(10, 10), QPoint(300, 140), QPoint(10, 140)});
    // Has the point count of a real trace but no columns, so size alone must not decide how it is
    // drawn.
    QPolygon unbuilt(992);
    unbuilt.fill(QPoint(0, 0));
    for (const QPolygon& poly : {triangle, unbuilt}) {
      QCOMPARE(Draw(poly, false, QImage::Format_RGB32, true),
               Draw(poly, false, QImage::Format_RGB32, false));
    }
  }
};

QTEST_MAIN(TstGraphDisplayTrace)
#include "tst_graphdisplay_trace.moc"
