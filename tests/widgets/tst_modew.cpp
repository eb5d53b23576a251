/*
 * Drives the mode panel through SelectMode and through synthetic mouse events, and checks two
 * results: the demodulator number and id carried by SendMode, and the latch state of the ten
 * buttons. Each test builds its own panel, so none depends on the order of the others. States are
 * compared as lists of ten booleans indexed by id: latches reads the list from the panel and
 * onlyOn builds the expected one, so a second button left on fails just as a missing latch does.
 */
#include <QSignalSpy>
#include <QTest>

#include "TqButton_Left4.h"
#include "TqModeW.h"

namespace {
QList<bool> latches(const TqModeW& panel) {
  QList<bool> on;
  for (int id = 0; id < 10; ++id) on << panel.Button(id)->isLatchedOn();
  return on;
}

QList<bool> onlyOn(int id) {
  QList<bool> on;
  for (int k = 0; k < 10; ++k) on << (k == id);
  return on;
}

QPoint centre(QWidget* w) { return w->rect().center(); }
}  // namespace

class TestModeW : public QObject {
  Q_OBJECT

 private slots:
  void freshPanelLatchesCwl() {
    TqModeW panel(0, 0, nullptr);
    QCOMPARE(latches(panel), onlyOn(0));
    QCOMPARE(panel.size(), QSize(89, 122));
  }

  void selectModeReportsDemodAndId_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("demod");
    QTest::newRow("CWL") << 0 << 0;
    QTest::newRow("CWU") << 1 << 1;
    QTest::newRow("LSB") << 2 << 2;
    QTest::newRow("USB") << 3 << 3;
    QTest::newRow("AM") << 4 << 4;
    QTest::newRow("FM") << 5 << 5;
    QTest::newRow("IMD") << 6 << 6;
    // From here id and demodulator number differ: ids 7 to 9 report 1, the same as id 1, and the
    // signal's second argument tells them apart.
    QTest::newRow("PSK as CW upper") << 7 << 1;
    QTest::newRow("RTTY as CW upper") << 8 << 1;
    QTest::newRow("USER as CW upper") << 9 << 1;
  }

  void selectModeReportsDemodAndId() {
    QFETCH(int, id);
    QFETCH(int, demod);
    TqModeW panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqModeW::SendMode);
    panel.SelectMode(id);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), demod);
    QCOMPARE(spy.at(0).at(1).toInt(), id);
    QCOMPARE(latches(panel), onlyOn(id));
  }

  // The receiver runs inside the walk: lower ids already released, the
  // chosen one not yet latched, higher ones untouched.
  void signalComesAtItsPointOfTheWalk() {
    TqModeW panel(0, 0, nullptr);
    // Puts the old latch above the new id 7. Had it been at 3, it would already be released when
    // the signal comes, and the order of the walk would not show.
    panel.SelectMode(9);
    QList<bool> seen;
    QList<int> args;
    // Sender and receiver live in one thread, so the connection is direct and the lambda runs
    // before SelectMode(7) returns. A queued one would see the finished state instead.
    connect(&panel, &TqModeW::SendMode, this, [&](int mod, int id) {
      seen = latches(panel);
      args = {mod, id};
    });
    panel.SelectMode(7);
    QCOMPARE(args, (QList<int>{1, 7}));
    QCOMPARE(seen, onlyOn(9));  // 0..6 off, 7 not yet on, 9 still on
    QCOMPARE(latches(panel), onlyOn(7));
  }

  void idOutsideRangeReleasesAllSilently_data() {
    QTest::addColumn<int>("id");
    QTest::newRow("-1") << -1;
    QTest::newRow("10") << 10;
  }

  void idOutsideRangeReleasesAllSilently() {
    QFETCH(int, id);
    TqModeW panel(0, 0, nullptr);
    // Latches a button first, so that the release has something to clear; the spy is attached
    // afterwards and does not count this call.
    panel.SelectMode(3);
    QSignalSpy spy(&panel, &TqModeW::SendMode);
    panel.SelectMode(id);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(latches(panel), QList<bool>(10, false));
  }

  void clicksSelectAndReselect() {
    TqModeW panel(0, 0, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &TqModeW::SendMode);

    QTest::mouseClick(panel.Button(3), Qt::LeftButton, {}, centre(panel.Button(3)));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), (QList<QVariant>{3, 3}));
    QCOMPARE(latches(panel), onlyOn(3));

    // The button already on toggles off for an instant and is latched
    // on again; the same pair is reported again.
    QTest::mouseClick(panel.Button(3), Qt::LeftButton, {}, centre(panel.Button(3)));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), (QList<QVariant>{3, 3}));
    QCOMPARE(latches(panel), onlyOn(3));

    QTest::mouseClick(panel.Button(8), Qt::LeftButton, {}, centre(panel.Button(8)));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(spy.at(2), (QList<QVariant>{1, 8}));
    QCOMPARE(latches(panel), onlyOn(8));
  }

  void pressInsideReleaseOutsideChangesNothing() {
    TqModeW panel(0, 0, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &TqModeW::SendMode);
    TqButton_Left4* am = panel.Button(4);
    QTest::mousePress(am, Qt::LeftButton, {}, centre(am));
    // The position is relative to the button, so 5 pixels past its width and height is outside it.
    QTest::mouseRelease(am, Qt::LeftButton, {}, QPoint(am->width() + 5, am->height() + 5));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(latches(panel), onlyOn(0));
  }
};

QTEST_MAIN(TestModeW)
#include "tst_modew.moc"
