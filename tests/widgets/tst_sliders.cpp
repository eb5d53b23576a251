// The picture sliders, with the shipped pictures: thumb placement by value,
// clicks, drags, right-click centring and the wheel.

#include <QApplication>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

#include "TqSlider_H.h"
#include "TqSlider_V.h"

namespace {

// The pictures come from the Qt resources, so the sizes and thumb positions expected below hold
// only while those files are linked in and keep their dimensions. The tests never delete a slider
// themselves; they rely on the parent, a widget on the test's stack, to take it down.
TqSlider_H* makeH(int maximum, QWidget* parent) {
  return new TqSlider_H(maximum, 0, 0, QPixmap(":pic/sld_left.png"), QPixmap(":pic/sld_track.png"),
                        QPixmap(":pic/sld_right.png"), QPixmap(":pic/tumb.png"),
                        QPixmap(":pic/tumb_over.png"), parent);
}

TqSlider_V* makeV(int maximum, QWidget* parent) {
  return new TqSlider_V(maximum, 0, 0, QPixmap(":pic/sld_up_v_s.png"),
                        QPixmap(":pic/sld_track_v_s.png"), QPixmap(":pic/sld_down_v_s.png"),
                        QPixmap(":pic/tumb_v_s.png"), QPixmap(":pic/tumb_over_v_s.png"), parent);
}

// Either slider, for the cases both must pass alike.
TqSliderBase* makeSlider(bool vertical, int maximum, QWidget* parent) {
  if (vertical) return makeV(maximum, parent);
  return makeH(maximum, parent);
}

// A delta of 120 is one wheel notch and goes into the vertical part of the angle delta. sendEvent
// delivers synchronously, so a value the slider emits is already in the spy when this returns, and
// the event can live on the stack.
void wheel(QWidget* w, int delta) {
  const QPoint pos(w->width() / 2, w->height() / 2);
  QWheelEvent ev(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &ev);
}

// Takes the first argument of each recorded emission, oldest first, so one comparison checks the
// number and order of the values as well as the values themselves.
QList<int> sent(const QSignalSpy& spy) {
  QList<int> values;
  for (const QList<QVariant>& args : spy) values << args.at(0).toInt();
  return values;
}

}  // namespace

// Qt Test runs a slot once per row of its _data partner. Each run builds its own slider and never
// shows it: events go straight to the widget, and no value carries over from one row to the next.
class tst_sliders : public QObject {
  Q_OBJECT

 private slots:
  void construction();
  void setValuePlacesThumb_data();
  void setValuePlacesThumb();
  void slotSeesPreviousLastValue();
  void clickBesideThumbJumps();
  void pressOnThumbSendsNothing();
  void dragPastEnds_data();
  void dragPastEnds();
  void verticalDragFollowsPointer();
  void rightClickCentres_data();
  void rightClickCentres();
  void middleButtonDoesNothing();
  void wheel_data();
  void wheel();
  void disabledWheelAndRightClick();
  void degenerateSlidersStayUsable();
};

void tst_sliders::construction() {
  QWidget parent;
  TqSlider_H* h = makeH(50, &parent);
  // The 113 pixels are 4 at each end, the 9 pixel thumb and 96 pixels of travel, so the thumb goes
  // from x 4 at value 0 to x 100 at the maximum.
  QCOMPARE(h->size(), QSize(113, 19));
  QCOMPARE(h->thumbPosition(), 4);
  QCOMPARE(h->LastValue, 0);
  QVERIFY(!h->hoverThumbShown());

  TqSlider_V* v = makeV(100, &parent);
  // Here 105 is 6 at each end, the 9 pixel thumb and 84 pixels of travel, from y 6 at the maximum
  // down to y 90 at 0.
  QCOMPARE(v->size(), QSize(29, 105));
  QCOMPARE(v->thumbPosition(), 90);  // value 0 is at the bottom
  QCOMPARE(v->LastValue, 0);
}

