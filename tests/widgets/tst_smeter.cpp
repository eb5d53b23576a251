// S-meter bar: level rise and fall, bar width, peak hold and decay, all
// counted in readings.

#include <QPainter>
#include <QtTest>

#include <cmath>

#include "TqSMeter_H.h"

namespace {

QPixmap Solid(int w, int h, QColor c) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}

// A meter with plain pictures of the real sizes, so the painted bar and
// marker can be told apart from the scale.
struct Meter {
  TqSMeter_H m{
      0, 0, Solid(200, 10, Qt::green), Solid(4, 10, Qt::red), Solid(200, 20, Qt::white), nullptr};
  void feed(int v, int times = 1) {
    for (int i = 0; i < times; ++i) m.setValue(v);
  }
};

}  // namespace

class TstSMeter : public QObject {
  Q_OBJECT

 private slots:
  void peakHoldsThenDecays() {
    Meter s;
    s.feed(40);
    QCOMPARE(s.m.Level(), 40);
    QCOMPARE(s.m.BarWidth(), 80);
    QCOMPARE(s.m.PeakPosition(), 80);
    QCOMPARE(s.m.HoldCounter(), -29);

    // 33 readings of 0: the level falls a unit each, the bar 4 px every
    // second reading, the marker holds.
    for (int i = 1; i <= 33; ++i) {
      s.feed(0);
      QCOMPARE(s.m.Level(), 40 - i);
      QCOMPARE(s.m.BarWidth(), ((40 - i) / 2) * 4);
      QCOMPARE(s.m.PeakPosition(), 80);
    }
    // The 34th moves it 4 px; then every fourth reading another 4 px.
    QList<int> peaks;
    for (int i = 34; i <= 46; ++i) {
      s.feed(0);
      peaks << s.m.PeakPosition();
    }
    QCOMPARE(peaks, (QList<int>{76, 76, 76, 76, 72, 72, 72, 72, 68, 68, 68, 68, 64}));
    QCOMPARE(s.m.Level(), 0);
    QCOMPARE(s.m.BarWidth(), 0);

    // A bar that reaches the marker sets a new peak and a new hold.
    s.feed(33);
    QCOMPARE(s.m.PeakPosition(), 64);
    QCOMPARE(s.m.HoldCounter(), 2);
    s.feed(34);
    QCOMPARE(s.m.PeakPosition(), 68);
    QCOMPARE(s.m.HoldCounter(), -29);
  }

  // After n equal readings from the start.
  void steadyReadings_data() {
    QTest::addColumn<int>("reading");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("bar");
    QTest::addColumn<int>("peak");
    QTest::newRow("40 once") << 40 << 1 << 40 << 80 << 80;
    QTest::newRow("40 twice") << 40 << 2 << 39 << 76 << 80;
    QTest::newRow("40, 34 after the peak") << 40 << 35 << 40 << 80 << 76;
    QTest::newRow("40, 35 after the peak") << 40 << 36 << 39 << 76 << 76;
    QTest::newRow("40, set back") << 40 << 37 << 40 << 80 << 80;
    QTest::newRow("41 twice") << 41 << 2 << 40 << 80 << 80;
    QTest::newRow("41, first dip") << 41 << 35 << 41 << 80 << 76;
    QTest::newRow("41, back up") << 41 << 36 << 40 << 80 << 80;
    QTest::newRow("41, second dip") << 41 << 70 << 40 << 80 << 76;
    QTest::newRow("silence, 4") << 0 << 4 << 0 << 0 << 0;
    QTest::newRow("silence, out of sight") << 0 << 5 << 0 << 0 << -4;
    QTest::newRow("silence, back") << 0 << 6 << 0 << 0 << 0;
    QTest::newRow("negative acts as 0") << -5 << 5 << 0 << 0 << -4;
    QTest::newRow("100 fills the bar") << 100 << 1 << 100 << 200 << 200;
    QTest::newRow("101 fills the bar") << 101 << 1 << 101 << 200 << 200;
    QTest::newRow("102 beyond the bar") << 102 << 1 << 102 << 204 << 204;
  }

