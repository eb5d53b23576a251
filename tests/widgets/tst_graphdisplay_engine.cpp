// The spectrum display fed by the real engine: a tone captured through the
// in-memory sound layer shows its peak in the column where its frequency
// belongs, and the cursor tuned to that frequency sits on the peak.

#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "MemorySoundBackend.h"
#include "TqGraphDisplay.h"
#include "TqSdrCore.h"

namespace {

int g_sizes[3] = {240, 240, 200};  // stands for the options dialog's filter sizes

}  // namespace

class TstGraphDisplayEngine : public QObject {
  Q_OBJECT

 private slots:
  // Tones sit midway between the two transform bins of one frame element,
  // so that element is the unambiguous peak.
  void toneLandsInItsColumn_data() {
    QTest::addColumn<QString>("rate");
    QTest::addColumn<int>("element");  // frame element of the tone
    QTest::addColumn<int>("column");   // display column: 989 - element
    QTest::newRow("44100, +5 kHz") << "44100" << 607 << 382;
    QTest::newRow("44100, -7 kHz") << "44100" << 337 << 652;
    QTest::newRow("11025, +2 kHz") << "11025" << 674 << 315;
  }

  void toneLandsInItsColumn() {
    QFETCH(QString, rate);
    QFETCH(int, element);
    QFETCH(int, column);
    const double fs = rate.toDouble();
    const double binHz = fs / 1980.0;
    // Element j holds bins 2i and 2i+1 of the transform, i = (j + 495) mod 990;
    // bins above N/2 are the negative frequencies.
    const int i = (element + 495) % 990;
    double bin = 2 * i + 0.5;
    if (bin > 990) bin -= 1980;
    const double toneHz = bin * binHz;

    MemorySoundBackend snd;
    SoundBackend::setCurrent(&snd);
    auto* core = new TqSdrCore;
    TqGraphDisplay display(0, 0, nullptr);
    display.SetupGraph(rate, true, false);
    connect(core, &TqSdrCore::Set_Graph, &display, &TqGraphDisplay::SetValue, Qt::QueuedConnection);
    int frames = 0;
    connect(
        core, &TqSdrCore::Set_Graph, this, [&frames](int, double*) { ++frames; },
        Qt::QueuedConnection);
    QSignalSpy tune(&display, &TqGraphDisplay::Send_Tune);

    core->SetBandwidth(2400, 1400);
    core->StartSound();
    core->StartCapture();
    core->SetDemodMode(3);
    core->SetupSpectrum();
    if (rate != "44100") core->SetupSound("0", "0", rate, false, false, g_sizes, 50, 5000);
    QCOMPARE(core->workingRate(), int(fs));

    // I on the left channel, Q on the right: e^(+j 2 pi f t) is a tone at +f.
    const int chunk = int(fs / 100);
    std::vector<int16_t> buf(2 * chunk);
    double phase = 0.0;
    const double dphi = 6.283185307179586 * toneHz / fs;
    for (int n = 0; n < 600 && frames < 4; ++n) {
      for (int k = 0; k < chunk; ++k) {
        buf[2 * k] = int16_t(std::lround(8000 * std::cos(phase)));
        buf[2 * k + 1] = int16_t(std::lround(8000 * std::sin(phase)));
        phase = std::fmod(phase + dphi, 6.283185307179586);
      }
      snd.pushCapture(buf.data(), chunk);
      snd.advancePlayFrames(chunk);
      QTest::qWait(10);
    }
    QVERIFY2(frames >= 4, qPrintable(QString("only %1 frames arrived").arg(frames)));
    QCOMPARE(display.HzPerPixel(), fs / 990);

    // The trace's highest point (smallest y) is the tone's column, far above
    // the rest of the trace.
    const QPolygon& trace = display.Trace();
    int peakX = -1, peakY = INT_MAX;
    std::vector<int> ys;
    for (int p = 1; p <= 990; ++p) {
      ys.push_back(trace[p].y());
      if (trace[p].y() < peakY) {
        peakY = trace[p].y();
        peakX = trace[p].x();
      }
    }
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    QCOMPARE(peakX, column);
    QVERIFY2(ys[ys.size() / 2] - peakY > 40,
             qPrintable(QString("peak %1, median %2").arg(peakY).arg(ys[ys.size() / 2])));

    // Tuned to the baseband frequency of the tone (offset -f), the cursor
    // stands on the peak, and the engine hears about it.
    display.SetDirectFrq(-int(std::lround(toneHz)));
    QCOMPARE(display.CursorColumn(), column);
    QCOMPARE(tune.last().at(0).toInt(), -int(std::lround(toneHz)));

    core->StopSound();
    delete core;
    QCoreApplication::sendPostedEvents();  // frames still queued are released
    SoundBackend::setCurrent(nullptr);
  }
};

QTEST_MAIN(TstGraphDisplayEngine)
#include "tst_graphdisplay_engine.moc"