void tst_sliders::setValuePlacesThumb_data() {
  QTest::addColumn<bool>("vertical");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("sentValue");
  QTest::addColumn<int>("thumbPos");

  // The horizontal positions follow 4 + value * 96 / maximum: 25 of 50 gives 4 + 48 = 52, and 200
  // of 400 gives the same. A value out of range is clamped before it is sent, so 80 goes out as
  // 50.
  QTest::newRow("H 50: middle") << false << 50 << 25 << 25 << 52;
  QTest::newRow("H 50: maximum") << false << 50 << 50 << 50 << 100;
  QTest::newRow("H 50: below range") << false << 50 << -5 << 0 << 4;
  QTest::newRow("H 50: above range") << false << 50 << 80 << 50 << 100;
  QTest::newRow("H 400: middle") << false << 400 << 200 << 200 << 52;
  QTest::newRow("V 100: middle") << true << 100 << 50 << 50 << 48;
  // The vertical positions follow 6 + (100 - value) * 84 / 100. For 10 that is 6 + 75.6 = 81.6,
  // and the fraction is dropped.
  QTest::newRow("V 100: 10 floors") << true << 100 << 10 << 10 << 81;
  QTest::newRow("V 100: top") << true << 100 << 100 << 100 << 6;
  QTest::newRow("V 100: bottom") << true << 100 << 0 << 0 << 90;
  QTest::newRow("V 100: above range") << true << 100 << 150 << 100 << 6;
}

void tst_sliders::setValuePlacesThumb() {
  QFETCH(bool, vertical);
  QFETCH(int, maximum);
  QFETCH(int, value);
  QFETCH(int, sentValue);
  QFETCH(int, thumbPos);

  QWidget parent;
  TqSliderBase* s = makeSlider(vertical, maximum, &parent);
  // The signal given as a string, like the slot name in invokeMethod, is looked up in the object's
  // real class at run time, so one base pointer serves both sliders.
  QSignalSpy spy(s, SIGNAL(SendValue(int)));
  QMetaObject::invokeMethod(s, "SetValue", Q_ARG(int, value));
  QCOMPARE(sent(spy), QList<int>{sentValue});
  QCOMPARE(s->thumbPosition(), thumbPos);
  QCOMPARE(s->LastValue, sentValue);
  QVERIFY(!s->hoverThumbShown());

  // The same value again is sent again.
  QMetaObject::invokeMethod(s, "SetValue", Q_ARG(int, value));
  QCOMPARE(sent(spy), (QList<int>{sentValue, sentValue}));
}

void tst_sliders::slotSeesPreviousLastValue() {
  QWidget parent;
  TqSlider_H* h = makeH(400, &parent);
  h->SetValue(200);
  // No slider value is negative, so a -1 left here would show that the slot never ran.
  int seen = -1;
  // The lambda runs directly inside SetValue(300) and must still read 200: SendValue goes out
  // before LastValue is stored, which lets a receiver compare the old value with the new one.
  // Storing first would break this.
  connect(h, &TqSlider_H::SendValue, h, [&] { seen = h->LastValue; });
  h->SetValue(300);
  QCOMPARE(seen, 200);
  QCOMPARE(h->LastValue, 300);
}

void tst_sliders::clickBesideThumbJumps() {
  QWidget parent;
  TqSlider_H* h = makeH(50, &parent);
  QSignalSpy values(h, &TqSlider_H::SendValue);
  QSignalSpy drag(h, &TqSlider_H::MouseDragThumb);

  // Thumb at value 0 (x 4..12); a click at x = 52 lands on value 23.
  QTest::mousePress(h, Qt::LeftButton, {}, QPoint(52, 9));
  // Half the thumb's width, 4, comes off the pointer: 52 - 4 = 48 is 44 pixels into the travel,
  // and 44 * 50 / 96 = 22.9 becomes 23. Truncating would give 22.
  QCOMPARE(sent(values), QList<int>{23});
  QCOMPARE(h->thumbPosition(), 48);
  QVERIFY(h->hoverThumbShown());
  QTest::mouseRelease(h, Qt::LeftButton, {}, QPoint(52, 9));
  QVERIFY(!h->hoverThumbShown());
  // The press reports true and the release false, even though the pointer never moved in between.
  QCOMPARE(drag.count(), 2);
  QCOMPARE(drag.at(0).at(0).toBool(), true);
  QCOMPARE(drag.at(1).at(0).toBool(), false);
  QCOMPARE(h->LastValue, 23);
}

