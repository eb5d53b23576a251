/*
 * Checks how the filter panel combines a preset, a fine slider, a shift slider and the
 * demodulation mode into one SendBandwidth report of width, centre, preset index and store flag.
 * The tests change one input at a time and compare the report, the two labels, the latches and the
 * sketch's marker. The expected centre is half the width plus the shift slider's value in the
 * sideband and CW cases, and the slider's value minus 200 in modes 4 and 5. Picking a preset puts
 * the fine slider back to 50, its full width.
 */
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "TqBandwidthW.h"
#include "TqButton_Left4.h"
#include "TqGraphBandwidth.h"
#include "TqSlider_H.h"

namespace {
QList<bool> latches(const TqBandwidthW& panel) {
  QList<bool> on;
  for (int i = 0; i < 10; ++i) on << panel.PresetButton(i)->isLatchedOn();
  return on;
}

QList<bool> onlyOn(int index) {
  QList<bool> on;
  for (int i = 0; i < 10; ++i) on << (i == index);
  return on;
}

// Mirrors the argument order of SendBandwidth. The index is text while width and centre are int,
// so numbers from a data row need QString::number first.
QList<QVariant> report(int bw, int centre, const QString& index, bool store) {
  return {bw, centre, index, store};
}

void click(QWidget* w, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(w, button, {}, w->rect().center());
}

// Builds the wheel event by hand and delivers it with sendEvent, which returns after the widget
// has handled it, so the report can be checked at once. A delta of 120 is one notch of a standard
// wheel; the sign gives the direction.
void wheelNotch(QWidget* w, int delta) {
  const QPointF pos = QRectF(w->rect()).center();
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}
}  // namespace

class TestBandwidthW : public QObject {
  Q_OBJECT

 private:
  void showPanel(TqBandwidthW& panel) {
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
  }

 private slots:
  void freshPanelShowsLsbDefault() {
    TqBandwidthW panel(0, 0, nullptr);
    QCOMPARE(panel.BandwidthLabel()->text(), QString("Bandwidth 2400Hz"));
    // 2400 / 2 + 200 = 1400, with the shift slider resting at 200, the middle of its 0 to 400
    // range.
    QCOMPARE(panel.ShiftLabel()->text(), QString("Shift 1400Hz"));
    QCOMPARE(panel.Sketch()->MarkerX(), 100);  // lower side
    QCOMPARE(panel.FineSlider()->LastValue, 50);
    QCOMPARE(panel.ShiftSlider()->LastValue, 200);
    QCOMPARE(latches(panel), onlyOn(4));
  }

