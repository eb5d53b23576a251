// The skinned picture buttons: which picture shows when, which clicks count
// and what the owners hear.

#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include "TqButton_Left2.h"
#include "TqButton_Left4.h"

namespace {

// Solid pictures in distinct colours, so the shown picture can be told apart.
QPixmap solid(const QColor& c, int w = 40, int h = 20) {
  QPixmap pm(w, h);
  // A new QPixmap has undefined contents until it is filled.
  pm.fill(c);
  return pm;
}

// Samples the middle pixel, which suffices for pictures of one colour. A null pixmap gives an
// invalid QColor, equal to none of the test colours, so a button without a picture fails the
// comparison instead of crashing it.
QColor shownColour(const QPixmap& pm) {
  return pm.isNull() ? QColor() : pm.toImage().pixelColor(pm.width() / 2, pm.height() / 2);
}

// The six colours differ in red alone and are nearly black, so the shown picture is identified
// exactly and the grey veil of a disabled button stands out.
const QColor kReleaseOff(10, 0, 0), kPressOn(20, 0, 0), kReleaseOn(30, 0, 0), kPressOff(40, 0, 0);
const QColor kReleased(50, 0, 0), kPressed(60, 0, 0);

// Relative to the button: the middle of a 40 x 20 picture.
const QPoint kInside(20, 10);
// 20 pixels past the right edge of the 40 wide button, at the same height.
const QPoint kOutside(60, 10);

// A latching button inside a parent, set up with four told-apart pictures.
struct Latch {
  // Owns the button as its child and deletes it, so the plain pointer below must not be deleted by
  // the tests.
  QWidget parent;
  TqButton_Left4* button;
  Latch() {
    parent.resize(200, 100);
    button = new TqButton_Left4(&parent);
    button->SetupButton_tq(solid(kReleaseOff), solid(kPressOn), solid(kReleaseOn), solid(kPressOff),
                           7, 9);
  }
  // Reads the picture the button has chosen, without painting; the veil of a disabled button does
  // not appear in it.
  QColor shown() const { return shownColour(button->currentPixmap()); }
};

// The same arrangement for the push button, which has two pictures and no latch.
struct Push {
  QWidget parent;
  TqButton_Left2* button;
  Push() {
    parent.resize(200, 100);
    button = new TqButton_Left2(&parent);
    button->SetupButton_tq(solid(kReleased), solid(kPressed), 3, 4);
  }
  QColor shown() const { return shownColour(button->currentPixmap()); }
};

}  // namespace

class tst_buttons : public QObject {
  Q_OBJECT

 private slots:
  void setupSizesAndPlaces();
  void clickFlipsLatchWithPicturesOnTheWay();
  void dragOutAndBack_data();
  void dragOutAndBack();
  void releaseOutsideWithoutMoveRestoresPicture();
  void otherButtonsDoNothing_data();
  void otherButtonsDoNothing();
  void forcingSlotsSetLatchWithoutSignal();
  void radioGroupKeepsChosenButtonOn();
  void ownReactionRunsBeforeOwnerSlot();
  void disabledButtonIgnoresMouseAndIsVeiled();
  void shapedPictureDecidesHits();
  void unsetButtonIgnoresMouse();
  void pushButtonShowsPressedWhileHeld();
  void pushButtonDragOutCancels();
};

void tst_buttons::setupSizesAndPlaces() {
  Latch l;
  QCOMPARE(l.button->size(), QSize(40, 20));
  QCOMPARE(l.button->pos(), QPoint(7, 9));
  QCOMPARE(l.shown(), kReleaseOff);
  QVERIFY(!l.button->isLatchedOn());

  Push p;
  QCOMPARE(p.button->size(), QSize(40, 20));
  QCOMPARE(p.button->pos(), QPoint(3, 4));
  QCOMPARE(p.shown(), kReleased);
}

