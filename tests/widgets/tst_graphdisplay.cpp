// Spectrum display: dB grid, frequency scale, trace polygon, passband shade,
// cursor and every tuning path.

#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include <climits>

#include "TqGraphDisplay.h"

namespace {

double* Frame(double level) {
  double* f = new double[990];
  for (int i = 0; i < 990; ++i) f[i] = level;
  return f;
}

// A display that has drawn its first frame (44100 Hz unless set up otherwise).
void Start(TqGraphDisplay& d, double level = -100.0) { d.SetValue(990, Frame(level)); }

void SendMouse(QWidget& w, QEvent::Type type, int x, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  const QPointF pos(x, 50);
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &ev);
}

void SendWheel(QWidget& w, QPoint angle) {
  const QPointF pos(100, 50);
  QWheelEvent ev(pos, w.mapToGlobal(pos), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(&w, &ev);
}

QList<int> Emitted(const QSignalSpy& spy) {
  QList<int> out;
  for (const auto& args : spy) out << args.at(0).toInt();
  return out;
}

bool IsBlack(QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; }

}  // namespace

class TstGraphDisplay : public QObject {
  Q_OBJECT

 private slots:
  void dbGrid_data() {
    QTest::addColumn<bool>("scale");
    QTest::addColumn<int>("ypos");
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<QList<int>>("labels");
    const QList<int> rows{20, 40, 60, 80, 100, 120};
    const QList<int> rows10{10, 30, 50, 70, 90, 110};
    QTest::newRow("offset 0") << false << 50 << rows << QList<int>{-20, -40, -60, -80, -100, -120};
    QTest::newRow("scale mode") << true << 50 << rows << QList<int>{-60, -70, -80, -90, -100, -110};
    QTest::newRow("ypos 100") << false << 100 << rows10
                              << QList<int>{-60, -80, -100, -120, -140, -160};
    QTest::newRow("ypos 0, lines above 0 dB")
        << false << 0 << rows10 << QList<int>{40, 20, 0, -20, -40, -60};
    QTest::newRow("scale mode, ypos 100")
        << true << 100 << rows << QList<int>{-110, -120, -130, -140, -150, -160};
    QTest::newRow("scale mode, ypos 45")
        << true << 45 << rows10 << QList<int>{-50, -60, -70, -80, -90, -100};
  }

  void dbGrid() {
    QFETCH(bool, scale);
    QFETCH(int, ypos);
    QFETCH(QList<int>, rows);
    QFETCH(QList<int>, labels);

    TqGraphDisplay d(0, 0, nullptr);
    d.SetScale(scale);
    d.SetYpos(ypos);
    QCOMPARE(d.YOffset, ypos - 50);
    QCOMPARE(d.GridLines().size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
      QCOMPARE(d.GridLines()[i], QLine(0, rows[i], 990, rows[i]));
      QCOMPARE(d.GridLabelBaselines()[i], rows[i] - 2);
    }
    QCOMPARE(QList<int>(d.GridLabelValues().begin(), d.GridLabelValues().end()), labels);
  }

  // A flat trace at a grid line's level lands on that line, in both scales.
  void traceSitsOnItsGridLine_data() {
    QTest::addColumn<bool>("scale");
    QTest::addColumn<int>("ypos");
    QTest::newRow("normal") << false << 50;
    QTest::newRow("normal, lifted") << false << 70;
    QTest::newRow("scale mode") << true << 50;
    QTest::newRow("scale mode, lowered") << true << 40;
  }

  void traceSitsOnItsGridLine() {
    QFETCH(bool, scale);
    QFETCH(int, ypos);
    TqGraphDisplay d(0, 0, nullptr);
    d.SetScale(scale);
    d.SetYpos(ypos);
    const int line = 2;
    const int row = d.GridLines()[line].y1();
    const int level = d.GridLabelValues()[line];
    Start(d, level);
    d.SetDirectFrq(-15000);  // cursor and shade out of the way, near column 160

    const QImage img = d.grab().toImage();
    const int x = 700;
    QVERIFY2(IsBlack(img.pixel(x, row)), qPrintable(QString("row %1").arg(row)));
    QVERIFY(!IsBlack(img.pixel(x, row - 1)));
    QVERIFY(!IsBlack(img.pixel(x, row + 1)));
    // Below the trace the fill shows blue; above it the ground stays light.
    QVERIFY(qBlue(img.pixel(x, row + 5)) > qRed(img.pixel(x, row + 5)) + 50);
    QCOMPARE(img.pixel(x, row - 5) & 0xffffff, img.pixel(x, 3) & 0xffffff);
  }