void tst_sliders::pressOnThumbSendsNothing() {
  QWidget parent;
  TqSlider_H* h = makeH(50, &parent);
  h->SetValue(25);  // thumb at x 52..60, y 4..14
  // The spies start after SetValue, so its 25 is not counted as sent by the press.
  QSignalSpy values(h, &TqSlider_H::SendValue);
  QSignalSpy drag(h, &TqSlider_H::MouseDragThumb);
  QTest::mousePress(h, Qt::LeftButton, {}, QPoint(56, 9));
  QVERIFY(h->hoverThumbShown());
  QTest::mouseRelease(h, Qt::LeftButton, {}, QPoint(56, 9));
  QCOMPARE(values.count(), 0);
  QCOMPARE(drag.count(), 2);
  QCOMPARE(h->thumbPosition(), 52);

  // Grabbed at its edge and moved by one step's worth, it moves one value.
  QTest::mousePress(h, Qt::LeftButton, {}, QPoint(53, 9));
  QTest::mouseMove(h, QPoint(55, 9));
  // One value is 96 / 50 = 1.92 pixels wide, so a move of 2 pixels goes from 25 to 26. This needs
  // the distance between pointer and thumb edge to be kept from the press; centring the thumb on x
  // = 55 would put it at 51 and lower the value.
  QCOMPARE(sent(values), QList<int>{26});
  QTest::mouseRelease(h, Qt::LeftButton, {}, QPoint(55, 9));
}

void tst_sliders::dragPastEnds_data() {
  QTest::addColumn<bool>("vertical");
  QTest::addColumn<QPoint>("beyond");
  QTest::addColumn<int>("expected");
  QTest::newRow("H left") << false << QPoint(-40, 9) << 0;
  QTest::newRow("H right") << false << QPoint(400, 9) << 50;
  // Up is the high end of the vertical slider, so a negative y ends at 100 where a negative x ends
  // at 0.
  QTest::newRow("V top") << true << QPoint(14, -40) << 100;
  QTest::newRow("V bottom") << true << QPoint(14, 400) << 0;
}

void tst_sliders::dragPastEnds() {
  QFETCH(bool, vertical);
  QFETCH(QPoint, beyond);
  QFETCH(int, expected);

  QWidget parent;
  TqSliderBase* s;
  QPoint thumbCentre;
  if (vertical) {
    auto* v = makeV(100, &parent);
    v->SetValue(50);  // thumb at y 48..56, x 6..22
    thumbCentre = QPoint(14, 52);
    s = v;
  } else {
    auto* h = makeH(50, &parent);
    h->SetValue(25);
    thumbCentre = QPoint(56, 9);
    s = h;
  }
  QSignalSpy spy(s, SIGNAL(SendValue(int)));
  // A press on the thumb's centre sends nothing, so the spy ends up with the moves alone.
  QTest::mousePress(s, Qt::LeftButton, {}, thumbCentre);
  QTest::mouseMove(s, beyond);
  // The second point is farther out and clamps to the same value, which is sent again all the
  // same. The release adds nothing, hence exactly two entries.
  QTest::mouseMove(s, beyond * 2);
  QTest::mouseRelease(s, Qt::LeftButton, {}, beyond * 2);
  QCOMPARE(sent(spy), (QList<int>{expected, expected}));
  QCOMPARE(s->LastValue, expected);
}

