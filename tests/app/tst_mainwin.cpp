// The main window: start-up state, placement, the slots' fan-out and their
// order, the sound configurations from the options dialog, the title-strip
// drag, the right-button menu and the window buttons.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTimer>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>
#include <complex>

#include "MainWinSdrProbe.h"
#include "TqVfo.h"

namespace {

// One user change in the options dialog, as the event Qt delivers for it:
// "rate+1" / "rate-1" a wheel notch down / up over the rate box,
// "latency=100" a latency picked, "radio=TEXT" the radio whose text begins
// with TEXT clicked, "background" the check box clicked.
void ChangeOptions(Options_Main_Sdr* dialog, const QString& change) {
  const auto combo = [dialog](const QString& item) {
    for (QComboBox* c : dialog->findChildren<QComboBox*>())
      if (c->findText(item) >= 0) return c;
    return static_cast<QComboBox*>(nullptr);
  };
  const QString value = change.section(QLatin1Char('='), 1);
  if (change.startsWith(QLatin1String("rate"))) {
    QComboBox* rate = combo(QStringLiteral("176400"));
    const int notch = change.endsWith(QLatin1String("+1")) ? -120 : 120;
    const QPointF at = rate->rect().center();
    QWheelEvent wheel(at, rate->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(rate, &wheel);
  } else if (change.startsWith(QLatin1String("latency="))) {
    QComboBox* latency = combo(QStringLiteral("400"));
    latency->setCurrentIndex(latency->findText(value));
  } else if (change.startsWith(QLatin1String("radio="))) {
    for (QRadioButton* rb : dialog->findChildren<QRadioButton*>())
      if (rb->text().startsWith(value)) QTest::mouseClick(rb, Qt::LeftButton);
  } else if (change == QLatin1String("background")) {
    QCheckBox* box = dialog->findChild<QCheckBox*>();
    QTest::mouseClick(box, Qt::LeftButton);
  }
}

// Where the engine and the displays differ from what the dialog shows.
QStringList DifferencesFromDialog(MainWinSdrProbe& p) {
  Options_Main_Sdr* d = p.options();
  const int rate = d->default_sample_rate().toInt();
  QStringList diff;
  const auto check = [&diff](const char* what, int have, int want) {
    if (have != want) diff << QStringLiteral("%1 %2, dialog %3").arg(what).arg(have).arg(want);
  };
  check("engine rate", p.engine()->sampleRate(), rate);
  check("engine latency", p.engine()->latencyMs(), d->default_card_latency().toInt());
  check("engine I channel", p.engine()->iChannel(), d->default_chan_conf() ? 1 : 0);
  check("engine sideband swap", p.engine()->sidebandSwap(), d->default_swap_usb_lsb());
  // The CW lower mode of the start-up band: the CW order, N + 1 taps.
  const int presets[6] = {1000, 1000, 800, 500, 240, 150};
  check("engine CW taps", p.engine()->tapCount(),
        presets[d->default_filter_size().toInt() - 1] + 1);
  check("display rate", p.display()->SampleRate(), rate);
  check("display background", p.display()->FillFlag(), d->default_graph_bg());
  if (p.rateLabel()->text() != QStringLiteral("Rate: %1Hz").arg(rate))
    diff << p.rateLabel()->text();
  return diff;
}

}  // namespace

class tst_MainWin : public QObject {
  Q_OBJECT

 private slots:
  void init() { fx.reset(new MainWinFixture); }
  void cleanup() { fx.reset(); }