  void polygonMirrorsTheFrame() {
    TqGraphDisplay d(0, 0, nullptr);
    d.SetYpos(60);  // offset +10
    double* f = new double[990];
    for (int i = 0; i < 990; ++i) f[i] = -(i % 100) - 0.7;
    d.SetValue(990, f);

    const QPolygon& p = d.Trace();
    QCOMPARE(p.size(), 992);
    QCOMPARE(p[0], QPoint(0, 145));
    QCOMPARE(p[991], QPoint(989, 145));
    // Column x shows element 989 - x, at -trunc(YOffset + value).
    for (int x : {0, 1, 494, 495, 988, 989}) {
      const int element = 989 - x;
      const double v = -(element % 100) - 0.7;
      QCOMPARE(p[x + 1], QPoint(x, -int(10 + v)));
    }
  }

  void frameOfWrongLengthIsDropped() {
    TqGraphDisplay d(0, 0, nullptr);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);
    d.SetDirectFrq(700);
    d.SetValue(989, new double[989]);
    d.SetValue(1980, new double[1980]);
    d.SetValue(990, nullptr);
    QVERIFY(!d.FrameSeen());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(d.Trace()[500], QPoint(0, 0));
    Start(d);
    QCOMPARE(Emitted(spy), QList<int>{700});
  }

  void frequencyScale_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("labels");
    QTest::addColumn<int>("firstLongRight");
    QTest::addColumn<int>("firstLongLeft");
    QTest::addColumn<int>("lastRight");
    QTest::addColumn<int>("lastLeft");
    QTest::newRow("11025") << 11025 << 12 << 3 << 943 << 46 << 943 << 46;
    QTest::newRow("22050") << 22050 << 23 << 5 << 719 << 270 << 988 << 46;
    QTest::newRow("44100") << 44100 << 45 << 9 << 607 << 382 << 988 << 23;
    QTest::newRow("48000") << 48000 << 49 << 9 << 598 << 391 << 990 << 20;
    QTest::newRow("64000") << 64000 << 65 << 13 << 572 << 417 << 990 << 15;
    QTest::newRow("88200") << 88200 << 89 << 17 << 551 << 438 << 988 << 12;
    QTest::newRow("96000") << 96000 << 97 << 19 << 546 << 443 << 990 << 10;
    QTest::newRow("176400") << 176400 << 177 << 17 << 551 << 438 << 988 << 6;
    QTest::newRow("192000") << 192000 << 193 << 19 << 546 << 443 << 990 << 5;
  }

  void frequencyScale() {
    QFETCH(int, rate);
    QFETCH(int, lines);
    QFETCH(int, labels);
    QFETCH(int, firstLongRight);
    QFETCH(int, firstLongLeft);
    QFETCH(int, lastRight);
    QFETCH(int, lastLeft);

    TqGraphDisplay d(0, 0, nullptr);
    d.SetCenterFrq("7000000");
    d.SetupGraph(QString::number(rate), true, false);
    Start(d);
    QCOMPARE(d.HzPerPixel(), rate / 990.0);

    const QVector<QLine>& s = d.ScaleLines();
    QCOMPARE(s.size(), lines);
    QCOMPARE(s[0], QLine(0, 120, 990, 120));
    const int m = lines / 2;
    QCOMPARE(s[m], QLine(495, 120, 495, 130));
    QCOMPARE(s[m + 1].x1(), int(1000 / d.HzPerPixel() + 495));
    QCOMPARE(s[lines - 1].x1(), lastRight);
    QCOMPARE(s[1].x1(), lastLeft);

    // Long ticks: every 5th (10th above 96 kHz) from the centre outwards,
    // one label column per long tick, half a label width to its left.
    const int per = rate > 96000 ? 10 : 5;
    QCOMPARE(d.LabelCount(), labels);
    const int k = labels / 2;
    QCOMPARE(d.LabelColumns()[k], 495 - d.HalfLabelWidth());
    QCOMPARE(d.LabelText(k), QString("7.000"));
    int longRight = 0;
    for (int i = m + 1; i < lines; ++i) {
      const QLine& t = s[i];
      QCOMPARE(t.y1(), 120);
      QCOMPARE(t.x1(), t.x2());
      if ((i - m) % per == 0) {
        QCOMPARE(t.y2(), 130);
        ++longRight;
        if (longRight == 1) QCOMPARE(t.x1(), firstLongRight);
        QVERIFY(qAbs(d.LabelColumns()[k + longRight] + d.HalfLabelWidth() - t.x1()) <= 1);
      } else {
        QCOMPARE(t.y2(), 125);
      }
    }
    int longLeft = 0;
    for (int i = m - 1; i >= 1; --i) {
      if ((m - i) % per != 0) {
        QCOMPARE(s[i].y2(), 125);
        continue;
      }
      QCOMPARE(s[i].y2(), 130);
      ++longLeft;
      if (longLeft == 1) QCOMPARE(s[i].x1(), firstLongLeft);
      QVERIFY(qAbs(d.LabelColumns()[k - longLeft] + d.HalfLabelWidth() - s[i].x1()) <= 1);
    }
    QCOMPARE(longRight, (labels - 1) / 2);
    QCOMPARE(longLeft, (labels - 1) / 2);

    // Every label slot holds its own value, one step apart.
    const double step = rate > 96000 ? 0.01 : 0.005;
    for (int i = 0; i < labels; ++i)
      QCOMPARE(d.LabelText(i), QString::number(7.0 + (i - k) * step, 'f', 3));
  }

  void scaleFollowsCentreAndWaitsForRate() {
    TqGraphDisplay d(0, 0, nullptr);
    QVERIFY(!d.ScaleBuilt());
    Start(d);
    d.SetCenterFrq("14200000");
    QCOMPARE(d.LabelText(0), QString("14.180"));
    QCOMPARE(d.LabelText(8), QString("14.220"));
    d.SetCenterFrq("14.2 MHz");  // not an integer: centre 0
    QCOMPARE(d.LabelText(4), QString("0.000"));
    QCOMPARE(d.LabelText(5), QString("0.005"));

    // A new rate reaches the scale only with the next frame.
    d.SetupGraph("96000", false, false);
    QCOMPARE(d.ScaleLines().size(), 45);
    Start(d);
    QCOMPARE(d.ScaleLines().size(), 97);
    QCOMPARE(d.LabelCount(), 19);
    QVERIFY(!d.FillFlag());
  }

  void passbandShade_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("swap");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("USB") << 3 << false << 499 << 551;
    QTest::newRow("LSB") << 2 << false << 438 << 490;
    QTest::newRow("CW lower") << 0 << false << 438 << 490;
    QTest::newRow("CW upper") << 1 << false << 499 << 551;
    QTest::newRow("IMD") << 6 << false << 499 << 551;
    QTest::newRow("USB swapped") << 3 << true << 438 << 490;
    QTest::newRow("LSB swapped") << 2 << true << 499 << 551;
    QTest::newRow("AM") << 4 << false << 499 << 551;
    QTest::newRow("FM swapped") << 5 << true << 499 << 551;
  }

  void passbandShade() {
    QFETCH(int, mode);
    QFETCH(bool, swap);
    QFETCH(int, first);
    QFETCH(int, last);
    TqGraphDisplay d(0, 0, nullptr);
    d.SetupGraph("44100", true, swap);
    Start(d);
    d.SetDemodMode(mode);
    d.SetPassband(2400, 1400);
    QCOMPARE(d.CursorColumn(), 495);
    QCOMPARE(d.ShadeFirstColumn(), first);
    QCOMPARE(d.ShadeLastColumn(), last);

    // The shade tints exactly its columns over the full height; the cursor
    // is a black line in column 495.
    d.SetValue(990, Frame(-300.0));  // trace below the widget
    const QImage img = d.grab().toImage();
    const QRgb ground = img.pixel(10, 5);
    for (int y : {0, 70, 144}) {
      QVERIFY(img.pixel(first, y) != ground);
      QVERIFY(img.pixel(last, y) != ground);
      QCOMPARE(img.pixel(first - 1, y), ground);
      QCOMPARE(img.pixel(last + 1, y), ground);
      QVERIFY(IsBlack(img.pixel(495, y)));
    }
  }

  // A rate of "0" or one that is no number makes the pixel scale 0: every
  // passband is then infinitely wide and far away. The shade's columns must
  // still come out in order and off the screen, and painting must work.
  void passbandShadeWithoutRate_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("offset");
    for (const char* rate : {"0", "abc"}) {
      for (int mode : {2, 3}) {
        for (int offset : {0, 500, -500}) {
          QTest::addRow("rate %s, mode %d, offset %d", rate, mode, offset)
              << QString::fromLatin1(rate) << mode << offset;
        }
      }
    }
  }

  void passbandShadeWithoutRate() {
    QFETCH(QString, rate);
    QFETCH(int, mode);
    QFETCH(int, offset);
    TqGraphDisplay d(0, 0, nullptr);
    d.SetupGraph(rate, true, false);
    Start(d);
    QCOMPARE(d.HzPerPixel(), 0.0);
    d.SetDemodMode(mode);
    d.SetPassband(2400, 1400);
    d.SetDirectFrq(offset);
    const int first = d.ShadeFirstColumn();
    const int last = d.ShadeLastColumn();
    QVERIFY2(first <= last + 1, qPrintable(QString("%1..%2").arg(first).arg(last)));
    // Untuned, the cursor stays in column 0 and the passband lies wholly to
    // one side of it, out of sight.
    if (offset == 0)
      QVERIFY2(last < 0 || first >= TqGraphDisplay::kFrameLength,
               qPrintable(QString("%1..%2").arg(first).arg(last)));
    QVERIFY(!d.grab().isNull());
  }

  void clickAndDragTune_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<int>("shadeFirst");
    QTest::addColumn<int>("shadeLast");
    QTest::newRow("USB at 600") << 3 << 600 << 3277 << 568 << 572 << 624;
    QTest::newRow("LSB at 600") << 2 << 600 << 6077 << 631 << 574 << 626;
    // A drag past the widget stops at the edge of what 44100 Hz can show
    // (-23895 Hz would be heard at the alias +20205 Hz).
    QTest::newRow("USB beyond the left edge") << 3 << -10 << -22049 << 0 << 4 << 56;
  }

  void clickAndDragTune() {
    QFETCH(int, mode);
    QFETCH(int, x);
    QFETCH(int, hz);
    QFETCH(int, cursor);
    QFETCH(int, shadeFirst);
    QFETCH(int, shadeLast);

    for (const bool drag : {false, true}) {
      TqGraphDisplay d(0, 0, nullptr);
      Start(d);
      d.SetDemodMode(mode);
      QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);
      if (drag) {
        SendMouse(d, QEvent::MouseButtonPress, 200, Qt::LeftButton, Qt::LeftButton);
        SendMouse(d, QEvent::MouseMove, x, Qt::NoButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
      } else {
        SendMouse(d, QEvent::MouseButtonPress, x, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
      }
      QCOMPARE(spy.last().at(0).toInt(), hz);
      QCOMPARE(d.TuningOffset, hz);
      QCOMPARE(d.CursorColumn(), cursor);
      QCOMPARE(d.ShadeFirstColumn(), shadeFirst);
      QCOMPARE(d.ShadeLastColumn(), shadeLast);
    }
  }

  void otherButtonsDoNotTune() {
    TqGraphDisplay d(0, 0, nullptr);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);
    // Before the first frame even a left click changes nothing.
    SendMouse(d, QEvent::MouseButtonPress, 600, Qt::LeftButton, Qt::LeftButton);
    SendMouse(d, QEvent::MouseMove, 700, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(d.TuningOffset, 0);

    Start(d);
    spy.clear();
    SendMouse(d, QEvent::MouseButtonPress, 600, Qt::RightButton, Qt::RightButton);
    SendMouse(d, QEvent::MouseMove, 600, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    SendMouse(d, QEvent::MouseMove, 650, Qt::NoButton, Qt::RightButton);
    SendMouse(d, QEvent::MouseMove, 650, Qt::NoButton, Qt::NoButton);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(d.TuningOffset, 0);
    QCOMPARE(d.CursorColumn(), 495);
  }

  void wheelTunes_data() {
    QTest::addColumn<QPoint>("angle");
    QTest::addColumn<int>("step");
    QTest::newRow("notch forward") << QPoint(0, 120) << 40;
    QTest::newRow("notch back") << QPoint(0, -120) << -40;
    QTest::newRow("delta 100") << QPoint(0, 100) << 33;
    QTest::newRow("delta -100") << QPoint(0, -100) << -33;
    QTest::newRow("horizontal notch") << QPoint(120, 0) << 40;
  }

  void wheelTunes() {
    QFETCH(QPoint, angle);
    QFETCH(int, step);
    TqGraphDisplay d(0, 0, nullptr);
    Start(d);
    d.SetDirectFrq(1000);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);
    SendWheel(d, angle);
    SendWheel(d, angle);
    QCOMPARE(Emitted(spy), (QList<int>{1000 + step, 1000 + 2 * step}));
    QCOMPARE(d.CursorColumn(), int((1000 + 2 * step) / d.HzPerPixel() + 495));
  }

  // Every way of tuning stops inside +-rate/2, at (rate - 1) / 2: the last
  // whole Hz whose mix no other offset shares. The cursor there is still on
  // the widget, in its first or last column. Knob and wheel moves past the
  // edge send the edge again.
  void tuningStopsAtTheEdge_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("cursor");
    // 441 notches of 100 Hz from +509 Hz would name 1.844609 MHz on 1.8 MHz
    // while the mix, 44100 Hz round, is still +509 Hz.
    QTest::newRow("knob up") << "44100" << 2 << 509 << "knob" << 100 << 441 << 22049 << 989;
    QTest::newRow("knob down") << "44100" << 2 << -509 << "knob" << -100 << 441 << -22049 << 0;
    QTest::newRow("wheel up") << "44100" << 3 << 0 << "wheel" << 120 << 600 << 22049 << 989;
    QTest::newRow("wheel down") << "44100" << 3 << 0 << "wheel" << -120 << 600 << -22049 << 0;
    // The passband centre would land past the edge: 23405 and -23450 Hz.
    QTest::newRow("click last column, LSB")
        << "44100" << 2 << 0 << "click" << 989 << 1 << 22049 << 989;
    QTest::newRow("click first column, USB")
        << "44100" << 3 << 0 << "click" << 0 << 1 << -22049 << 0;
    QTest::newRow("drag right of the widget")
        << "44100" << 2 << 0 << "drag" << 1200 << 1 << 22049 << 989;
    QTest::newRow("band offset") << "44100" << 2 << 0 << "direct" << -60000 << 1 << -22049 << 0;
    // An odd rate: rate/2 is 5512.5 Hz.
    QTest::newRow("knob up, 11025") << "11025" << 2 << 0 << "knob" << 100 << 60 << 5512 << 989;
    QTest::newRow("wheel down, 11025") << "11025" << 2 << 0 << "wheel" << -120 << 150 << -5512 << 0;
    // Steps that would take the sum past the int range.
    QTest::newRow("knob past the int range, 192000")
        << "192000" << 2 << 0 << "knob" << INT_MAX << 3 << 95999 << 989;
    QTest::newRow("knob below the int range, 192000")
        << "192000" << 2 << 0 << "knob" << INT_MIN << 3 << -95999 << 0;
  }

  void tuningStopsAtTheEdge() {
    QFETCH(QString, rate);
    QFETCH(int, mode);
    QFETCH(int, start);
    QFETCH(QString, action);
    QFETCH(int, amount);
    QFETCH(int, times);
    QFETCH(int, hz);
    QFETCH(int, cursor);
    TqGraphDisplay d(0, 0, nullptr);
    d.SetupGraph(rate, true, false);
    Start(d);
    d.SetDemodMode(mode);
    d.SetDirectFrq(start);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);

    for (int i = 0; i < times; ++i) {
      if (action == "knob") {
        d.SetVfo(amount);
      } else if (action == "wheel") {
        SendWheel(d, QPoint(0, amount));
      } else if (action == "click") {
        SendMouse(d, QEvent::MouseButtonPress, amount, Qt::LeftButton, Qt::LeftButton);
      } else if (action == "drag") {
        SendMouse(d, QEvent::MouseButtonPress, 495, Qt::LeftButton, Qt::LeftButton);
        SendMouse(d, QEvent::MouseMove, amount, Qt::NoButton, Qt::LeftButton);
      } else {
        d.SetDirectFrq(amount);
      }
    }
    QVERIFY(!spy.isEmpty());
    QCOMPARE(spy.last().at(0).toInt(), hz);
    QCOMPARE(d.TuningOffset, hz);
    QCOMPARE(d.CursorColumn(), cursor);
    if (times > 1) QCOMPARE(spy.at(spy.count() - 2).at(0).toInt(), hz);  // it stopped there

    // Back from the edge by one step is one step inside it.
    const int back = hz > 0 ? -1 : 1;
    d.SetVfo(back);
    QCOMPARE(spy.last().at(0).toInt(), hz + back);
  }

  // A new rate keeps an offset it can show and brings one it cannot back to
  // its own edge, with its first frame. An offset given before any frame
  // (a band recalled at start-up) is kept for the rate set up after it.
  void rateChangeBringsOffsetInside_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("framed");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("cursor");
    QTest::newRow("192000 to 48000, above") << "192000" << true << 48527 << "48000" << 23999 << 989;
    QTest::newRow("192000 to 48000, below") << "192000" << true << -60000 << "48000" << -23999 << 0;
    QTest::newRow("48000 to 11025") << "48000" << true << 23999 << "11025" << 5512 << 989;
    QTest::newRow("44100 to 192000 keeps it")
        << "44100" << true << 22049 << "192000" << 22049 << 608;
    QTest::newRow("before any frame, set up at 192000")
        << "44100" << false << 60000 << "192000" << 60000 << 804;
    QTest::newRow("before any frame, no new rate")
        << "44100" << false << 60000 << "44100" << 22049 << 989;
  }

  void rateChangeBringsOffsetInside() {
    QFETCH(QString, from);
    QFETCH(bool, framed);
    QFETCH(int, offset);
    QFETCH(QString, to);
    QFETCH(int, hz);
    QFETCH(int, cursor);
    TqGraphDisplay d(0, 0, nullptr);
    d.SetupGraph(from, true, false);
    if (framed) Start(d);
    d.SetDirectFrq(offset);
    QCOMPARE(d.TuningOffset, offset);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);

    d.SetupGraph(to, true, false);
    Start(d);
    QCOMPARE(Emitted(spy), QList<int>{hz});
    QCOMPARE(d.TuningOffset, hz);
    QCOMPARE(d.CursorColumn(), cursor);
  }

  // Tuning before the first frame is stored and sent with that frame; a
  // set-up makes the next frame send it again.
  void tuneWaitsForFrame() {
    TqGraphDisplay d(0, 0, nullptr);
    QSignalSpy spy(&d, &TqGraphDisplay::Send_Tune);
    d.SetDirectFrq(1000);
    d.SetVfo(10);
    SendWheel(d, QPoint(0, 120));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(d.TuningOffset, 1050);

    Start(d);
    QCOMPARE(Emitted(spy), QList<int>{1050});
    Start(d);
    QCOMPARE(spy.count(), 1);  // only the first frame re-sends

    d.SetVfo(-100);
    d.SetVfo(-100);
    d.SetDirectFrq(850);  // unchanged value still goes out
    QCOMPARE(Emitted(spy), (QList<int>{1050, 950, 850, 850}));

    d.SetupGraph("44100", true, false);
    d.SetVfo(1);
    QCOMPARE(spy.count(), 4);
    Start(d);
    QCOMPARE(spy.last().at(0).toInt(), 851);
    QCOMPARE(d.CursorColumn(), int(851 / (44100 / 990.0) + 495));

    // At a new rate the same offset lands in another column.
    d.SetupGraph("11025", true, false);
    Start(d);
    QCOMPARE(spy.last().at(0).toInt(), 851);
    QCOMPARE(d.CursorColumn(), int(851 / (11025 / 990.0) + 495));
  }
};

QTEST_MAIN(TstGraphDisplay)
#include "tst_graphdisplay.moc"