// Follows one press and release at a time. The press shows the picture for the state to come, and
// the latch itself turns over with the release.
void tst_buttons::clickFlipsLatchWithPicturesOnTheWay() {
  Latch l;
  QSignalSpy press(l.button, &TqButton_Left4::Press_Lift_Button_tq);
  QSignalSpy release(l.button, &TqButton_Left4::Release_Lift_Button_tq);

  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(press.count(), 1);
  QCOMPARE(release.count(), 0);
  // The button is still off here; the press-on picture announces what a release inside will do.
  QCOMPARE(l.shown(), kPressOn);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(release.count(), 1);
  QCOMPARE(l.shown(), kReleaseOn);
  QVERIFY(l.button->isLatchedOn());

  // The second click turns it off again, showing press-off while held.
  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(l.shown(), kPressOff);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(l.shown(), kReleaseOff);
  QVERIFY(!l.button->isLatchedOn());
  QCOMPARE(press.count(), 2);
  QCOMPARE(release.count(), 2);

  // A double click is two clicks: the toolkit delivers press, release,
  // double-click (taken as a press) and release.
  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
  // For a widget this sends the double-click event alone, so the release after it has to be sent
  // separately. Two further releases bring the count from 2 to 4 and the latch back to off.
  QTest::mouseDClick(l.button, Qt::LeftButton, {}, kInside);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(release.count(), 4);
  QVERIFY(!l.button->isLatchedOn());
}

// restingShown is the picture for the unchanged latch, expected whenever the pointer is outside;
// pressedShown is the one expected while the press is held inside.
void tst_buttons::dragOutAndBack_data() {
  QTest::addColumn<bool>("startOn");
  QTest::addColumn<bool>("backIn");
  QTest::addColumn<QColor>("restingShown");
  QTest::addColumn<QColor>("pressedShown");
  QTest::newRow("off, released outside") << false << false << kReleaseOff << kPressOn;
  QTest::newRow("off, back in") << false << true << kReleaseOff << kPressOn;
  QTest::newRow("on, released outside") << true << false << kReleaseOn << kPressOff;
  QTest::newRow("on, back in") << true << true << kReleaseOn << kPressOff;
}

void tst_buttons::dragOutAndBack() {
  QFETCH(bool, startOn);
  QFETCH(bool, backIn);
  QFETCH(QColor, restingShown);
  QFETCH(QColor, pressedShown);

  Latch l;
  // Turns the latch on without a click and without a release signal, so the rows differ in nothing
  // but the starting state.
  if (startOn) l.button->Press_Button_tq();
  QSignalSpy release(l.button, &TqButton_Left4::Release_Lift_Button_tq);

  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(l.shown(), pressedShown);
  // Leaving with the button held shows the resting picture but keeps the press alive, since coming
  // back in can still complete the click.
  QTest::mouseMove(l.button, kOutside);
  QCOMPARE(l.shown(), restingShown);
  QTest::mouseMove(l.button, kOutside + QPoint(5, 0));  // still outside: no change
  QCOMPARE(l.shown(), restingShown);

  if (backIn) {
    QTest::mouseMove(l.button, kInside);
    QCOMPARE(l.shown(), pressedShown);
    QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
    QCOMPARE(release.count(), 1);
    // Coming back in restores an ordinary click: one release signal and one turn of the latch.
    QCOMPARE(l.button->isLatchedOn(), !startOn);
  } else {
    QTest::mouseRelease(l.button, Qt::LeftButton, {}, kOutside);
    QCOMPARE(release.count(), 0);
    QCOMPARE(l.button->isLatchedOn(), startOn);
    QCOMPARE(l.shown(), restingShown);
    // The press is over: a later release inside is no click.
    QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
    QCOMPARE(release.count(), 0);
  }
}