  void startPosition_data();
  void startPosition();
  void startupStateWithoutSettings();
  void bandChangeFansOutInOrder();
  void pskBandDemodulatesAsCwUpper();
  void modeButtonBringsItsFilterInTheSamePoll();
  void tuneVfoUpdatesReadoutsAndEngine_data();
  void tuneVfoUpdatesReadoutsAndEngine();
  void typedCentreReachesDigitsBandAndScale();
  void readoutAndMixAgreeAtTheEdges_data();
  void readoutAndMixAgreeAtTheEdges();
  void bandMemoryFromAHigherRateLandsInside();
  void soundSetupRelabelsAndReinitialisesDisplay_data();
  void soundSetupRelabelsAndReinitialisesDisplay();
  void optionsStormAppliesTheLastStateOnce_data();
  void optionsStormAppliesTheLastStateOnce();
  void scaleButtonTwiceRestoresScale();
  void titleStripDrag_data();
  void titleStripDrag();
  void rightReleaseOpensMenuThatSaves();
  void closeAndMinimiseButtons();

 private:
  std::unique_ptr<MainWinFixture> fx;
};

void tst_MainWin::startPosition_data() {
  QTest::addColumn<QRect>("desktop");
  QTest::addColumn<QPoint>("expected");
  QTest::newRow("1280x1024") << QRect(0, 0, 1280, 1024) << QPoint(138, 262);
  QTest::newRow("1366x768") << QRect(0, 0, 1366, 768) << QPoint(181, 134);
  // (1003 - 1004) / 2 truncates toward zero.
  QTest::newRow("1003 wide") << QRect(0, 0, 1003, 768) << QPoint(0, 134);
  // Too small a desktop: the window is not clamped.
  QTest::newRow("800x600") << QRect(0, 0, 800, 600) << QPoint(-102, 50);
  // The desktop's own origin is not added.
  QTest::newRow("offset origin") << QRect(100, 50, 1280, 1024) << QPoint(138, 262);
}

void tst_MainWin::startPosition() {
  QFETCH(QRect, desktop);
  QFETCH(QPoint, expected);
  QCOMPARE(MainWinSdr::StartPosition(desktop, QSize(1004, 400)), expected);
}

void tst_MainWin::startupStateWithoutSettings() {
  MainWinSdr* w = fx->open();
  MainWinSdrProbe p = fx->probe();

  QCOMPARE(w->size(), QSize(1004, 400));
  QVERIFY(w->windowFlags() & Qt::FramelessWindowHint);
  QCOMPARE(w->windowTitle(), QStringLiteral("QM7TQ SDR "));
  QCOMPARE(w->pos(), MainWinSdr::StartPosition(QGuiApplication::primaryScreen()->geometry(),
                                               QSize(1004, 400)));

  QCOMPARE(p.volume()->LastValue, 10);
  QVERIFY(std::fabs(p.engine()->afGain() - 0.022689) < 1e-5);
  QCOMPARE(p.ypos()->LastValue, 50);
  QCOMPARE(p.display()->YOffset, 0);
  QCOMPARE(p.khzLabel()->text(), QStringLiteral("0.00 kHz"));
  QCOMPARE(p.rateLabel()->text(), QStringLiteral("Rate: 44100Hz"));
  QCOMPARE(p.bandBwLabel()->text(), QStringLiteral("Band Bandwidth: 44.10kHz"));

  // The start-up band (0, 1.8 MHz) is applied as a click on it would: its
  // CW lower mode through the 2400 Hz preset reaches the engine, the
  // display and the panels alike.
  QCOMPARE(p.band()->CurrentBand, 0);
  QVERIFY(p.band()->Button(0)->isLatchedOn());
  QCOMPARE(p.centreEdit()->text(), QStringLiteral("1800000"));
  QCOMPARE(p.digits()->CenterOffset(), 1800000);
  QCOMPARE(p.engine()->demodMode(), 0);
  QVERIFY(p.mode()->Button(0)->isLatchedOn());
  QVERIFY(p.display()->ShadeOnLowerSide());
  QCOMPARE(p.engine()->bandwidth(), 2400);
  QVERIFY(p.bandwidth()->PresetButton(4)->isLatchedOn());
  QVERIFY(p.engine()->tapCount() > 0);
  QVERIFY(!p.engine()->isIdle());
  QVERIFY(fx->sound.captureStarted());
}

void tst_MainWin::bandChangeFansOutInOrder() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  TqGraphDisplay* display = p.display();
  p.feedFrame();  // the display tunes at once from now on
  display->SetDirectFrq(700);