void tst_sliders::verticalDragFollowsPointer() {
  QWidget parent;
  TqSlider_V* v = makeV(100, &parent);
  QSignalSpy spy(v, &TqSlider_V::SendValue);
  // A click on the track above the thumb jumps to about the pointer:
  // y 52 less the thumb's half height 4 is t = 48, index 50, value 50.
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(14, 52));
  QCOMPARE(sent(spy), QList<int>{50});
  QCOMPARE(v->thumbPosition(), 48);
  // Dragging up raises the value.
  QTest::mouseMove(v, QPoint(14, 30));
  // The pointer went up 22 pixels at 0.84 pixels per value, about 26 values, which would be near
  // 76. Only the direction is checked.
  QVERIFY(spy.last().at(0).toInt() > 50);
  QVERIFY(v->hoverThumbShown());
  QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(14, 30));
  QVERIFY(!v->hoverThumbShown());
}

void tst_sliders::rightClickCentres_data() {
  QTest::addColumn<bool>("vertical");
  QTest::addColumn<int>("maximum");
  QTest::addColumn<int>("expected");
  QTest::newRow("H 50") << false << 50 << 25;
  // An odd maximum has no exact middle: 51 is expected to give 25 on the horizontal slider and the
  // other half, 26, on the vertical one.
  QTest::newRow("H 51") << false << 51 << 25;
  QTest::newRow("V 100") << true << 100 << 50;
  QTest::newRow("V 51") << true << 51 << 26;
}

void tst_sliders::rightClickCentres() {
  QFETCH(bool, vertical);
  QFETCH(int, maximum);
  QFETCH(int, expected);

  QWidget parent;
  TqSliderBase* s = makeSlider(vertical, maximum, &parent);
  QSignalSpy spy(s, SIGNAL(SendValue(int)));
  QSignalSpy drag(s, SIGNAL(MouseDragThumb(bool)));
  // The point (2, 2) is off the thumb and far from the middle, so the value sent cannot come from
  // the pointer. A right press shows the hover thumb as a left one does, but it does not count as
  // a drag and emits no MouseDragThumb.
  QTest::mousePress(s, Qt::RightButton, {}, QPoint(2, 2));
  QCOMPARE(sent(spy), QList<int>{expected});
  QVERIFY(s->hoverThumbShown());
  QTest::mouseRelease(s, Qt::RightButton, {}, QPoint(2, 2));
  QVERIFY(!s->hoverThumbShown());
  QCOMPARE(drag.count(), 0);
}

void tst_sliders::middleButtonDoesNothing() {
  QWidget parent;
  TqSlider_H* h = makeH(50, &parent);
  QSignalSpy values(h, &TqSlider_H::SendValue);
  QSignalSpy drag(h, &TqSlider_H::MouseDragThumb);
  // At x = 80 the pointer is on the track, where a left press would make the thumb jump, so the
  // silence is due to the button and not to the place.
  QTest::mousePress(h, Qt::MiddleButton, {}, QPoint(80, 9));
  QTest::mouseMove(h, QPoint(90, 9));  // a drag needs the left button alone
  QTest::mouseRelease(h, Qt::MiddleButton, {}, QPoint(90, 9));
  QCOMPARE(values.count(), 0);
  QCOMPARE(drag.count(), 0);
}

void tst_sliders::wheel_data() {
  QTest::addColumn<bool>("vertical");
  QTest::addColumn<int>("start");
  QTest::addColumn<QList<int>>("deltas");
  QTest::addColumn<QList<int>>("expected");
  QTest::newRow("H one notch up") << false << 10 << QList<int>{120} << QList<int>{11};
  // Two notches in one event are applied together and sent once, as 8, not as 9 and then 8.
  QTest::newRow("H two notches down") << false << 10 << QList<int>{-240} << QList<int>{8};
  // 60 / 120 truncates to 0 steps and the rest is not carried over, so two half notches do not add
  // up to a step; each still sends the current value.
  QTest::newRow("H partial notches send the same value")
      << false << 10 << QList<int>{60, 60} << QList<int>{10, 10};
  QTest::newRow("H at the maximum sends the maximum again")
      << false << 50 << QList<int>{120} << QList<int>{50};
  QTest::newRow("H at 0 going down stays 0") << false << 0 << QList<int>{-120} << QList<int>{0};
  QTest::newRow("V up raises the value")
      << true << 10 << QList<int>{120, 120} << QList<int>{11, 12};
  QTest::newRow("V at the maximum") << true << 100 << QList<int>{120} << QList<int>{100};
}

