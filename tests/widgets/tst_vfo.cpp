/*
 * Sends synthetic wheel and mouse events to a tuning knob, alone or inside its panel, and checks
 * the signed step the panel emits, the angle the knob has turned and which step button is latched.
 * A wheel event on the knob takes two paths: its sign and the selected step make the emitted
 * value, while its size makes the rotation. The step is chosen by SelectStep or by a click on a
 * button, and both must leave exactly one button on. Each run builds its own panel or knob, so
 * step and angle start fresh.
 */
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "TqButton_Left4.h"
#include "TqVfo.h"
#include "TqVfo_W.h"

namespace {
// The phase defaults to that of an ordinary mouse wheel; the gesture tests pass the phases a
// touchpad reports.
void wheel(QWidget* w, int delta, Qt::ScrollPhase phase = Qt::NoScrollPhase) {
  const QPointF pos = QRectF(w->rect()).center();
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                phase, false);
  QApplication::sendEvent(w, &e);
}

// The order 1, 10, 100 has to match stepOn, since the two lists are compared element by element.
QList<bool> stepLatches(const TqVfo_W& panel) {
  return {panel.StepButton(1)->isLatchedOn(), panel.StepButton(10)->isLatchedOn(),
          panel.StepButton(100)->isLatchedOn()};
}

QList<bool> stepOn(int step) { return {step == 1, step == 10, step == 100}; }
}  // namespace

class TestVfo : public QObject {
  Q_OBJECT

 private slots:
  void freshPanel() {
    TqVfo_W panel(0, 0, nullptr);
    QCOMPARE(panel.GetStep(), 1);
    QCOMPARE(stepLatches(panel), stepOn(1));
    QCOMPARE(panel.Knob()->GetAngle(), 0);
    QCOMPARE(panel.Knob()->size(), QSize(130, 130));
  }