  // Band 7 (21 MHz) remembers -1500 Hz, preset 5 (3000 Hz) and USB.
  p.band()->SetBandVfo(-1500, 7);
  p.band()->LoadBandwidths(QStringLiteral("4|#|4|#|4|#|4|#|4|#|4|#|4|#|5"));
  p.band()->LoadMods(QStringLiteral("0|#|0|#|0|#|0|#|0|#|0|#|0|#|3"));

  // Each event notes what the window had already done when it arrived.
  QStringList events;
  const auto centreShown = [&] { return p.centreEdit()->text() == QLatin1String("21000000"); };
  const auto scaleMoved = [&] {
    return display->LabelValues().value(display->LabelCount() / 2) == 21.0;
  };
  QObject::connect(display, &TqGraphDisplay::Send_Tune, [&](int hz) {
    events << QStringLiteral("tune %1 centre=%2 scale=%3")
                  .arg(hz)
                  .arg(centreShown())
                  .arg(scaleMoved());
  });
  QObject::connect(p.bandwidth(), &TqBandwidthW::SendBandwidth,
                   [&](int bw, int c, QString idx, bool store) {
                     events << QStringLiteral("bw %1 %2 %3 %4 engine-mode=%5")
                                   .arg(bw)
                                   .arg(c)
                                   .arg(idx)
                                   .arg(store)
                                   .arg(p.engine()->demodMode());
                   });
  QObject::connect(p.mode(), &TqModeW::SendMode, [&](int m, int id) {
    events << QStringLiteral("mode %1 %2 scale=%3").arg(m).arg(id).arg(scaleMoved());
  });

  TqButton_Left4* b21 = p.band()->Button(7);
  QTest::mouseClick(b21, Qt::LeftButton, Qt::NoModifier, b21->rect().center());
  QCOMPARE(p.band()->CurrentBand, 7);

  // SendMode is noted after the window's own SetMode has run (its receiver
  // was connected first), so the nested passband report comes before it.
  const QStringList expected = {
      QStringLiteral("tune -1500 centre=1 scale=0"),
      QStringLiteral("bw 3000 1700 5 0 engine-mode=0"),  // preset for the stored mode id
      QStringLiteral("bw 3000 1700 5 0 engine-mode=3"),  // from SetMode, engine already USB
      QStringLiteral("mode 3 3 scale=0"),
  };
  QCOMPARE(events, expected);

  // The band being left keeps the offset it was tuned to.
  QCOMPARE(p.band()->GetVfoFrqs(display->TuningOffset).split(QStringLiteral("|#|")).at(0),
           QStringLiteral("700"));
  QCOMPARE(p.band()->GetMods().split(QStringLiteral("|#|")).at(7), QStringLiteral("3"));
  // Preset choices made by a band change are not stored again.
  QCOMPARE(p.band()->GetBandwidths().split(QStringLiteral("|#|")).at(7), QStringLiteral("5"));

  // Every receiver ends on the new band.
  QCOMPARE(p.centreEdit()->text(), QStringLiteral("21000000"));
  QCOMPARE(p.digits()->CenterOffset(), 21000000);
  QCOMPARE(p.digits()->LastValue(), -1500);
  QCOMPARE(p.khzLabel()->text(), QStringLiteral("-1.500 kHz"));
  QCOMPARE(display->TuningOffset, -1500);
  QVERIFY(scaleMoved());
  QCOMPARE(p.engine()->demodMode(), 3);
  QCOMPARE(p.engine()->bandwidth(), 3000);
  QCOMPARE(p.engine()->passbandCentre(), 1700);
  QVERIFY(std::fabs(p.engine()->tuningStep().imag() - std::sin(-6.283185307179586 * 1500 / 44100)) <
          1e-12);
}

