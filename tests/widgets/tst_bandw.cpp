/*
 * Checks the band panel as a store of four values for fifteen bands: centre frequency, tuning
 * offset, bandwidth index and mode. Selecting a band, by click or SelectBand, latches its button
 * and emits SendBand with the stored values and the band being left. The tests write values back
 * through the setters or the Load methods, select again and compare the next report. Order
 * matters, since several setters and GetVfoFrqs write to whichever band is current at the time of
 * the call.
 */
#include <QSignalSpy>
#include <QTest>

#include "TqBandW.h"
#include "TqButton_Left4.h"

namespace {
// Fifteen entries joined by "|#|", in button order: entry 5 is 14000000 and entry 7 is 21000000.
// The last band, 14, has centre 0.
const QString kDefaultCentres =
    "1800000|#|3500000|#|5300000|#|7000000|#|10000000|#|14000000|#|18000000|#|21000000|#|"
    "24000000|#|28000000|#|50000000|#|70000000|#|144000000|#|430000000|#|0";

// Builds the list text for fifteen equal entries, such as "4|#|4|#|4" and so on, without a
// separator at either end.
QString fifteen(const QString& entry) { return QStringList(QList<QString>(15, entry)).join("|#|"); }

QList<bool> latches(const TqBandW& panel) {
  QList<bool> on;
  for (int b = 0; b < 15; ++b) on << panel.Button(b)->isLatchedOn();
  return on;
}

QList<bool> onlyOn(int band) {
  QList<bool> on;
  for (int b = 0; b < 15; ++b) on << (b == band);
  return on;
}

// Gives the arguments in the order and types of SendBand, so the result compares directly with an
// entry of a QSignalSpy. Centre and offset travel as text, the other three as int.
QList<QVariant> report(const QString& centre, const QString& offset, int previous, int bw,
                       int mode) {
  return {centre, offset, previous, bw, mode};
}

void click(TqButton_Left4* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }
}  // namespace

class TestBandW : public QObject {
  Q_OBJECT

 private slots:
  void freshPanelHoldsDefaults() {
    TqBandW panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    QCOMPARE(panel.CurrentBand, 0);
    QCOMPARE(latches(panel), onlyOn(0));
    QCOMPARE(panel.GetCenterFrqs(), kDefaultCentres);
    QCOMPARE(panel.GetBandwidths(), fifteen("4"));
    QCOMPARE(panel.GetMods(), fifteen("0"));
    // GetVfoFrqs first stores its argument as the offset of the current band, so 0 is passed to
    // leave the defaults as they are.
    QCOMPARE(panel.GetVfoFrqs(0), fifteen("0"));
    QCOMPARE(panel.size(), QSize(132, 122));
    // The constructor's own selection reached nobody connected later.
    QCOMPARE(spy.count(), 0);
  }

  void clickReportsBandAndLatchesIt() {
    TqBandW panel(0, 0, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy spy(&panel, &TqBandW::SendBand);

    click(panel.Button(7));
    QCOMPARE(spy.count(), 1);
    // Band 0 was current before, hence the third value 0; bandwidth "4" and mode "0" are stored as
    // text and arrive as integers.
    QCOMPARE(spy.at(0), report("21000000", "0", 0, 4, 0));
    QCOMPARE(panel.CurrentBand, 7);
    QCOMPARE(latches(panel), onlyOn(7));

    click(panel.Button(14));
    QCOMPARE(spy.at(1), report("0", "0", 7, 4, 0));
    QCOMPARE(latches(panel), onlyOn(14));
  }

  // The main window's reaction runs inside the emission: it stores the
  // offset of the band being left and the mode of the new band. A click on
  // the selected band reports what was stored before the click.
  void receiverWritesDuringEmission() {
    TqBandW panel(0, 0, nullptr);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    int tunedOffset = 0;
    QList<QList<QVariant>> seen;
    // The slot records the report before it writes anything back, so seen holds what the panel
    // sent and not what the slot changed.
    connect(&panel, &TqBandW::SendBand, this,
            [&](QString centre, QString offset, int previous, int bw, int mode) {
              seen << report(centre, offset, previous, bw, mode);
              panel.SetBandVfo(tunedOffset, previous);
              // SetBandMode acts on the current band. That is already the new band during the
              // emission, which the last check of this test relies on.
              panel.SetBandMode(7);
            });

    panel.SelectBand(5);
    tunedOffset = -1500;  // the user tunes on 14 MHz
    click(panel.Button(5));
    // The offset is still "0": -1500 was written to band 5 only while this report was being
    // delivered. Mode 7 comes from the slot's write during the earlier SelectBand(5).
    QCOMPARE(seen.last(), report("14000000", "0", 5, 4, 7));
    QCOMPARE(latches(panel), onlyOn(5));

    tunedOffset = 3000;  // then leaves for 7 MHz
    // Leaving band 5 makes the slot store 3000 for it, replacing -1500; returning to band 5 then
    // reports "3000".
    panel.SelectBand(3);
    tunedOffset = 0;
    panel.SelectBand(5);
    QCOMPARE(seen.last(), report("14000000", "3000", 3, 4, 7));
    QCOMPARE(panel.GetMods().split("|#|").at(3), QString("7"));
  }

  void writeBacksReachTheReport() {
    TqBandW panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    panel.SetBandVfo(-2500, 3);
    panel.SetBandVfo(77, 15);  // ignored
    panel.SetBandVfo(77, -1);  // ignored
    panel.SelectBand(3);
    // These three setters take no band number and write to band 3, selected just before.
    // SetBandVfo above names its band instead.
    panel.SetBandBandwidth("9");
    panel.SetBandMode(5);
    panel.SetNewCenterFrq("7074000");
    panel.SelectBand(0);
    panel.SelectBand(3);
    QCOMPARE(spy.last(), report("7074000", "-2500", 0, 9, 5));
    // Back to band 0 first: with band 3 current, the argument 0 of GetVfoFrqs would overwrite the
    // -2500 under test.
    panel.SelectBand(0);
    QCOMPARE(panel.GetVfoFrqs(0), "0|#|0|#|0|#|-2500|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0");
  }

  void getVfoFrqsStoresCurrentOffsetFirst() {
    TqBandW panel(0, 0, nullptr);
    panel.SelectBand(5);
    const QString text = panel.GetVfoFrqs(1200);
    QCOMPARE(text.split("|#|").at(5), QString("1200"));
    QCOMPARE(panel.GetVfoFrqs(1200), text);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    panel.SelectBand(5);
    QCOMPARE(spy.at(0).at(1).toString(), QString("1200"));
  }

  void bandOutsideRangeIsIgnored_data() {
    QTest::addColumn<int>("band");
    QTest::newRow("15") << 15;
    QTest::newRow("-1") << -1;
  }

  void bandOutsideRangeIsIgnored() {
    QFETCH(int, band);
    TqBandW panel(0, 0, nullptr);
    // Starts from band 4 and not the default 0, so a fallback to band 0 would be noticed.
    panel.SelectBand(4);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    panel.SelectBand(band);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.CurrentBand, 4);
    QCOMPARE(latches(panel), onlyOn(4));
  }

