// Passband sketch: the trapezoid's side, narrowing and shift, the halving for
// the narrowest preset, and the caption.

#include <QtTest>

#include "TqGraphBandwidth.h"

class TstGraphBandwidth : public QObject {
  Q_OBJECT

 private slots:
  // x of outline points 1..4 (point 0 is (5, 30), point 5 (108, 30)).
  void outline_data() {
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<int>("centre");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<int>("marker");
    QTest::addColumn<QList<double>>("x");
    QTest::addColumn<QString>("caption");
    // The centre lies 200 Hz above half the bandwidth. At 42 Hz per pixel that moves the unshifted
    // 13, 23, 49, 59 right by 4.76.
    QTest::newRow("USB 2400") << 2400 << 1400 << 3 << 2400 << false << 13
                              << QList<double>{17.76, 27.76, 53.76, 63.76} << "NORMAL";
    // The mirror image: the unshifted shape ends at the marker, 54 to 100, and the same 200 Hz
    // moves it left.
    QTest::newRow("LSB 2400") << 2400 << 1400 << 2 << 2400 << false << 100
                              << QList<double>{49.24, 59.24, 85.24, 95.24} << "NORMAL";
    QTest::newRow("LSB swapped draws upper side")
        << 2400 << 1400 << 2 << 2400 << true << 13 << QList<double>{17.76, 27.76, 53.76, 63.76}
        << "SWAPPED";
    QTest::newRow("USB swapped draws lower side")
        << 2400 << 1400 << 3 << 2400 << true << 100 << QList<double>{49.24, 59.24, 85.24, 95.24}
        << "SWAPPED";
    // The lower edge is still at 200 Hz, so the left side stays put. The missing 600 Hz takes 7.14
    // pixels off the right side alone.
    QTest::newRow("USB narrowed to 1800") << 1800 << 1100 << 3 << 2400 << false << 13
                                          << QList<double>{17.76, 27.76, 46.62, 56.62} << "NORMAL";
    QTest::newRow("AM 6000, no shift")
        << 6000 << 0 << 4 << 6000 << false << 56 << QList<double>{33, 43, 69, 79} << "NORMAL";
    QTest::newRow("AM 2400, shift +200 moves left")
        << 2400 << 200 << 4 << 2400 << false << 56
        << QList<double>{33 - 4.76, 43 - 4.76, 69 - 4.76, 79 - 4.76} << "NORMAL";
    // Centred on the marker, the shape gives up the same 7.14 pixels in equal parts, 3.57 on each
    // side. Swapping changes the caption but not the side.
    QTest::newRow("FM narrowed, swapped") << 1800 << 0 << 5 << 2400 << true << 56
                                          << QList<double>{36.57, 46.57, 65.43, 75.43} << "SWAPPED";
    // The centre is 200 Hz above half the bandwidth. The full shift would be 50 pixels; half of it
    // moves 13 to 38.
    QTest::newRow("250 Hz preset halves the shift")
        << 250 << 325 << 3 << 250 << false << 13 << QList<double>{38, 48, 74, 84} << "NORMAL";
    // Here 400 Hz move the shape by the full 50 pixels. Point 4 lands at 109, past the end of the
    // baseline at 108, and is not held back.
    QTest::newRow("CW upper 500, full shift")
        << 500 << 650 << 1 << 500 << false << 13 << QList<double>{63, 73, 99, 109} << "NORMAL";
  }

  void outline() {
    QFETCH(int, bandwidth);
    QFETCH(int, centre);
    QFETCH(int, mode);
    QFETCH(int, preset);
    QFETCH(bool, swap);
    QFETCH(int, marker);
    QFETCH(QList<double>, x);
    QFETCH(QString, caption);

    TqGraphBandwidth g(nullptr);
    QCOMPARE(g.size(), QSize(113, 35));
    g.SetPassband(bandwidth, centre, mode, preset, swap);
    QCOMPARE(g.MarkerX(), marker);
    QCOMPARE(g.Caption(), caption);
    const auto pts = g.Outline();
    // The ends of the baseline stay fixed whatever the passband is.
    QCOMPARE(pts[0], QPointF(5, 30));
    QCOMPARE(pts[5], QPointF(108, 30));
    const double ys[4] = {30, 10, 10, 30};
    for (int i = 0; i < 4; ++i) {
      // The expected values are rounded to two decimals, hence the tolerance; the heights are
      // whole numbers and compared exactly.
      QVERIFY2(
          qAbs(pts[i + 1].x() - x[i]) < 0.01,
          qPrintable(
              QString("point %1 at %2, expected %3").arg(i + 1).arg(pts[i + 1].x()).arg(x[i])));
      QCOMPARE(pts[i + 1].y(), ys[i]);
    }
  }

  // A mode outside 0..6 keeps the shape last computed.
  void unknownModeKeepsShape() {
    TqGraphBandwidth g(nullptr);
    g.SetPassband(2400, 1400, 3, 2400, false);
    const auto before = g.Outline();
    // Bandwidth, centre and preset change along with the mode, so a shape computed afresh from
    // them would differ from the earlier one.
    g.SetPassband(1000, 900, 8, 3000, false);
    QCOMPARE(g.MarkerX(), 13);
    QCOMPARE(g.Outline(), before);
  }

  void paintsShape() {
    TqGraphBandwidth g(nullptr);
    g.SetPassband(2400, 1200, 3, 2400, false);  // no shift: trapezoid 13..59
    const QImage img = g.grab().toImage();
    const QColor green(0, 255, 0), red(255, 0, 0), ground(60, 60, 60), border(100, 100, 100);
    QCOMPARE(QColor(img.pixel(13, 20)), red);  // carrier line
    QCOMPARE(QColor(img.pixel(13, 5)), red);
    QCOMPARE(QColor(img.pixel(40, 10)), green);  // top of the trapezoid
    QCOMPARE(QColor(img.pixel(80, 30)), green);  // baseline
    // The trapezoid is an outline: between its top at 10 and the baseline at 30 the ground shows
    // through.
    QCOMPARE(QColor(img.pixel(40, 20)), ground);
    QCOMPARE(QColor(img.pixel(0, 20)), border);
    QCOMPARE(QColor(img.pixel(112, 34)), border);
    // Caption in light grey in the top band.
    bool caption = false;
    // Glyph shapes depend on the font, so any one pixel with equal red and green above 120 will
    // do. Ground (60) and border (100) are too dark, and the green and red lines have unequal
    // parts.
    for (int y = 0; y < 10 && !caption; ++y)
      for (int x = 37; x < 80 && !caption; ++x)
        caption = qRed(img.pixel(x, y)) > 120 && qRed(img.pixel(x, y)) == qGreen(img.pixel(x, y));
    QVERIFY(caption);
  }
};

QTEST_MAIN(TstGraphBandwidth)
#include "tst_graphbandwidth.moc"