void tst_MainWin::pskBandDemodulatesAsCwUpper() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.band()->LoadMods(QStringLiteral("0|#|0|#|0|#|7"));
  QSignalSpy bw(p.bandwidth(), &TqBandwidthW::SendBandwidth);

  p.band()->SelectBand(3);

  QCOMPARE(p.engine()->demodMode(), 1);
  QCOMPARE(p.band()->GetMods().split(QStringLiteral("|#|")).at(3), QStringLiteral("7"));
  QVERIFY(!p.display()->ShadeOnLowerSide());  // CW upper
  // The last passband report is the one for CW upper: beside the carrier.
  QCOMPARE(bw.last().at(0).toInt(), 2400);
  QCOMPARE(bw.last().at(1).toInt(), 1400);
  QCOMPARE(p.engine()->passbandCentre(), 1400);
}

// At no moment of a mode change can a poll find the new mode on the taps of
// another: the engine takes the mode and its filters together. The orders
// tell the taps apart: CW and SSB 240, AM and FM 200.
void tst_MainWin::modeButtonBringsItsFilterInTheSamePoll() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  TqSdrCore* e = p.engine();
  const auto order = [e](int mode) {
    const int* sizes = e->filterSizes();
    return mode <= 1 ? sizes[0] : (mode == 4 || mode == 5) ? sizes[2] : sizes[1];
  };
  QStringList mismatches;
  const auto check = [&](const char* when) {
    if (e->tapCount() != order(e->demodMode()) + 1)
      mismatches << QStringLiteral("%1: mode %2 on %3 taps")
                        .arg(QLatin1String(when))
                        .arg(e->demodMode())
                        .arg(e->tapCount());
  };
  p.beforeBandwidthReachesEngine([&] { check("before a passband report"); });
  QVERIFY(order(3) != order(5));

  for (int id : {2, 5, 3, 4, 5, 0, 5, 6, 5, 2}) {
    TqButton_Left4* b = p.mode()->Button(id);
    QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, b->rect().center());
    QCOMPARE(e->demodMode(), id);
    check("after the click");
  }
  QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
}

void tst_MainWin::tuneVfoUpdatesReadoutsAndEngine_data() {
  QTest::addColumn<int>("hz");
  QTest::addColumn<QString>("label");
  QTest::newRow("-1500") << -1500 << QStringLiteral("-1.500 kHz");
  QTest::newRow("0") << 0 << QStringLiteral("0.000 kHz");
  QTest::newRow("-5") << -5 << QStringLiteral("-0.005 kHz");
  QTest::newRow("12345") << 12345 << QStringLiteral("12.345 kHz");
}

void tst_MainWin::tuneVfoUpdatesReadoutsAndEngine() {
  QFETCH(int, hz);
  QFETCH(QString, label);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.digits()->SetCenterOffset(QStringLiteral("7000000"));

  p.tune_vfo(hz);

  QCOMPARE(p.khzLabel()->text(), label);
  QCOMPARE(p.digits()->LastValue(), hz);
  const double theta = 6.283185307179586 * hz / 44100;
  QVERIFY(std::fabs(p.engine()->tuningStep().real() - std::cos(theta)) < 1e-12);
  QVERIFY(std::fabs(p.engine()->tuningStep().imag() - std::sin(theta)) < 1e-12);
}

