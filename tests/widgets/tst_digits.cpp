// Frequency readout: which picture each cell shows, blanking of leading MHz
// digits, the sign, and how centre and offset combine.

#include <QPainter>
#include <QtTest>

#include "Tq9DigitsB01.h"

namespace {

// The picture a cell must show for a glyph (-1 blank): narrow in the Hz
// group (cells 1..3), wide elsewhere.
QString PicturePath(int cell, int glyph) {
  const bool narrow = cell <= 3;
  if (glyph < 0) return narrow ? ":pic/11b.png" : ":pic/10b.png";
  return narrow ? QString(":pic/0%1b.png").arg(glyph) : QString(":pic/%1b.png").arg(glyph);
}

void CheckPictures(const Tq9DigitsB01& d) {
  for (int cell = 1; cell <= 9; ++cell) {
    const QString path = PicturePath(cell, d.CellGlyph(cell));
    QVERIFY2(d.CellPicture(cell).toImage() == QPixmap(path).toImage(),
             qPrintable(QString("cell %1 should show %2").arg(cell).arg(path)));
  }
  const QString sign = d.MinusShown() ? ":pic/minusb.png" : ":pic/minusnb.png";
  QVERIFY(d.SignPicture().toImage() == QPixmap(sign).toImage());
}

}  // namespace

class TstDigits : public QObject {
  Q_OBJECT

 private slots:
  void blankBeforeAnyValue() {
    Tq9DigitsB01 d(nullptr, 0, 0);
    QCOMPARE(d.size(), QSize(304, 46));
    QCOMPARE(d.Text(), QString(" _________"));
    CheckPictures(d);
  }

  // Text: the sign, then cells 9..1 (hundreds of MHz .. Hz units), '_' blank.
  void readout_data() {
    QTest::addColumn<QString>("centre");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("7 MHz + 1500") << "7000000" << 1500 << " __7001500";
    QTest::newRow("14 MHz - 2300") << "14000000" << -2300 << " _13997700";
    QTest::newRow("100 MHz") << "100000000" << 0 << " 100000000";
    QTest::newRow("0 - 1500") << "0" << -1500 << "-__0001500";
    QTest::newRow("0 + 0") << "0" << 0 << " __0000000";
    QTest::newRow("1 GHz loses its thousands") << "999999999" << 5 << " __0000004";
    QTest::newRow("430 MHz") << "430000000" << 123456 << " 430123456";
    QTest::newRow("10 MHz tens without hundreds") << "10000000" << 1 << " _10000001";
    QTest::newRow("below a 1 MHz centre") << "1000000" << -1000001 << "-__0000001";
    QTest::newRow("not a number") << "7 MHz" << 1500 << " __0001500";
    QTest::newRow("empty centre") << "" << 20 << " __0000020";
  }

  void readout() {
    QFETCH(QString, centre);
    QFETCH(int, offset);
    QFETCH(QString, text);
    Tq9DigitsB01 d(nullptr, 0, 0);
    d.SetCenterOffset(centre);
    d.SetValue(offset);
    QCOMPARE(d.Text(), text);
    CheckPictures(d);
  }

  void centreAndOffsetPersist() {
    Tq9DigitsB01 d(nullptr, 0, 0);
    d.SetCenterOffset("7000000");  // before any offset: the centre alone
    QCOMPARE(d.Text(), QString(" __7000000"));
    d.SetValue(-300);
    QCOMPARE(d.Text(), QString(" __6999700"));
    d.SetCenterOffset("14000000");  // keeps the last offset
    QCOMPARE(d.Text(), QString(" _13999700"));
    d.SetCenterOffset("junk");
    QCOMPARE(d.Text(), QString("-__0000300"));
    QCOMPARE(d.CenterOffset(), 0);
    QCOMPARE(d.LastValue(), -300);
  }

  // Sums beyond 32 bits wrap; the one sum with no positive counterpart shows
  // the minus and leaves the cells as they were.
  void extremeSums() {
    Tq9DigitsB01 d(nullptr, 0, 0);
    d.SetCenterOffset("7001500");
    d.SetValue(0);
    d.SetCenterOffset("-2147483648");
    QCOMPARE(d.Text(), QString("-__7001500"));
    d.SetCenterOffset("2147483000");
    QCOMPARE(d.Text(), QString(" 147483000"));
    d.SetValue(648);  // 2^31 wraps to -2^31
    QCOMPARE(d.Text(), QString("-147483000"));
    d.SetValue(649);  // wraps to -2147483647
    QCOMPARE(d.Text(), QString("-147483647"));
  }

  // The painted widget shows each cell's picture at its fixed position.
  void paintsCellsAtTheirPositions() {
    if (QPixmap(":pic/ppb.png").isNull() || QPixmap(":pic/7b.png").isNull())
      QSKIP("digit pictures are not built into this binary");
    Tq9DigitsB01 d(nullptr, 0, 0);
    d.SetCenterOffset("14000000");
    d.SetValue(-2300);
    const QImage img = d.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int x[10] = {0, 278, 252, 226, 188, 158, 128, 90, 60, 30};
    for (int cell = 1; cell <= 9; ++cell) {
      QImage expected(img.size(), QImage::Format_RGB32);
      {
        QPainter p(&expected);
        p.drawPixmap(0, 0, QPixmap(":pic/ppb.png"));
        p.drawPixmap(x[cell], 0, QPixmap(PicturePath(cell, d.CellGlyph(cell))));
      }
      const int w = cell <= 3 ? 26 : 30;
      QCOMPARE(img.copy(x[cell], 0, w, 46), expected.copy(x[cell], 0, w, 46));
    }
  }
};

QTEST_MAIN(TstDigits)
#include "tst_digits.moc"
