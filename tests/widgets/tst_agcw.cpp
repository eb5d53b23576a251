/*
 * Checks how the AGC panel turns button clicks and stored texts into SendAgcParms reports. A test
 * builds its own TqAgcW, drives it through mouse clicks or SetAgcParms, and reads the emissions
 * back through a QSignalSpy, next to the panel's flags and the latches of its buttons. The spy is
 * attached after any preparing call, so its count covers just the step under test. Speed indexes
 * 0, 1 and 2 go with release values 0.1, 0.04 and 0.01; an index outside that range is kept but
 * sends nothing.
 */
#include <QSignalSpy>
#include <QTest>

#include "TqAgcW.h"
#include "TqButton_Left4.h"

namespace {
// rect() is in the button's own coordinates, which is what mouseClick expects, so the position of
// the button in the panel does not matter.
void click(TqButton_Left4* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

QList<bool> speedLatches(const TqAgcW& panel) {
  return {panel.SpeedButton(0)->isLatchedOn(), panel.SpeedButton(1)->isLatchedOn(),
          panel.SpeedButton(2)->isLatchedOn()};
}

// One SendAgcParms as (agcOn, release, gain10dB).
struct Parms {
  int agcOn;
  double release;
  bool gain;
};

// The spy keeps arguments as QVariants in emission order. Index i must be below spy.count(),
// because at() does no recovery for a missing entry.
Parms parmsAt(const QSignalSpy& spy, int i) {
  return {spy.at(i).at(0).toInt(), spy.at(i).at(1).toDouble(), spy.at(i).at(2).toBool()};
}
}  // namespace

class TestAgcW : public QObject {
  Q_OBJECT

 private:
  // Real clicks follow this call, so it waits until the window system has exposed the panel.
  void showPanel(TqAgcW& panel) {
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
  }

 private slots:
  void freshPanel() {
    TqAgcW panel(nullptr);
    QCOMPARE(panel.agcOn, false);
    QCOMPARE(panel.speed, 2);
    QCOMPARE(panel.gain10dB, false);
    // The extra parentheses keep the commas inside the braces from being read as separators of
    // macro arguments.
    QCOMPARE(speedLatches(panel), (QList<bool>{false, false, true}));
    QVERIFY(!panel.AgcButton()->isLatchedOn());
    QVERIFY(!panel.GainButton()->isLatchedOn());
    QCOMPARE(panel.size(), QSize(42, 118));
  }

  // Toggles keep flag and picture in step and always send all three values.
  void clicksSendAllThreeValues() {
    TqAgcW panel(nullptr);
    showPanel(panel);
    QSignalSpy spy(&panel, &TqAgcW::SendAgcParms);

    click(panel.AgcButton());
    QCOMPARE(spy.count(), 1);
    Parms p = parmsAt(spy, 0);
    QCOMPARE(p.agcOn, 1);
    // The AGC click did not touch the speed; 0.01 belongs to index 2, the one a new panel starts
    // with.
    QCOMPARE(p.release, 0.01);
    QCOMPARE(p.gain, false);
    QVERIFY(panel.AgcButton()->isLatchedOn());

    click(panel.GainButton());
    p = parmsAt(spy, 1);
    QCOMPARE(p.agcOn, 1);
    QCOMPARE(p.release, 0.01);
    QCOMPARE(p.gain, true);
    QVERIFY(panel.GainButton()->isLatchedOn());

    click(panel.GainButton());
    p = parmsAt(spy, 2);
    QCOMPARE(p.gain, false);
    QVERIFY(!panel.GainButton()->isLatchedOn());

    // SLOW already on: stays on, values sent again.
    click(panel.SpeedButton(2));
    QCOMPARE(spy.count(), 4);
    QCOMPARE(parmsAt(spy, 3).release, 0.01);
    QCOMPARE(speedLatches(panel), (QList<bool>{false, false, true}));

    // Moving from index 2 to 1 changes the release from 0.01 to 0.04, while agcOn stays 1 from the
    // first click and gain stays false from the third.
    click(panel.SpeedButton(1));
    QCOMPARE(spy.count(), 5);
    p = parmsAt(spy, 4);
    QCOMPARE(p.agcOn, 1);
    QCOMPARE(p.release, 0.04);
    QCOMPARE(p.gain, false);
    QCOMPARE(speedLatches(panel), (QList<bool>{false, true, false}));
    QCOMPARE(panel.speed, 1);

    click(panel.SpeedButton(0));
    QCOMPARE(parmsAt(spy, 5).release, 0.1);
    QCOMPARE(speedLatches(panel), (QList<bool>{true, false, false}));
  }

