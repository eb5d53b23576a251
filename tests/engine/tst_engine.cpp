#include <QtTest>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;
using Op = MemorySoundBackend::Op;

namespace {
// Waits, serving queued signals, until `done` holds or `ms` have passed.
template <typename F>
bool WaitFor(F done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Pushes an I/Q tone of `freq` Hz (baseband) at 44100 Hz with amplitude 1000,
// keeping its phase from call to call.
struct IqSource {
  double freq;
  long long next = 0;
  std::vector<int16_t> chunk(int frames) {
    std::vector<int16_t> v(2 * frames);
    for (int k = 0; k < frames; ++k, ++next) {
      const double ph = kTwoPi * freq * double(next) / 44100.0;
      v[2 * k] = int16_t(std::lround(1000.0 * std::cos(ph)));
      v[2 * k + 1] = int16_t(std::lround(1000.0 * std::sin(ph)));
    }
    return v;
  }
};

int g_sizes[3] = {240, 240, 200};

// The child process of exitIsClean: an engine polling at full tilt when the
// process ends, without StopSound and without deleting the engine.
int RunExitChild(int argc, char** argv, const QByteArray& mode) {
  static MemorySoundBackend snd;
  SoundBackend::setCurrent(&snd);
  auto* app = new QCoreApplication(argc, argv);
  auto* engine = new TqSdrCore;
  auto* receiver = new QObject;
  QObject::connect(
      engine, &TqSdrCore::Set_Graph, receiver, [](int, double* v) { delete[] v; },
      Qt::DirectConnection);
  engine->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  engine->SetDemodMode(3);
  engine->SetBandwidth(2400, 1400);
  IqSource src{-6000.0};
  for (int i = 0; i < 50; ++i) {
    snd.advanceTime(441 / 44100.0);  // the device delivers at its own pace
    snd.pushCapture(src.chunk(441));
    app->processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (mode == "exit") std::exit(0);  // application object still alive
  delete app;                        // application gone, engine still polling
  return 0;
}
}  // namespace

class TstEngine : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void defaults();
  void audioVolume_data();
  void audioVolume();
  void setTuneUsesWorkingRate();
  void setupSoundStoresConfiguration_data();
  void setupSoundStoresConfiguration();
  void setupSoundRefusesWhatItCannotRun_data();
  void setupSoundRefusesWhatItCannotRun();
  void setupSoundAcceptsEveryOfferedChoice();
  void failedSetupStillLeavesIdle();
  void pollsOnlyAfterStartCapture();
  void stopAndDeleteWhilePolling();
  void exitIsClean_data();
  void exitIsClean();
  void endToEndSidebands();

 private:
  MemorySound sound_;
};

void TstEngine::init() {
  sound_.snd.clearFailures();
  sound_.snd.takeWritten();
  sound_.snd.resetCalls();
}

void TstEngine::defaults() {
  EnginePtr e = NewEngine();
  QVERIFY(e->isIdle());
  QCOMPARE(e->afGain(), 0.015);
  QCOMPARE(e->tuningStep(), std::complex<double>(0.0, 0.0));
  QCOMPARE(e->tuningOscillator(), std::complex<double>(1.0, 0.0));
  QCOMPARE(e->tapCount(), 0);
  QCOMPARE(e->fmTapCount(), 0);
  QCOMPARE(e->filterSizes()[0], 240);
  QCOMPARE(e->filterSizes()[1], 240);
  QCOMPARE(e->filterSizes()[2], 200);
  QCOMPARE(e->demodMode(), 0);
  QCOMPARE(e->agcOn(), 0);
  QCOMPARE(e->agcRelease(), 0.001);
  QCOMPARE(e->gainState(), 1.0);
  QCOMPARE(e->gain10dB(), false);
  QCOMPARE(e->sampleRate(), 44100);
  QCOMPARE(e->workingRate(), 44100);
  QCOMPARE(e->latencyMs(), 50);
  QCOMPARE(e->bufferPolls(), 5000);
  QCOMPARE(e->bandwidth(), 2500);
  QCOMPARE(e->passbandCentre(), 1400);
  QCOMPARE(e->captureDeviceText(), QString("0"));
  QCOMPARE(e->playbackDeviceText(), QString("0"));
  QCOMPARE(e->iChannel(), 0);
  QCOMPARE(e->qChannel(), 1);
  const BiquadLowPass ref(44100, 2500);
  QCOMPARE(e->lowPass()->b0, ref.b0);
  QCOMPARE(e->lowPass()->a1, ref.a1);
  QVERIFY(!e->captureRunning());
}

void TstEngine::audioVolume_data() {
  QTest::addColumn<int>("v");
  QTest::addColumn<double>("gain");
  QTest::newRow("100") << 100 << 1.0;
  QTest::newRow("10") << 10 << 0.022689;
  QTest::newRow("0") << 0 << 0.0001002;
  QTest::newRow("above range") << 150 << 1.0;
  QTest::newRow("below range") << -5 << 0.0001002;
}

void TstEngine::audioVolume() {
  QFETCH(int, v);
  QFETCH(double, gain);
  EnginePtr e = NewEngine();
  e->SetAudioVol(v);
  if (gain == 1.0)
    QCOMPARE(e->afGain(), 1.0);
  else
    QVERIFY2(std::fabs(e->afGain() - gain) < 5e-7,
             qPrintable(QString::number(e->afGain(), 'g', 10)));
}

void TstEngine::setTuneUsesWorkingRate() {
  EnginePtr e = NewEngine();
  e->set_tune(1000);
  const double t = kTwoPi * 1000 / 44100;
  QCOMPARE(e->tuningStep(), std::complex<double>(std::cos(t), std::sin(t)));
  e->SetupSound("0", "0", "96000", false, false, g_sizes, 50, 5000);
  e->set_tune(-1000);
  const double u = -kTwoPi * 1000 / 96000;
  QCOMPARE(e->tuningStep(), std::complex<double>(std::cos(u), std::sin(u)));
  e->StopSound();
}

void TstEngine::setupSoundStoresConfiguration_data() {
  QTest::addColumn<QString>("rate");
  QTest::addColumn<int>("expected");
  QTest::newRow("48000") << "48000" << 48000;
  QTest::newRow("96000") << "96000" << 96000;
}

void TstEngine::setupSoundStoresConfiguration() {
  QFETCH(QString, rate);
  QFETCH(int, expected);
  EnginePtr e = NewEngine();
  int sizes[3] = {100, 120, 140};
  e->SetupSound("0", "0", rate, true, true, sizes, 100, 2000);
  QVERIFY(!e->isIdle());
  QCOMPARE(e->sampleRate(), expected);
  QCOMPARE(e->workingRate(), expected);
  QCOMPARE(sound_.snd.captureDesc().format.samplesPerSec, uint32_t(expected));
  QCOMPARE(e->latencyMs(), 100);
  QCOMPARE(e->latencyLow(), int(100 * 4.0 * expected / 1000));
  QCOMPARE(e->bufferPolls(), 2000);
  QVERIFY(e->sidebandSwap());
  QCOMPARE(e->iChannel(), 1);
  QCOMPARE(e->filterSizes(), static_cast<const int*>(sizes));
  QVERIFY(e->captureRunning());
  QCOMPARE(e->transformsPerFrame(), (expected / 1980) / 7);
  // The filters were redesigned for the stored bandwidth at the new rate.
  QCOMPARE(e->tapCount(), 101);  // demodulator 0: the CW order
  QCOMPARE(e->lowPass()->b0, BiquadLowPass(expected, 2500).b0);
  e->StopSound();
  QVERIFY(e->isIdle());
  QCOMPARE(sound_.snd.liveObjects(), 0);
}

void TstEngine::setupSoundRefusesWhatItCannotRun_data() {
  QTest::addColumn<QString>("rate");
  QTest::addColumn<int>("latency");
  QTest::addColumn<QString>("message");
  const QString badRate = "Error SetupSound rate\n", badLatency = "Error SetupSound latency\n";
  QTest::newRow("2000 Hz, past the FM design's array") << "2000" << 50 << badRate;
  QTest::newRow("1 Hz") << "1" << 50 << badRate;
  QTest::newRow("just below 8000 Hz") << "7999" << 50 << badRate;
  QTest::newRow("just above 192000 Hz") << "192001" << 50 << badRate;
  QTest::newRow("100 MHz, buffer bytes past int") << "100000000" << 50 << badRate;
  QTest::newRow("past int") << "99999999999" << 50 << badRate;
  QTest::newRow("zero") << "0" << 50 << badRate;
  QTest::newRow("negative") << "-44100" << 50 << badRate;
  QTest::newRow("not a number") << "fast" << 50 << badRate;
  QTest::newRow("empty") << "" << 50 << badRate;
  QTest::newRow("fraction") << "44100.5" << 50 << badRate;
  QTest::newRow("latency 0") << "48000" << 0 << badLatency;
  QTest::newRow("negative latency") << "48000" << -50 << badLatency;
  QTest::newRow("window just past the buffer") << "48000" << 2334 << badLatency;
  QTest::newRow("latency past float to int") << "192000" << 2147483647 << badLatency;
  QTest::newRow("latency INT_MIN") << "44100" << int(-2147483647 - 1) << badLatency;
  QTest::newRow("both wrong: one line") << "1" << 0 << badRate;
}

// A configuration the engine cannot run is refused with one line on standard
// output; the previous configuration stays whole and its devices go on
// running, and an engine never started stays idle with no device opened.
void TstEngine::setupSoundRefusesWhatItCannotRun() {
  QFETCH(QString, rate);
  QFETCH(int, latency);
  QFETCH(QString, message);
  int sizes[3] = {240, 240, 200};
  int otherSizes[3] = {100, 100, 100};

  EnginePtr e = NewEngine();
  e->SetDemodMode(5);  // FM: a set-up designs the FM audio filter too
  e->SetupSound("0", "0", "48000", true, true, sizes, 100, 2000);
  e->SetBandwidth(10000, 0);
  QVERIFY(e->captureRunning());
  const int taps = e->tapCount(), fmTaps = e->fmTapCount();
  const std::vector<double> fmBefore(e->fmTaps(), e->fmTaps() + fmTaps);
  const int opened = sound_.snd.calls(Op::CreateCapture),
            stopped = sound_.snd.calls(Op::CaptureStop);
  const int live = sound_.snd.liveObjects();

  std::string said;
  {
    StdoutCapture out;
    e->SetupSound("1", "2", rate, false, false, otherSizes, latency, 5000);
    said = out.text();
  }
  QCOMPARE(QString::fromStdString(said), message);
  QVERIFY(!e->isIdle());
  QVERIFY(e->captureRunning());
  QCOMPARE(sound_.snd.calls(Op::CreateCapture), opened);
  QCOMPARE(sound_.snd.calls(Op::CaptureStop), stopped);
  QCOMPARE(sound_.snd.liveObjects(), live);
  QCOMPARE(e->captureDeviceText(), QString("0"));
  QCOMPARE(e->playbackDeviceText(), QString("0"));
  QCOMPARE(e->sampleRate(), 48000);
  QCOMPARE(e->workingRate(), 48000);
  QCOMPARE(e->latencyMs(), 100);
  QCOMPARE(e->latencyLow(), 19200);
  QCOMPARE(e->latencyHigh(), 57600);
  QCOMPARE(e->bufferPolls(), 2000);
  QCOMPARE(e->iChannel(), 1);
  QVERIFY(e->sidebandSwap());
  QCOMPARE(e->filterSizes(), static_cast<const int*>(sizes));
  QCOMPARE(e->tapCount(), taps);
  QCOMPARE(e->fmTapCount(), fmTaps);
  QVERIFY(std::equal(fmBefore.begin(), fmBefore.end(), e->fmTaps()));
  // Still polling the devices it had.
  const int polls = sound_.snd.calls(Op::CaptureGetCurrentPosition);
  QVERIFY(
      WaitFor([&] { return sound_.snd.calls(Op::CaptureGetCurrentPosition) > polls + 2; }, 2000));
  e->StopSound();

  EnginePtr fresh = NewEngine();
  sound_.snd.resetCalls();
  {
    StdoutCapture out;
    fresh->SetupSound("0", "0", rate, false, false, sizes, latency, 5000);
    said = out.text();
  }
  QCOMPARE(QString::fromStdString(said), message);
  QVERIFY(fresh->isIdle());
  QCOMPARE(fresh->sampleRate(), 44100);
  QCOMPARE(fresh->latencyMs(), 50);
  QCOMPARE(sound_.snd.calls(Op::EnumerateCapture), 0);
}

// Every rate and latency the options dialog offers, and the ends of the
// accepted ranges, run: stored, devices open, the latency window inside the
// playback buffer, nothing said. FM, so the FM audio filter is designed at
// each rate.
void TstEngine::setupSoundAcceptsEveryOfferedChoice() {
  struct Choice {
    int rate, latency;
  };
  std::vector<Choice> choices;
  for (int rate : {11025, 22050, 44100, 48000, 64000, 88200, 96000, 176400, 192000})
    for (int latency : {25, 30, 40, 50, 100, 150, 200, 250, 300, 400})
      choices.push_back({rate, latency});
  for (int rate : {TqSdrCore::kMinRate, TqSdrCore::kMaxRate})
    for (int latency : {TqSdrCore::kMinLatencyMs, TqSdrCore::kMaxLatencyMs})
      choices.push_back({rate, latency});

  int sizes[3] = {240, 240, 1000};
  EnginePtr e = NewEngine();
  e->SetDemodMode(5);
  for (const Choice& c : choices) {
    const QByteArray where =
        QByteArray::number(c.rate) + " Hz, " + QByteArray::number(c.latency) + " ms";
    std::string said;
    {
      StdoutCapture out;
      e->SetupSound("0", "0", QString::number(c.rate), false, false, sizes, c.latency, 5000);
      said = out.text();
    }
    QVERIFY2(said.empty(), where.constData());
    QVERIFY2(e->sampleRate() == c.rate && e->workingRate() == c.rate, where.constData());
    QVERIFY2(e->latencyMs() == c.latency, where.constData());
    QVERIFY2(e->captureRunning() && !e->isIdle(), where.constData());
    QVERIFY2(e->latencyLow() > 0 && e->latencyHigh() < e->playbackBufferSize(), where.constData());
    QVERIFY2(e->fmTapCount() == 1001, where.constData());
  }
  e->StopSound();
}

// A set-up whose devices do not open still ends polling (harmlessly); the
// next successful one restarts everything.
void TstEngine::failedSetupStillLeavesIdle() {
  EnginePtr e = NewEngine();
  sound_.snd.failAlways(Op::CreateCapture);
  {
    StdoutCapture quiet;
    e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  }
  QVERIFY(!e->isIdle());
  QVERIFY(!e->captureRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  QCOMPARE(sound_.snd.calls(Op::CaptureGetCurrentPosition), 0);
  sound_.snd.clearFailures();
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  QVERIFY(e->captureRunning());
  IqSource src{1000.0};
  QVERIFY(WaitFor([&] { return sound_.snd.calls(Op::CaptureGetCurrentPosition) > 0; }, 2000));
  sound_.snd.advanceTime(4410 / 44100.0);  // the device delivers at its own pace
  sound_.snd.pushCapture(src.chunk(4410));
  QVERIFY(WaitFor([&] { return sound_.snd.playbackPlaying(); }, 2000));
  e->StopSound();
}

// After StartSound and before StartCapture each poll only sleeps.
void TstEngine::pollsOnlyAfterStartCapture() {
  EnginePtr e = NewEngine();
  e->StartSound();
  QVERIFY(!e->isIdle());
  QVERIFY(!e->captureRunning());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCOMPARE(sound_.snd.calls(Op::CaptureGetCurrentPosition), 0);
  e->StartCapture();
  QVERIFY(e->captureRunning());
  QVERIFY(WaitFor([&] { return sound_.snd.calls(Op::CaptureGetCurrentPosition) >= 3; }, 2000));
  e->StopSound();
  QVERIFY(e->isIdle());
  const int calls = sound_.snd.calls(Op::CaptureGetCurrentPosition);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  QCOMPARE(sound_.snd.calls(Op::CaptureGetCurrentPosition), calls);
}

// Deleting an engine whose thread is polling is safe, with or without
// StopSound first, and releases every device.
void TstEngine::stopAndDeleteWhilePolling() {
  for (bool stopFirst : {true, false}) {
    EnginePtr e = NewEngine();
    e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
    e->SetDemodMode(4);
    e->SetBandwidth(6000, 0);
    IqSource src{500.0};
    for (int i = 0; i < 20; ++i) {
      sound_.snd.advanceTime(2000 / 44100.0);  // the device delivers at its own pace
      sound_.snd.pushCapture(src.chunk(2000));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (stopFirst) e->StopSound();
    e.reset();
    QCOMPARE(sound_.snd.liveObjects(), 0);
  }
}

void TstEngine::exitIsClean_data() {
  QTest::addColumn<QString>("mode");
  QTest::newRow("exit() with the application alive") << "exit";
  QTest::newRow("return after the application is gone") << "return";
}

void TstEngine::exitIsClean() {
  QFETCH(QString, mode);
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TQ_ENGINE_EXIT_CHILD", mode);
  child.setProcessEnvironment(env);
  child.start(QCoreApplication::applicationFilePath(), {});
  QVERIFY(child.waitForStarted(5000));
  QVERIFY2(child.waitForFinished(20000), "the process hangs at exit");
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
}

// A tone 1000 Hz below a carrier tuned to 0 Hz is demodulated in USB and
// suppressed in LSB, with the DSP thread running and another thread
// reconfiguring the engine meanwhile.
void TstEngine::endToEndSidebands() {
  MemorySoundBackend& snd = sound_.snd;
  EnginePtr e = NewEngine();
  // Taken in the DSP thread: a queued hand-off synchronises inside Qt's
  // uninstrumented event queue, which ThreadSanitizer would report.
  std::atomic<int> frames{0}, readings{0}, badCounts{0};
  connect(
      e.get(), &TqSdrCore::Set_Graph, this,
      [&](int count, double* v) {
        if (count != 990) ++badCounts;
        delete[] v;
        ++frames;
      },
      Qt::DirectConnection);
  connect(
      e.get(), &TqSdrCore::Sed_SMeter, this, [&](int) { ++readings; }, Qt::DirectConnection);
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  e->set_tune(5000);  // baseband -5000 Hz to 0 Hz

  // The tone sits at -6000 Hz of the baseband: -1000 Hz after the mixer.
  IqSource src{-6000.0};
  std::atomic<bool> stressing{true};
  std::thread gui([&] {
    int round = 0;
    while (stressing.load()) {
      if (round % 4 == 0) e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
      e->SetBandwidth(2400, 1400);
      e->set_tune(5000 + (round % 2) * 100);
      e->set_tune(5000);
      ++round;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 400) {
    snd.advanceTime(441 / 44100.0);  // the device delivers at its own pace
    snd.pushCapture(src.chunk(441));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  stressing = false;
  gui.join();

  // Audio amplitude at 1000 Hz on the left channel, over the last 8192
  // frames of half a second of signal.
  auto measure = [&](double* rmsOut) {
    snd.takeWritten();
    std::vector<int16_t> written;
    // At the pace of a real input: faster, it would pile up into what
    // only a pause leaves, and the engine would read only its newest part.
    for (int i = 0; i < 50; ++i) {
      snd.advanceTime(441 / 44100.0);  // the device delivers at its own pace
      snd.pushCapture(src.chunk(441));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool got = WaitFor(
        [&] {
          const std::vector<int16_t> w = snd.takeWritten();
          written.insert(written.end(), w.begin(), w.end());
          // Frames pushed before the first read after a (re)open are
          // skipped, so allow for a missing chunk.
          return written.size() >= 2 * 20000;
        },
        5000);
    if (!got) return -1.0;
    const int n = 8192;
    std::vector<double> left(n);
    const size_t first = written.size() / 2 - n;
    for (int k = 0; k < n; ++k) {
      left[k] = written[2 * (first + k)];
      if (written[2 * (first + k) + 1] != written[2 * (first + k)]) return -2.0;
    }
    *rmsOut = Rms(left.data(), n);
    return Amplitude(left.data(), n, 1000.0, 44100.0);
  };

  double usbRms = 0.0, lsbRms = 0.0;
  const double usb = measure(&usbRms);
  QVERIFY2(usb > 0.0, qPrintable(QString("no audio (or unequal channels) in USB: %1").arg(usb)));
  QVERIFY2(usb > 1000.0, qPrintable(QString("USB tone amplitude %1").arg(usb)));
  // The audio is the tone: its amplitude carries the whole rms.
  QVERIFY2(usb / (usbRms * std::sqrt(2.0)) > 0.97, qPrintable(QString::number(usbRms)));

  e->SetDemodMode(2);
  e->SetBandwidth(2400, 1400);
  const double lsb = measure(&lsbRms);
  QVERIFY2(lsb >= 0.0, "no audio in LSB");
  const double db = 20.0 * std::log10(usb / std::max(lsb, 1e-9));
  QVERIFY2(db >= 35.0, qPrintable(QString("suppression %1 dB").arg(db)));

  QVERIFY(WaitFor([&] { return frames > 0 && readings > 0; }, 2000));
  QCOMPARE(badCounts.load(), 0);
  e->StopSound();
  // The DSP thread ends before the counters its receivers refer to.
  e.reset();
}

int main(int argc, char** argv) {
  const QByteArray child = qgetenv("TQ_ENGINE_EXIT_CHILD");
  if (!child.isEmpty()) return RunExitChild(argc, argv, child);
  QCoreApplication app(argc, argv);
  TstEngine t;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&t, argc, argv);
}

#include "tst_engine.moc"