  // One signed step per wheel event whatever its size; the knob turns by
  // delta / 20 degrees, truncated toward zero.
  void wheelSendsOneStep_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("angle");
    QTest::newRow("notch up") << 10 << 120 << 10 << 6;
    QTest::newRow("notch down") << 10 << -120 << -10 << -6;
    QTest::newRow("double notch") << 10 << 240 << 10 << 12;
    // Only a delta above 0 counts as up, so an ordinary wheel event with delta 0 sends the
    // negative step while the knob stays still.
    QTest::newRow("zero delta") << 10 << 0 << -10 << 0;
    QTest::newRow("fine wheel up") << 100 << 15 << 100 << 0;
    // -19 / 20 truncates to 0 degrees, yet the step is still sent; one unit more, in the next row,
    // gives the first whole degree.
    QTest::newRow("fine wheel down") << 1 << -19 << -1 << 0;
    QTest::newRow("just a degree") << 1 << -20 << -1 << -1;
  }

  void wheelSendsOneStep() {
    QFETCH(int, step);
    QFETCH(int, delta);
    QFETCH(int, sent);
    QFETCH(int, angle);
    TqVfo_W panel(0, 0, nullptr);
    panel.SelectStep(step);
    QSignalSpy spy(&panel, &TqVfo_W::SendValue_W);
    wheel(panel.Knob(), delta);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), sent);
    QCOMPARE(panel.Knob()->GetAngle(), angle);
  }

  void gestureMarkersDoNotTune_data() {
    QTest::addColumn<int>("phase");
    QTest::newRow("begin") << int(Qt::ScrollBegin);
    QTest::newRow("end") << int(Qt::ScrollEnd);
  }

  void gestureMarkersDoNotTune() {
    QFETCH(int, phase);
    TqVfo_W panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqVfo_W::SendValue_W);
    // The same zero delta without a phase would send -1, so it is the phase that must suppress it.
    // The update that follows tunes normally: one step of 1 and 40 / 20 = 2 degrees.
    wheel(panel.Knob(), 0, Qt::ScrollPhase(phase));
    QCOMPARE(spy.count(), 0);
    wheel(panel.Knob(), 40, Qt::ScrollUpdate);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1);
    QCOMPARE(panel.Knob()->GetAngle(), 2);
  }

  void angleAccumulatesWithoutWrapping() {
    TqVfo knob(0, 0, QPixmap(20, 20), nullptr);
    for (int i = 0; i < 70; ++i) wheel(&knob, 120);
    // 70 notches of 6 degrees make 420, which is kept as it is and not reduced to 60.
    QCOMPARE(knob.GetAngle(), 420);
  }

  // The picture turns clockwise about its centre, which stays in place: a
  // mark at the top comes to the right side after a quarter turn.
  void paintTurnsPictureAboutItsCentre_data() {
    QTest::addColumn<int>("notches");
    QTest::addColumn<QPoint>("mark");
    QTest::newRow("still") << 0 << QPoint(30, 4);
    // 15 notches of 6 degrees are 90 degrees. The mark's centre starts 26 pixels above the
    // picture's centre (30, 30) and so comes to 30 + 26 = 56 on the right.
    QTest::newRow("quarter clockwise") << 15 << QPoint(56, 30);
    QTest::newRow("half") << 30 << QPoint(30, 56);
    QTest::newRow("quarter anticlockwise") << -15 << QPoint(4, 30);
  }

  void paintTurnsPictureAboutItsCentre() {
    QFETCH(int, notches);
    QFETCH(QPoint, mark);
    QPixmap pic(60, 60);
    pic.fill(Qt::black);
    {
      QPainter p(&pic);
      // The square covers x 27..33 and y 1..7. Sampling its middle leaves 3 pixels on each side
      // for rounding in the rotation.
      p.fillRect(QRect(27, 1, 7, 7), Qt::red);
    }
    TqVfo knob(0, 0, pic, nullptr);
    for (int i = 0; i < qAbs(notches); ++i) wheel(&knob, notches > 0 ? 120 : -120);
    const QImage img = knob.grab().toImage();
    QCOMPARE(img.pixelColor(mark), QColor(Qt::red));
    QCOMPARE(img.pixelColor(30, 30), QColor(Qt::black));
  }

  void selectStep_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("expected");
    QTest::newRow("1") << 1 << 1;
    QTest::newRow("10") << 10 << 10;
    QTest::newRow("100") << 100 << 100;
    QTest::newRow("5 ignored") << 5 << 100;
    QTest::newRow("0 ignored") << 0 << 100;
    QTest::newRow("-10 ignored") << -10 << 100;
  }

  void selectStep() {
    QFETCH(int, step);
    QFETCH(int, expected);
    TqVfo_W panel(0, 0, nullptr);
    // Starting from 100 and not from the fresh panel's 1 shows that an ignored step leaves the
    // selection alone and does not reset it.
    panel.SelectStep(100);
    panel.SelectStep(step);
    QCOMPARE(panel.GetStep(), expected);
    QCOMPARE(stepLatches(panel), stepOn(expected));
  }

  void stepButtonsAndKnobClicks() {
    TqVfo_W panel(0, 0, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &TqVfo_W::SendValue_W);

    TqButton_Left4* b100 = panel.StepButton(100);
    QTest::mouseClick(b100, Qt::LeftButton, {}, b100->rect().center());
    QCOMPARE(panel.GetStep(), 100);
    QCOMPARE(stepLatches(panel), stepOn(100));
    // Already on: stays on.
    QTest::mouseClick(b100, Qt::LeftButton, {}, b100->rect().center());
    QCOMPARE(panel.GetStep(), 100);
    QCOMPARE(stepLatches(panel), stepOn(100));

    TqVfo* knob = panel.Knob();
    QTest::mouseClick(knob, Qt::LeftButton, {}, knob->rect().center());
    QTest::mousePress(knob, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(knob, QPoint(100, 100));
    QTest::mouseRelease(knob, Qt::LeftButton, {}, QPoint(100, 100));
    // The spy has been running since before the button clicks, so this covers them too: neither
    // choosing a step nor clicking or dragging the knob tunes.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(knob->GetAngle(), 0);

    // The step chosen with the button must be the one the wheel uses, here 100 with a negative
    // sign.
    wheel(knob, -120);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), -100);
  }
};

QTEST_MAIN(TestVfo)
#include "tst_vfo.moc"