  // The first three columns are the texts handed to SetAgcParms, the rest is the expected state.
  // The release column is compared only in rows where emits is true, so 0.0 is a filler.
  void settingsTexts_data() {
    QTest::addColumn<QString>("agcText");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QString>("gainText");
    QTest::addColumn<bool>("agcOn");
    QTest::addColumn<bool>("gain");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("emits");
    QTest::addColumn<double>("release");

    QTest::newRow("on, fast, gain") << "1"
                                    << "0"
                                    << "1" << true << true << 0 << true << 0.1;
    QTest::newRow("slow stored") << "0"
                                 << "2"
                                 << "0" << false << false << 2 << true << 0.01;
    // The index 5 is stored as it came instead of being clamped: no speed button lights and no
    // signal goes out, yet both flags are still applied.
    QTest::newRow("speed out of range") << "1"
                                        << "5"
                                        << "0" << true << false << 5 << false << 0.0;
    QTest::newRow("negative speed") << "0"
                                    << "-1"
                                    << "1" << false << true << -1 << false << 0.0;
    QTest::newRow("flag 2 is off") << "2"
                                   << "1"
                                   << "0" << false << false << 1 << true << 0.04;
    // Together with the row before, this pins the flag rule: the text is converted to a number and
    // compared with 1, so "01" is on and "2" is off.
    QTest::newRow("flag 01 reads as 1") << "01"
                                        << "1"
                                        << "01" << true << true << 1 << true << 0.04;
    // A speed that is no number becomes 0, which is a valid index. Unlike 5 or -1 it therefore
    // lights button 0 and sends 0.1.
    QTest::newRow("not numbers") << "true"
                                 << "x"
                                 << "yes" << false << false << 0 << true << 0.1;
  }

  void settingsTexts() {
    QFETCH(QString, agcText);
    QFETCH(QString, speedText);
    QFETCH(QString, gainText);
    QFETCH(bool, agcOn);
    QFETCH(bool, gain);
    QFETCH(int, speed);
    QFETCH(bool, emits);
    QFETCH(double, release);

    TqAgcW panel(nullptr);
    // Start from the opposite flags so that forcing shows.
    panel.SetAgcParms(agcOn ? "0" : "1", "2", gain ? "0" : "1");
    // Created after the preparing call, whose speed "2" is valid and would otherwise add an
    // emission to the count.
    QSignalSpy spy(&panel, &TqAgcW::SendAgcParms);
    panel.SetAgcParms(agcText, speedText, gainText);

    QCOMPARE(panel.agcOn, agcOn);
    QCOMPARE(panel.gain10dB, gain);
    QCOMPARE(panel.speed, speed);
    QCOMPARE(panel.AgcButton()->isLatchedOn(), agcOn);
    QCOMPARE(panel.GainButton()->isLatchedOn(), gain);
    QList<bool> lit{false, false, false};
    // The rows with 5 and -1 would index outside the three entries; for them the expectation stays
    // all dark.
    if (speed >= 0 && speed <= 2) lit[speed] = true;
    QCOMPARE(speedLatches(panel), lit);

    QCOMPARE(spy.count(), emits ? 1 : 0);
    if (emits) {
      const Parms p = parmsAt(spy, 0);
      QCOMPARE(p.agcOn, agcOn ? 1 : 0);
      QCOMPARE(p.release, release);
      QCOMPARE(p.gain, gain);
    }
  }

  // After a damaged speed nothing reaches the engine until a speed button
  // is clicked; then all three current values go.
  void damagedSpeedWaitsForASpeedClick() {
    TqAgcW panel(nullptr);
    showPanel(panel);
    panel.SetAgcParms("1", "5", "0");
    QSignalSpy spy(&panel, &TqAgcW::SendAgcParms);

    // The click still updates the flag and the picture; just the emission is held back while speed
    // is 5.
    click(panel.GainButton());
    QCOMPARE(spy.count(), 0);
    QVERIFY(panel.gain10dB);
    QVERIFY(panel.GainButton()->isLatchedOn());

    click(panel.SpeedButton(1));
    QCOMPARE(spy.count(), 1);
    const Parms p = parmsAt(spy, 0);
    QCOMPARE(p.agcOn, 1);
    QCOMPARE(p.release, 0.04);
    // The gain set by the silent click is delivered now, so nothing the user changed meanwhile is
    // lost.
    QCOMPARE(p.gain, true);
  }
};

QTEST_MAIN(TestAgcW)
#include "tst_agcw.moc"