void tst_sliders::wheel() {
  QFETCH(bool, vertical);
  QFETCH(int, start);
  QFETCH(QList<int>, deltas);
  QFETCH(QList<int>, expected);

  QWidget parent;
  TqSliderBase* s = makeSlider(vertical, vertical ? 100 : 50, &parent);
  // The start value is set before the spy exists, so only values caused by the wheel are compared.
  QMetaObject::invokeMethod(s, "SetValue", Q_ARG(int, start));
  QSignalSpy spy(s, SIGNAL(SendValue(int)));
  // The leading :: is needed: inside this class a plain wheel names the test slot, which hides the
  // helper.
  for (int d : deltas) ::wheel(s, d);
  QCOMPARE(sent(spy), expected);
}

void tst_sliders::disabledWheelAndRightClick() {
  QWidget parent;
  TqSlider_V* v = makeV(100, &parent);
  v->SetValue(30);
  v->MouseWheelEvent(false);
  v->MouseRightButtonEvent(false);
  QSignalSpy spy(v, &TqSlider_V::SendValue);
  ::wheel(v, 120);
  QTest::mousePress(v, Qt::RightButton, {}, QPoint(14, 20));
  QTest::mouseRelease(v, Qt::RightButton, {}, QPoint(14, 20));
  QCOMPARE(spy.count(), 0);
  QCOMPARE(v->LastValue, 30);

  // A disabled slider receives neither mouse nor wheel.
  v->MouseWheelEvent(true);
  // The wheel was switched on again first, so that only the disabled state can keep it silent. The
  // press is on the track, above the thumb, and would otherwise send a value.
  v->setEnabled(false);
  ::wheel(v, 120);
  QTest::mousePress(v, Qt::LeftButton, {}, QPoint(14, 20));
  QCOMPARE(spy.count(), 0);
}

// A maximum of 0 or pictures that failed to load leave nothing to divide by:
// the slider must still take every input without crashing.
void tst_sliders::degenerateSlidersStayUsable() {
  QWidget parent;
  TqSlider_H* zero = makeH(0, &parent);
  TqSlider_V* blank =
      new TqSlider_V(100, 0, 0, QPixmap(), QPixmap(), QPixmap(), QPixmap(), QPixmap(), &parent);
  // The casts give the braced list one element type; two different pointer types would not deduce.
  for (QWidget* s : {static_cast<QWidget*>(zero), static_cast<QWidget*>(blank)}) {
    QMetaObject::invokeMethod(s, "SetValue", Q_ARG(int, 7));
    QTest::mousePress(s, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(s, QPoint(3, 3));
    QTest::mouseRelease(s, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::mousePress(s, Qt::RightButton, {}, QPoint(1, 1));
    QTest::mouseRelease(s, Qt::RightButton, {}, QPoint(1, 1));
    ::wheel(s, 120);
  }
  // The 7 was clamped to the maximum of 0, so the thumb has nowhere to go and stays at its
  // starting x.
  QCOMPARE(zero->LastValue, 0);
  QCOMPARE(zero->thumbPosition(), 4);
  // Null pictures give no pixel length to convert into a value, so only the range is checked here,
  // not an exact result.
  QVERIFY(blank->LastValue >= 0 && blank->LastValue <= 100);
}

QTEST_MAIN(tst_sliders)
#include "tst_sliders.moc"