void tst_MainWin::typedCentreReachesDigitsBandAndScale() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.feedFrame();
  p.band()->SelectBand(2);

  // Typing goes through textEdited; setText from a band change does not.
  QTest::keyClicks(p.centreEdit(), QStringLiteral("5351"));
  const QString typed = p.centreEdit()->text();
  QCOMPARE(p.digits()->CenterOffset(), typed.toInt());
  QCOMPARE(p.band()->GetCenterFrqs().split(QStringLiteral("|#|")).at(2), typed);
  QCOMPARE(p.display()->LabelValues().value(p.display()->LabelCount() / 2), typed.toInt() / 1e6);
  // Only the current band's memory took it.
  QCOMPARE(p.band()->GetCenterFrqs().split(QStringLiteral("|#|")).at(1), QStringLiteral("3500000"));
}

namespace {

// The offset the engine mixes with, in (-rate/2, rate/2]: a signal this far
// from the centre is the one brought to 0 Hz and heard.
double MixOffset(TqSdrCore* engine) {
  const std::complex<double> step = engine->tuningStep();
  return std::atan2(step.imag(), step.real()) * engine->sampleRate() / 6.283185307179586;
}

void Wheel(QWidget* w, int delta) {
  const QPointF pos(10, 10);
  QWheelEvent e(pos, w->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// A rate change applied as the dialog sends it; a set-up that comes right
// after another is kept until the first has settled, so this waits for it.
[[nodiscard]] bool SetUpAndSettle(MainWinSdrProbe& p, const QString& rate) {
  p.soundSetup(rate);
  return QTest::qWaitFor([&p] { return p.soundSetupIdle(); }, 2000);
}

enum EdgeAction { Knob, DisplayWheel, Click, RateChange, BandRecall };

}  // namespace

// Whatever moves the tuning, the readout and the engine's mix name the same
// offset, and it stays inside what the rate in force shows.
void tst_MainWin::readoutAndMixAgreeAtTheEdges_data() {
  QTest::addColumn<QStringList>("rates");  // set up in turn, each with a frame
  QTest::addColumn<int>("modeId");
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("action");
  QTest::addColumn<int>("amount");
  QTest::addColumn<int>("times");
  QTest::addColumn<int>("hz");
  const QStringList none;
  const QStringList down{"192000", "48000"};
  const QStringList up{"48000", "192000"};
  // 441 knob steps of 100 Hz from +509 Hz would name 1.844609 MHz on
  // 1.8 MHz and still mix at +509 Hz.
  QTest::newRow("knob, upper edge") << none << 2 << 509 << int(Knob) << 120 << 441 << 22049;
  QTest::newRow("knob, lower edge, after 192000 to 48000")
      << down << 2 << -509 << int(Knob) << -120 << 300 << -23999;
  QTest::newRow("display wheel, lower edge")
      << none << 3 << -509 << int(DisplayWheel) << -120 << 600 << -22049;
  QTest::newRow("display wheel, upper edge, after 48000 to 192000")
      << up << 3 << 0 << int(DisplayWheel) << 120 << 2500 << 95999;
  QTest::newRow("click, last column, LSB") << none << 2 << 0 << int(Click) << 989 << 1 << 22049;
  QTest::newRow("click, first column, USB, after 192000 to 48000")
      << down << 3 << 0 << int(Click) << 0 << 1 << -23999;
  // Kept through the set-up, then 48527 Hz would mix at +527 Hz.
  QTest::newRow("rate change, 192000 to 48000")
      << QStringList{"192000"} << 2 << 48527 << int(RateChange) << 48000 << 1 << 23999;
  QTest::newRow("band offset from 192000, at 48000")
      << QStringList{"48000"} << 2 << 0 << int(BandRecall) << -60000 << 1 << -23999;
}

void tst_MainWin::readoutAndMixAgreeAtTheEdges() {
  QFETCH(QStringList, rates);
  QFETCH(int, modeId);
  QFETCH(int, start);
  QFETCH(int, action);
  QFETCH(int, amount);
  QFETCH(int, times);
  QFETCH(int, hz);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.feedFrame();
  for (const QString& rate : rates) {
    QVERIFY(SetUpAndSettle(p, rate));
    p.feedFrame();
  }
  p.band()->SelectBand(1);  // 3.5 MHz
  p.mode()->SelectMode(modeId);
  p.vfo()->SelectStep(100);
  p.display()->SetDirectFrq(start);

  for (int i = 0; i < times; ++i) {
    switch (action) {
      case Knob:
        Wheel(p.vfo()->Knob(), amount);
        break;
      case DisplayWheel:
        Wheel(p.display(), amount);
        break;
      case Click:
        QTest::mouseClick(p.display(), Qt::LeftButton, Qt::NoModifier, QPoint(amount, 50));
        break;
      case RateChange:
        QVERIFY(SetUpAndSettle(p, QString::number(amount)));
        p.feedFrame();
        break;
      case BandRecall:
        p.band()->LoadVfoFrqs(QStringLiteral("0|#|0|#|%1").arg(amount));
        p.band()->SelectBand(2);
        break;
    }
  }

  QCOMPARE(p.display()->TuningOffset, hz);
  QCOMPARE(p.digits()->LastValue(), hz);
  QCOMPARE(p.khzLabel()->text(), QStringLiteral("%1 kHz").arg(hz / 1000.0, 0, 'f', 3));
  const double mix = MixOffset(p.engine());
  QVERIFY2(std::fabs(mix - hz) < 0.01,
           qPrintable(QStringLiteral("readout %1 Hz, mix %2 Hz").arg(hz).arg(mix)));
}

// A band tuned at 192000 Hz and recalled at 48000 Hz is tuned to the edge;
// the other bands' memories are left as they were, and the band itself
// keeps, when it is left, the offset it was then tuned to.
void tst_MainWin::bandMemoryFromAHigherRateLandsInside() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QVERIFY(SetUpAndSettle(p, QStringLiteral("48000")));
  p.feedFrame();
  p.band()->LoadVfoFrqs(QStringLiteral("0|#|60000|#|-70000|#|95999"));

  p.band()->SelectBand(1);
  QCOMPARE(p.digits()->LastValue(), 23999);
  QCOMPARE(p.band()->GetVfoFrqs(p.display()->TuningOffset).split(QStringLiteral("|#|")).mid(0, 4),
           (QStringList{"0", "23999", "-70000", "95999"}));

  p.band()->SelectBand(2);
  QCOMPARE(p.digits()->LastValue(), -23999);
  QCOMPARE(p.band()->GetVfoFrqs(p.display()->TuningOffset).split(QStringLiteral("|#|")).mid(0, 4),
           (QStringList{"0", "23999", "-23999", "95999"}));

  // Back at 192000 Hz, band 3 still holds what it was tuned to there.
  QVERIFY(SetUpAndSettle(p, QStringLiteral("192000")));
  p.feedFrame();
  p.band()->SelectBand(3);
  QCOMPARE(p.digits()->LastValue(), 95999);
  QVERIFY(std::fabs(MixOffset(p.engine()) - 95999) < 0.01);
}

void tst_MainWin::soundSetupRelabelsAndReinitialisesDisplay_data() {
  QTest::addColumn<QString>("rate");
  QTest::addColumn<QString>("rateText");
  QTest::addColumn<QString>("bandText");
  QTest::addColumn<int>("engineRate");
  QTest::addColumn<bool>("engineSwap");
  QTest::newRow("96000") << "96000"
                         << "Rate: 96000Hz"
                         << "Band Bandwidth: 96.00kHz" << 96000 << true;
  // The nearest double to 11.025 lies above it.
  QTest::newRow("11025") << "11025"
                         << "Rate: 11025Hz"
                         << "Band Bandwidth: 11.03kHz" << 11025 << true;
  QTest::newRow("192000") << "192000"
                          << "Rate: 192000Hz"
                          << "Band Bandwidth: 192.00kHz" << 192000 << true;
  // Not a number (never offered by the dialog): the labels show 0 and the
  // engine refuses the configuration, keeping its own whole.
  QTest::newRow("not a number") << "fast"
                                << "Rate: 0Hz"
                                << "Band Bandwidth: 0.00kHz" << 44100 << false;
}

void tst_MainWin::soundSetupRelabelsAndReinitialisesDisplay() {
  QFETCH(QString, rate);
  QFETCH(QString, rateText);
  QFETCH(QString, bandText);
  QFETCH(int, engineRate);
  QFETCH(bool, engineSwap);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.feedFrame();
  p.display()->SetDirectFrq(900);
  QSignalSpy tune(p.display(), &TqGraphDisplay::Send_Tune);

  p.soundSetup(rate, /*swap=*/true, /*bg=*/false);

  QCOMPARE(p.rateLabel()->text(), rateText);
  QCOMPARE(p.bandBwLabel()->text(), bandText);
  QCOMPARE(p.engine()->sampleRate(), engineRate);
  QCOMPARE(p.engine()->sidebandSwap(), engineSwap);
  QVERIFY(!p.engine()->isIdle());
  QVERIFY(!p.display()->FillFlag());
  // The display waits for a frame at the new rate before it retunes.
  QVERIFY(!p.display()->FrameSeen());
  QCOMPARE(tune.count(), 0);
  if (rate.toInt() == 0) return;  // the display has no scale for rate 0
  p.feedFrame();
  QCOMPARE(tune.count(), 1);
  QCOMPARE(tune.at(0).at(0).toInt(), 900);
}

void tst_MainWin::optionsStormAppliesTheLastStateOnce_data() {
  QTest::addColumn<QStringList>("changes");
  // A wheel turned over the rate box, up and down again.
  QTest::newRow("rate wheel") << QStringList{"rate+1", "rate+1", "rate+1", "rate+1", "rate+1",
                                             "rate-1", "rate-1", "rate-1", "rate-1", "rate-1",
                                             "rate-1", "rate-1", "rate+1"};
  // Every control in turn: the state applied at the end is all of theirs.
  QTest::newRow("every control") << QStringList{
      "rate+1",        "latency=100", "radio=Left/Right = Q/I",
      "radio=USB/LSB", "radio=Best",  "background",
      "rate+1",        "latency=25",  "radio=Left/Right = I/Q",
      "radio=Good",    "rate-1"};
}

void tst_MainWin::optionsStormAppliesTheLastStateOnce() {
  QFETCH(QStringList, changes);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  Options_Main_Sdr* dialog = p.options();
  // Each sound set-up opens the capture device once.
  const auto applied = [this] { return fx->sound.calls(MemorySoundBackend::Op::CreateCapture); };
  QTRY_VERIFY(p.soundSetupIdle());
  const int before = applied();

  // A change that finds the receiver settled is applied at once, inside
  // the dialog's signal.
  ChangeOptions(dialog, changes.first());
  QCOMPARE(applied(), before + 1);
  QCOMPARE(DifferencesFromDialog(p), QStringList());

  // The rest arrive back to back, as Qt delivers the input that queued
  // while that apply held the GUI thread: none is applied on its own.
  for (const QString& change : changes.mid(1)) ChangeOptions(dialog, change);
  QCOMPARE(applied(), before + 1);

  // Then the last state once, and the engine runs what the dialog shows.
  QTRY_VERIFY(p.soundSetupIdle());
  QCOMPARE(applied(), before + 2);
  QCOMPARE(DifferencesFromDialog(p), QStringList());

  // Once settled, a single change is applied at once again.
  ChangeOptions(dialog, QStringLiteral("latency=300"));
  QCOMPARE(applied(), before + 3);
  QCOMPARE(DifferencesFromDialog(p), QStringList());
}

void tst_MainWin::scaleButtonTwiceRestoresScale() {
  fx->open();
  MainWinSdrProbe p = fx->probe();
  TqButton_Left4* button = p.scaleButton();
  QVERIFY(button->width() > 0);
  const QPoint centre = button->rect().center();

  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, centre);
  QVERIFY(p.display()->ScaleFlag);
  QVERIFY(button->isLatchedOn());
  QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, centre);
  QVERIFY(!p.display()->ScaleFlag);
  QVERIFY(!button->isLatchedOn());
}