  void mainWindowSelectionAtStartUp() {
    TqBandwidthW panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    // The third argument is the store flag and comes back unchanged as the last value of the
    // report.
    panel.SelectBandwidth(4, 3, false);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), report(2400, 1400, "4", false));
    QCOMPARE(panel.BandwidthLabel()->text(), QString("Bandwidth 2400Hz"));
    QCOMPARE(panel.ShiftLabel()->text(), QString("Shift 1400Hz"));
    QCOMPARE(latches(panel), onlyOn(4));
    QCOMPARE(panel.Sketch()->MarkerX(), 13);  // upper side
  }

  // Only a click asks for the preset to be stored, and the fine slider's
  // jump back to full width adds no report of its own.
  void presetClickStoresWithOneReport() {
    TqBandwidthW panel(0, 0, nullptr);
    showPanel(panel);
    panel.SelectBandwidth(4, 3, false);
    // Moves the slider away from 50, so that the preset click really has to bring it back.
    panel.FineSlider()->SetValue(10);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);

    click(panel.PresetButton(6));
    QCOMPARE(spy.count(), 1);
    // 6000 / 2 + 200 = 3200; the true at the end is what a click adds compared with
    // SelectBandwidth above.
    QCOMPARE(spy.at(0), report(6000, 3200, "6", true));
    QCOMPARE(panel.FineSlider()->LastValue, 50);
    QCOMPARE(latches(panel), onlyOn(6));

    // Already selected: reported again with store, stays on.
    click(panel.PresetButton(6));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), report(6000, 3200, "6", true));
    QCOMPARE(latches(panel), onlyOn(6));
  }

  // The fine value 0 to 50 runs linearly from the next narrower preset up to the chosen one. For
  // 2400 at 25, the next one is 1800: 1800 + 600 * 25 / 50 = 2100, centre 1050 + 200 = 1250. The
  // narrowest preset, 250, goes down to 200.
  void fineSliderNarrowsToNextPreset_data() {
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("fine");
    QTest::addColumn<int>("bandwidth");
    QTest::addColumn<int>("centre");
    QTest::newRow("250 at 0") << 0 << 3 << 0 << 200 << 100 + 200;
    QTest::newRow("25k at 0") << 9 << 3 << 0 << 15000 << 7500 + 200;
    QTest::newRow("2400 at 25") << 4 << 2 << 25 << 2100 << 1050 + 200;
    // One step above the bottom: 1000 + 800 * 1 / 50 = 1016.
    QTest::newRow("1800 at 1") << 3 << 0 << 1 << 1016 << 508 + 200;
    QTest::newRow("6000 at 49") << 6 << 6 << 49 << 5940 << 2970 + 200;
    // In mode 4 the half width is not added to the centre, so narrowing leaves it at 0.
    QTest::newRow("AM keeps the carrier centred") << 7 << 4 << 0 << 6000 << 0;
  }

  void fineSliderNarrowsToNextPreset() {
    QFETCH(int, preset);
    QFETCH(int, mode);
    QFETCH(int, fine);
    QFETCH(int, bandwidth);
    QFETCH(int, centre);
    TqBandwidthW panel(0, 0, nullptr);
    panel.SelectBandwidth(preset, mode, false);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    panel.FineSlider()->SetValue(fine);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0), report(bandwidth, centre, QString::number(preset), false));
    QCOMPARE(panel.BandwidthLabel()->text(), QString("Bandwidth %1Hz").arg(bandwidth));
    QCOMPARE(panel.ShiftLabel()->text(), QString("Shift %1Hz").arg(centre));
  }

  // A right click centres a slider; a wheel notch moves it by one unit.
  void sliderMouseInput() {
    TqBandwidthW panel(0, 0, nullptr);
    showPanel(panel);
    panel.SelectBandwidth(4, 3, false);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);

    click(panel.FineSlider(), Qt::RightButton);
    QCOMPARE(spy.last(), report(2100, 1050 + 200, "4", false));
    wheelNotch(panel.FineSlider(), 120);
    // The notch takes the slider from 25 to 26: 1800 + 600 * 26 / 50 = 2112.
    QCOMPARE(spy.last(), report(2112, 1056 + 200, "4", false));

    wheelNotch(panel.ShiftSlider(), -120);
    // The shift slider went from 200 to 199 and the centre followed by 1 Hz, while the narrowed
    // width stayed.
    QCOMPARE(spy.last(), report(2112, 1056 + 199, "4", false));
    click(panel.ShiftSlider(), Qt::RightButton);
    QCOMPARE(spy.last(), report(2112, 1056 + 200, "4", false));

    panel.SetDemodMode(4, false);
    click(panel.ShiftSlider(), Qt::RightButton);
    QCOMPARE(spy.last(), report(2112, 0, "4", false));
  }

  // At width 2400 the sideband rows give 1200 plus the slider, so 0 yields 1200 and 400 yields
  // 1600. Modes 4 and 5 give the slider minus 200, from -200 to 200.
  void amCentresOnTheCarrier_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("shiftValue");
    QTest::addColumn<int>("centre");
    QTest::newRow("AM middle") << 4 << 200 << 0;
    QTest::newRow("AM left end") << 4 << 0 << -200;
    QTest::newRow("FM right end") << 5 << 400 << 200;
    QTest::newRow("USB left end") << 3 << 0 << 1200;
    QTest::newRow("CW lower right end") << 0 << 400 << 1600;
  }

  void amCentresOnTheCarrier() {
    QFETCH(int, mode);
    QFETCH(int, shiftValue);
    QFETCH(int, centre);
    TqBandwidthW panel(0, 0, nullptr);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    panel.SetDemodMode(mode, false);
    panel.ShiftSlider()->SetValue(shiftValue);
    // SetDemodMode and the slider move send one report apiece; the second has both changes in it.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1), report(2400, centre, "4", false));
    QCOMPARE(panel.ShiftLabel()->text(), QString("Shift %1Hz").arg(centre));

    // The mode change alone, with the slider where it is.
    panel.SetDemodMode(mode, true);
    QCOMPARE(spy.last(), report(2400, centre, "4", true));
  }

  void swapReportsUnchangedValues() {
    TqBandwidthW panel(0, 0, nullptr);
    panel.SelectBandwidth(5, 3, false);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    panel.SetSwap(true);
    QCOMPARE(spy.count(), 1);
    // Swapping changes the drawing and not the numbers: 3000 / 2 + 200 = 1700 as before.
    QCOMPARE(spy.at(0), report(3000, 1700, "5", false));
    QCOMPARE(panel.Sketch()->Caption(), QString("SWAPPED"));
    QCOMPARE(panel.Sketch()->MarkerX(), 100);  // USB drawn on the lower side
  }

  // The fine setting belongs to a preset: picking a preset (also by a band
  // change) restores its full width before the report.
  void bandChangeResetsFineSlider() {
    TqBandwidthW panel(0, 0, nullptr);
    panel.SelectBandwidth(7, 2, false);
    // Narrows preset 7 completely; if this setting survived the change of preset, the report below
    // could not show the full 1000.
    panel.FineSlider()->SetValue(0);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    panel.SelectBandwidth(2, 8, false);  // a stored RTTY id takes the side branch
    QCOMPARE(spy.count(), 1);
    // Mode 8 follows the sideband rule: 1000 / 2 + 200 = 700.
    QCOMPARE(spy.at(0), report(1000, 700, "2", false));
  }

  void presetOutsideRangeIsIgnored_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("10") << 10;
    QTest::newRow("-1") << -1;
  }

  void presetOutsideRangeIsIgnored() {
    QFETCH(int, index);
    TqBandwidthW panel(0, 0, nullptr);
    panel.SelectBandwidth(6, 3, false);
    QSignalSpy spy(&panel, &TqBandwidthW::SendBandwidth);
    panel.SelectBandwidth(index, 3, false);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(latches(panel), onlyOn(6));
    // The rejected call sends nothing, so a mode call is used to make the panel report the preset
    // it still holds.
    panel.SetDemodMode(3, false);
    QCOMPARE(spy.at(0), report(6000, 3200, "6", false));
  }
};

QTEST_MAIN(TestBandwidthW)
#include "tst_bandwidthw.moc"