// No move event comes between press and release here, so the release must check its own position
// and put the resting picture back. The drag tests do not reach this case, because there the move
// has already restored it.
void tst_buttons::releaseOutsideWithoutMoveRestoresPicture() {
  Latch l;
  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kOutside);
  QCOMPARE(l.shown(), kReleaseOff);

  Push p;
  QTest::mousePress(p.button, Qt::LeftButton, {}, kInside);
  QTest::mouseRelease(p.button, Qt::LeftButton, {}, kOutside);
  QCOMPARE(p.shown(), kReleased);
}

void tst_buttons::otherButtonsDoNothing_data() {
  // Qt::MouseButton is a type the meta-object system knows, so it can serve as a column directly.
  QTest::addColumn<Qt::MouseButton>("mouseButton");
  QTest::newRow("right") << Qt::RightButton;
  QTest::newRow("middle") << Qt::MiddleButton;
}

void tst_buttons::otherButtonsDoNothing() {
  QFETCH(Qt::MouseButton, mouseButton);
  Latch l;
  QSignalSpy press(l.button, &TqButton_Left4::Press_Lift_Button_tq);
  QSignalSpy release(l.button, &TqButton_Left4::Release_Lift_Button_tq);
  QTest::mousePress(l.button, mouseButton, {}, kInside);
  QCOMPARE(l.shown(), kReleaseOff);
  QTest::mouseRelease(l.button, mouseButton, {}, kInside);
  QCOMPARE(press.count(), 0);
  QCOMPARE(release.count(), 0);
  QCOMPARE(l.shown(), kReleaseOff);
  QVERIFY(!l.button->isLatchedOn());

  // Nor does another button end or cancel a left press in progress.
  QTest::mousePress(l.button, Qt::LeftButton, {}, kInside);
  // Sent outside on purpose: if the button took any release as the end of the press, the left
  // release that follows would no longer count as a click.
  QTest::mouseRelease(l.button, mouseButton, {}, kOutside);
  QTest::mouseRelease(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(release.count(), 1);
  QVERIFY(l.button->isLatchedOn());

  Push p;
  QSignalSpy pushRelease(p.button, &TqButton_Left2::Release_Lift_Button_tq);
  QTest::mousePress(p.button, mouseButton, {}, kInside);
  QCOMPARE(p.shown(), kReleased);
  QTest::mouseRelease(p.button, mouseButton, {}, kInside);
  QCOMPARE(pushRelease.count(), 0);
}

// The two slots set a state instead of toggling it, so calling one twice changes nothing, and they
// emit no release signal. Radio groups depend on both: they may force any button without setting
// off their own handler again.
void tst_buttons::forcingSlotsSetLatchWithoutSignal() {
  Latch l;
  QSignalSpy release(l.button, &TqButton_Left4::Release_Lift_Button_tq);
  l.button->Press_Button_tq();
  QVERIFY(l.button->isLatchedOn());
  QCOMPARE(l.shown(), kReleaseOn);
  l.button->Press_Button_tq();  // already on: stays on
  QVERIFY(l.button->isLatchedOn());
  QCOMPARE(l.shown(), kReleaseOn);
  l.button->Release_Button_tq();
  QVERIFY(!l.button->isLatchedOn());
  QCOMPARE(l.shown(), kReleaseOff);
  l.button->Release_Button_tq();
  QVERIFY(!l.button->isLatchedOn());
  QCOMPARE(release.count(), 0);

  // Set-up again does not touch the latch, only shows its resting picture.
  l.button->Press_Button_tq();
  // The latch was forced on just before, and a repeated set-up with new pictures has to leave it
  // so.
  l.button->SetupButton_tq(solid(kReleaseOff), solid(kPressOn), solid(kReleaseOn), solid(kPressOff),
                           0, 0);
  QVERIFY(l.button->isLatchedOn());
}

void tst_buttons::radioGroupKeepsChosenButtonOn() {
  // Three buttons made into a radio group the way every panel does it.
  QWidget panel;
  TqButton_Left4* b[3];
  int chosen = -1;
  int reports = 0;
  // Forces the state of all three buttons instead of just the changed ones. This repairs the
  // chosen button too: a click on a button that is on has already turned it off by the time this
  // runs, and Press_Button_tq turns it on again.
  auto select = [&](int i) {
    for (int k = 0; k < 3; ++k) {
      if (k == i)
        b[k]->Press_Button_tq();
      else
        b[k]->Release_Button_tq();
    }
    chosen = i;
    ++reports;
  };
  for (int i = 0; i < 3; ++i) {
    b[i] = new TqButton_Left4(&panel);
    b[i]->SetupButton_tq(solid(kReleaseOff), solid(kPressOn), solid(kReleaseOn), solid(kPressOff),
                         0, 0);
    // The index is captured by value because the loop variable changes and ends; select is
    // captured by reference, so it has to outlive the clicks.
    QObject::connect(b[i], &TqButton_Left4::Release_Lift_Button_tq, &panel,
                     [&select, i] { select(i); });
  }
  select(0);

  QTest::mouseClick(b[2], Qt::LeftButton, {}, kInside);
  QCOMPARE(chosen, 2);
  QVERIFY(!b[0]->isLatchedOn());
  QVERIFY(b[2]->isLatchedOn());

  // A click on the button that is on leaves it on and reports again.
  QTest::mouseClick(b[2], Qt::LeftButton, {}, kInside);
  QCOMPARE(chosen, 2);
  // One report from select(0) and one from each of the two clicks.
  QCOMPARE(reports, 3);
  QVERIFY(b[2]->isLatchedOn());
  QCOMPARE(shownColour(b[2]->currentPixmap()), kReleaseOn);
}

// An owner's slot, connected after the button was built, must find the latch already turned over.
// The radio handling depends on this order: if the button turned its latch after the owner's slot,
// it would undo what the owner had just forced.
void tst_buttons::ownReactionRunsBeforeOwnerSlot() {
  Latch l;
  bool latchSeenByOwner = false;
  QObject::connect(l.button, &TqButton_Left4::Release_Lift_Button_tq, l.button,
                   [&] { latchSeenByOwner = l.button->isLatchedOn(); });
  QTest::mouseClick(l.button, Qt::LeftButton, {}, kInside);
  QVERIFY(latchSeenByOwner);
}

void tst_buttons::disabledButtonIgnoresMouseAndIsVeiled() {
  Latch l;
  l.parent.show();
  QVERIFY(QTest::qWaitForWindowExposed(&l.parent));
  // grab() renders the widget through its painting code, so unlike currentPixmap() it includes the
  // veil. This sample is the reference for the comparison below.
  const QColor enabledPixel = l.button->grab().toImage().pixelColor(kInside);

  // Disabling a parent disables its children, so the button gets no call of its own.
  l.parent.setEnabled(false);  // disabled through its parent
  QSignalSpy release(l.button, &TqButton_Left4::Release_Lift_Button_tq);
  QTest::mouseClick(l.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(release.count(), 0);
  QVERIFY(!l.button->isLatchedOn());

  const QColor veiled = l.button->grab().toImage().pixelColor(kInside);
  QVERIFY(veiled != enabledPixel);
  QVERIFY(veiled.red() > 50 && veiled.green() > 50);  // grey over the near-black picture

  // Programmatic selection still works on a disabled button.
  l.button->Press_Button_tq();
  // The selected picture is kept unveiled; the grey is added when the widget is painted.
  QCOMPARE(l.shown(), kReleaseOn);
}

void tst_buttons::shapedPictureDecidesHits() {
  // A round button: transparent corners are not part of it.
  QPixmap round(20, 20);
  // Filling with a transparent colour gives the pixmap an alpha channel, from which the button can
  // tell its shape.
  round.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixmap is handed to a button; a pixmap should
    // not be copied while it is still being painted on.
    QPainter p(&round);
    p.setBrush(Qt::red);
    p.setPen(Qt::NoPen);
    p.drawEllipse(0, 0, 20, 20);
  }
  QWidget parent;
  auto* b = new TqButton_Left4(&parent);
  // The same picture in all four places keeps the shape equal in every state.
  b->SetupButton_tq(round, round, round, round, 0, 0);
  QSignalSpy press(b, &TqButton_Left4::Press_Lift_Button_tq);
  QSignalSpy release(b, &TqButton_Left4::Release_Lift_Button_tq);
  // About 12 pixels from the centre of a circle of radius 10: inside the widget's rectangle but on
  // a transparent pixel.
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(1, 1));
  QCOMPARE(press.count(), 0);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(10, 10));
  QCOMPARE(press.count(), 1);
  QCOMPARE(release.count(), 1);

  auto* p2 = new TqButton_Left2(&parent);
  p2->SetupButton_tq(round, round, 0, 0);
  QSignalSpy pushRelease(p2, &TqButton_Left2::Release_Lift_Button_tq);
  // The press lands on the shape and the release on a corner of the rectangle, so this shows that
  // the release is tested against the shape as well.
  QTest::mousePress(p2, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseRelease(p2, Qt::LeftButton, {}, QPoint(19, 0));  // a corner: outside the shape
  QCOMPARE(pushRelease.count(), 0);
}