  void emptyCentreRoundTripsThroughListText() {
    TqBandW panel(0, 0, nullptr);
    panel.SelectBand(2);
    panel.SetNewCenterFrq("");
    const QString text = panel.GetCenterFrqs();
    // An empty entry leaves two separators side by side, "|#||#|", and must keep its place so that
    // later bands do not move down by one.
    QVERIFY(text.startsWith("1800000|#|3500000|#||#|7000000|#|"));

    TqBandW other(0, 0, nullptr);
    QSignalSpy spy(&other, &TqBandW::SendBand);
    other.LoadCenterFrqs(text);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(other.GetCenterFrqs(), text);
    other.SelectBand(2);
    QCOMPARE(spy.at(0).at(0).toString(), QString(""));
  }

  void loadTakesAtMostFifteenParts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mods");
    // Two parts replace entries 0 and 1; the other thirteen keep the 9 loaded beforehand.
    QTest::newRow("two parts") << "2|#|3"
                               << "2|#|3|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9";
    // Parts sixteen and seventeen, "5" and "6", are dropped.
    QTest::newRow("seventeen parts")
        << "0|#|1|#|2|#|3|#|4|#|5|#|6|#|7|#|8|#|9|#|0|#|1|#|2|#|3|#|4|#|5|#|6"
        << "0|#|1|#|2|#|3|#|4|#|5|#|6|#|7|#|8|#|9|#|0|#|1|#|2|#|3|#|4";
    // Splits into three parts: empty, "1" and empty. Entries 3 to 14 keep their 9.
    QTest::newRow("empty parts kept") << "|#|1|#|"
                                      << "|#|1|#||#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9";
    QTest::newRow("other separators are text")
        << "5|x|6"
        << "5|x|6|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9|#|9";
  }

  void loadTakesAtMostFifteenParts() {
    QFETCH(QString, text);
    QFETCH(QString, mods);
    TqBandW panel(0, 0, nullptr);
    // The nines tell entries left alone from entries overwritten, which the default "0" could not
    // do.
    panel.LoadMods(fifteen("9"));
    panel.SelectBand(6);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    panel.LoadMods(text);
    QCOMPARE(panel.GetMods(), mods);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(panel.CurrentBand, 6);
    QCOMPARE(latches(panel), onlyOn(6));
  }

  // Numbers that are not integers are reported as 0; out-of-range ones
  // unchanged (the receiving panels decide).
  void storedIndexesConvertToInt_data() {
    QTest::addColumn<QString>("bandwidth");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bwOut");
    QTest::addColumn<int>("modeOut");
    QTest::newRow("numbers") << "7"
                             << "8" << 7 << 8;
    QTest::newRow("not numbers") << "x"
                                 << "USB" << 0 << 0;
    QTest::newRow("empty") << ""
                           << "" << 0 << 0;
    QTest::newRow("out of range") << "12"
                                  << "-3" << 12 << -3;
  }

  void storedIndexesConvertToInt() {
    QFETCH(QString, bandwidth);
    QFETCH(QString, mode);
    QFETCH(int, bwOut);
    QFETCH(int, modeOut);
    TqBandW panel(0, 0, nullptr);
    // A text without separator fills entry 0 only, the band selected below. Selecting the band
    // that is already current still emits.
    panel.LoadBandwidths(bandwidth);
    panel.LoadMods(mode);
    QSignalSpy spy(&panel, &TqBandW::SendBand);
    panel.SelectBand(0);
    QCOMPARE(spy.at(0).at(3).toInt(), bwOut);
    QCOMPARE(spy.at(0).at(4).toInt(), modeOut);
  }
};

QTEST_MAIN(TestBandW)
#include "tst_bandw.moc"