  void steadyReadings() {
    QFETCH(int, reading);
    QFETCH(int, times);
    QFETCH(int, level);
    QFETCH(int, bar);
    QFETCH(int, peak);
    Meter s;
    s.feed(reading, times);
    QCOMPARE(s.m.Level(), level);
    QCOMPARE(s.m.BarWidth(), bar);
    QCOMPARE(s.m.PeakPosition(), peak);
  }

  void negativeReadingLowersLikeZero() {
    Meter s;
    s.feed(40);
    s.feed(-5);
    QCOMPARE(s.m.Level(), 39);
  }

  // The bar is uncovered from the left up to its width; the marker sits at
  // its position; a bar beyond the picture shows the whole picture.
  void paintsBarAndMarker() {
    Meter s;
    QCOMPARE(s.m.size(), QSize(200, 20));
    s.feed(60);    // bar 120, marker 120..123
    s.feed(0, 8);  // level 52, bar 104; marker still at 120
    QImage img = s.m.grab().toImage();
    QCOMPARE(QColor(img.pixel(0, 5)), QColor(Qt::green));
    QCOMPARE(QColor(img.pixel(103, 5)), QColor(Qt::green));
    QCOMPARE(QColor(img.pixel(104, 5)), QColor(Qt::white));
    QCOMPARE(QColor(img.pixel(103, 15)), QColor(Qt::white));
    QCOMPARE(QColor(img.pixel(119, 5)), QColor(Qt::white));
    QCOMPARE(QColor(img.pixel(120, 5)), QColor(Qt::red));
    QCOMPARE(QColor(img.pixel(123, 9)), QColor(Qt::red));
    QCOMPARE(QColor(img.pixel(124, 5)), QColor(Qt::white));

    Meter full;
    full.feed(150);
    img = full.m.grab().toImage();
    QCOMPARE(QColor(img.pixel(199, 5)), QColor(Qt::green));
    QCOMPARE(QColor(img.pixel(199, 15)), QColor(Qt::white));
  }

  // The scale picture under the bar: a reading unit is 10 ln(rms), i.e.
  // 20/ln(10)/10 dB, and the bar moves 2 pixels per unit, so a level L dB
  // over S9 sits L * ln(10) pixels right of S9, which stays where the bar
  // stands at reading 56. The dots in the scale's top row must sit exactly
  // there: S1 to S9 six dB apart, +20; +40 lies beyond the 200 pixels.
  void scaleMarksSitWhereTheBarReaches() {
    Meter s;
    s.feed(56);
    const int s9 = s.m.BarWidth();
    QCOMPARE(s9, 112);
    const auto pixel = [s9](double dbOverS9) { return qRound(s9 + dbOverS9 * std::log(10.0)); };
    QList<int> expected;
    for (int unit = 1; unit <= 9; ++unit) expected << pixel((unit - 9) * 6.0);
    expected << pixel(20.0);
    QVERIFY(pixel(40.0) >= 200);

    const QImage scale = QPixmap(QStringLiteral(":pic/back.png")).toImage();
    QCOMPARE(scale.size(), QSize(200, 20));
    const QRgb ground = scale.pixel(199, 19);
    QList<int> dots;
    for (int x = 0; x < scale.width(); ++x)
      if (scale.pixel(x, 10) != ground) dots << x;
    QCOMPARE(dots, expected);

    // Labels under S3, S5, S7, S9 and +20, none where the old scale put them.
    const auto labelled = [&](int x) {
      for (int y = 11; y < 20; ++y)
        for (int dx = -2; dx <= 2; ++dx)
          if (scale.pixel(x + dx, y) != ground) return true;
      return false;
    };
    for (int unit : {3, 5, 7, 9})
      QVERIFY2(labelled(pixel((unit - 9) * 6.0)), qPrintable(QString::number(unit)));
    QVERIFY(labelled(pixel(20.0)));
    QVERIFY(!labelled(176));
    QVERIFY(!labelled(144));
  }
};

QTEST_MAIN(TstSMeter)
#include "tst_smeter.moc"