void tst_MainWin::titleStripDrag_data() {
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("drags");
  QTest::newRow("left, row 0") << 0 << int(Qt::LeftButton) << true;
  QTest::newRow("left, row 19") << 19 << int(Qt::LeftButton) << true;
  QTest::newRow("left, row 20") << 20 << int(Qt::LeftButton) << false;
  QTest::newRow("right, row 5") << 5 << int(Qt::RightButton) << false;
}

void tst_MainWin::titleStripDrag() {
  QFETCH(int, row);
  QFETCH(int, button);
  QFETCH(bool, drags);
  MainWinSdr* w = fx->open();
  MainWinSdrProbe p = fx->probe();
  w->move(100, 100);
  const QPoint start = w->pos();
  const QPoint local(500, row);
  const Qt::MouseButton b = Qt::MouseButton(button);

  QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), b, b, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QCOMPARE(p.dragging(), drags);

  const QPoint to = w->mapToGlobal(local) + QPoint(30, 40);
  QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 40), to, Qt::NoButton, b, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QCOMPARE(w->pos(), drags ? start + QPoint(30, 40) : start);

  if (b == Qt::LeftButton) {
    // Any release ends the drag; later moves no longer move the window.
    QMouseEvent release(QEvent::MouseButtonRelease, local, to, b, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
    QVERIFY(!p.dragging());
    const QPoint after = w->pos();
    QMouseEvent move2(QEvent::MouseMove, local, to + QPoint(50, 0), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &move2);
    QCOMPARE(w->pos(), after);
  }
}