// A button without pictures has nothing that can be hit, so a click must pass without a signal and
// without reading a pixel of a null pixmap.
void tst_buttons::unsetButtonIgnoresMouse() {
  QWidget parent;
  auto* b = new TqButton_Left4(&parent);
  QSignalSpy press(b, &TqButton_Left4::Press_Lift_Button_tq);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(0, 0));
  QCOMPARE(press.count(), 0);

  // A picture that failed to load gives a 0 x 0 button that cannot be hit.
  auto* p = new TqButton_Left2(&parent);
  // A path that cannot be loaded gives a null QPixmap of size 0 x 0, and the button takes its size
  // from that picture.
  p->SetupButton_tq(QPixmap(":pic/no_such_picture.png"), QPixmap(), 0, 0);
  QCOMPARE(p->size(), QSize(0, 0));
  QSignalSpy pushPress(p, &TqButton_Left2::Press_Lift_Button_tq);
  QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(0, 0));
  QCOMPARE(pushPress.count(), 0);
}

// The push button has no latch, so the release returns it to the picture it had before the press.
void tst_buttons::pushButtonShowsPressedWhileHeld() {
  Push p;
  QSignalSpy press(p.button, &TqButton_Left2::Press_Lift_Button_tq);
  QSignalSpy release(p.button, &TqButton_Left2::Release_Lift_Button_tq);
  QTest::mousePress(p.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(p.shown(), kPressed);
  QCOMPARE(press.count(), 1);
  QTest::mouseRelease(p.button, Qt::LeftButton, {}, kInside);
  QCOMPARE(p.shown(), kReleased);
  QCOMPARE(release.count(), 1);
}

void tst_buttons::pushButtonDragOutCancels() {
  Push p;
  QSignalSpy release(p.button, &TqButton_Left2::Release_Lift_Button_tq);
  QTest::mousePress(p.button, Qt::LeftButton, {}, kInside);
  QTest::mouseMove(p.button, kOutside);
  QCOMPARE(p.shown(), kReleased);
  QTest::mouseMove(p.button, kInside);
  QCOMPARE(p.shown(), kPressed);
  // Leaves a second time, showing that the position at the release decides and not whether the
  // pointer ever came back.
  QTest::mouseMove(p.button, kOutside);
  QTest::mouseRelease(p.button, Qt::LeftButton, {}, kOutside);
  QCOMPARE(release.count(), 0);
  QCOMPARE(p.shown(), kReleased);
}

QTEST_MAIN(tst_buttons)
#include "tst_buttons.moc"