void tst_MainWin::rightReleaseOpensMenuThatSaves() {
  MainWinSdr* w = fx->open();
  MainWinSdrProbe p = fx->probe();
  p.volume()->SetValue(42);
  QVERIFY(!QFile::exists(fx->settingsPath()));

  // A left drag is in progress when the right button is released.
  const QPoint local(300, 10);
  QMouseEvent press(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QVERIFY(p.dragging());

  QStringList seen;
  bool shown = false;
  QMenu* menu = p.menu();
  QTimer::singleShot(0, [&] {
    shown = menu->isVisible();
    for (QAction* a : menu->actions()) seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
    for (QAction* a : menu->actions()) {
      if (a->text() == QLatin1String("Save Settings")) {
        a->trigger();
        menu->close();
      }
    }
  });
  QMouseEvent release(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), Qt::RightButton,
                      Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);

  QVERIFY(!p.dragging());
  QVERIFY(shown);
  QCOMPARE(seen, (QStringList{"Options", "-", "Save Settings"}));
  QVERIFY(fx->readSettings().contains("\ndefault_volume=42\n"));
}

void tst_MainWin::closeAndMinimiseButtons() {
  MainWinSdr* w = fx->open();
  MainWinSdrProbe p = fx->probe();
  w->show();
  QVERIFY(QTest::qWaitForWindowExposed(w));

  // The buttons take their own presses: no drag starts on the strip.
  TqButton_Left2* min = p.minButton();
  QTest::mouseClick(min, Qt::LeftButton, Qt::NoModifier, min->rect().center());
  QVERIFY(!p.dragging());
  QTRY_VERIFY(w->windowState() & Qt::WindowMinimized);

  w->showNormal();
  TqButton_Left2* close = p.closeButton();
  QTest::mouseClick(close, Qt::LeftButton, Qt::NoModifier, close->rect().center());
  QVERIFY(!p.dragging());
  QVERIFY(!w->isVisible());
}

QTEST_MAIN(tst_MainWin)
#include "tst_mainwin.moc"
