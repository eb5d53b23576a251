// Device faults: every call of the sound layer fails in turn, during start-up
// and during a running sound set-up, and while the DSP thread polls. The
// engine must keep running, print its one-line message, keep what did open
// (capture without playback still runs), release what it created, and come
// back whole at the next successful set-up. Devices that go away under the
// running engine (the sound server died) are said lost once, show silence
// while away, and come back by themselves as the user had chose them.

#include <QtTest>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "MemorySoundBackend.h"
#include "StdoutCapture.h"
#include "TqSdrCore.h"

using Op = MemorySoundBackend::Op;
Q_DECLARE_METATYPE(MemorySoundBackend::Op)

namespace {

// Streams a tone at +1000 Hz (heard in LSB) into the capture buffer for up to
// `ms` and reports whether audio came back on the playback side. Events are
// taken meanwhile, as the engine retries lost devices from its thread's
// event loop. The device takes `fast` frames more than come in each time,
// as one on a faster clock does: the writer's window then has to move.
bool audioFlows(MemorySoundBackend& snd, int ms = 3000, int fast = 0) {
  snd.takeWritten();
  std::vector<int16_t> chunk(441 * 2);
  double ph = 0;
  long loud = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    for (int k = 0; k < 441; ++k) {
      ph += 2 * M_PI * 1000.0 / 44100.0;
      chunk[2 * k] = int16_t(8000 * std::cos(ph));
      chunk[2 * k + 1] = int16_t(8000 * std::sin(ph));
    }
    snd.pushCapture(chunk.data(), 441);
    snd.advancePlayFrames(441 + fast);
    QTest::qWait(10);
    for (int16_t s : snd.takeWritten()) loud += std::abs(int(s)) > 100;
    if (loud > 4000) return true;
  }
  return false;
}

int g_sizes[3] = {240, 240, 200};  // stands for the options dialog's array

void startLikeMainWindow(TqSdrCore* core) {
  core->SetBandwidth(2400, 1400);
  core->StartSound();
  core->StartCapture();
  core->SetDemodMode(2);
  core->SetupSpectrum();
  core->SetAudioVol(50);
}

void setup(TqSdrCore* core) {
  core->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
}

// An engine on the in-memory backend with a receiver that counts and frees
// every spectrum frame, as the spectrum display does, and keeps the highest
// level of the latest frame and the latest S-meter reading. Going out of
// scope (also when a check fails) stops the thread before the counters go.
struct EngineOnMemory {
  explicit EngineOnMemory(MemorySoundBackend& snd) {
    SoundBackend::setCurrent(&snd);
    core = new TqSdrCore;
    // Taken in the DSP thread: a queued hand-off synchronises inside Qt's
    // uninstrumented event queue, which ThreadSanitizer would report.
    QObject::connect(
        core, &TqSdrCore::Set_Graph, &receiver,
        [this](int n, double* v) {
          framePeak = *std::max_element(v, v + n);
          ++frames;
          delete[] v;
        },
        Qt::DirectConnection);
    QObject::connect(
        core, &TqSdrCore::Sed_SMeter, &receiver,
        [this](int v) {
          reading = v;
          ++readings;
        },
        Qt::DirectConnection);
  }
  ~EngineOnMemory() {
    delete core;
    SoundBackend::setCurrent(nullptr);
  }

  QObject receiver;
  TqSdrCore* core = nullptr;
  std::atomic<int> frames{0};
  std::atomic<double> framePeak{0.0};  // dB
  std::atomic<int> readings{0};
  std::atomic<int> reading{0};
};

}  // namespace

class TestDeviceFaults : public QObject {
  Q_OBJECT
 private slots:
  void openFailure_data();
  void openFailure();
  void pollFailure_data();
  void pollFailure();
  void deviceIndexOutsideTable();
  void missingDevicesFoundLater_data();
  void missingDevicesFoundLater();
  void lostDevicesComeBack_data();
  void lostDevicesComeBack();
  void stopWhileLostEndsTheRetries();
};

void TestDeviceFaults::openFailure_data() {
  QTest::addColumn<bool>("duringSetup");
  QTest::addColumn<Op>("op");
  QTest::addColumn<QString>("message");     // everything printed, one line each
  QTest::addColumn<bool>("captureAfter");   // capture still runs
  QTest::addColumn<bool>("playbackAfter");  // playback buffer exists
  struct Row {
    const char* name;
    Op op;
    const char* message;
    bool capture, playback;
  };
  // Without a capture buffer the capture start that follows the open fails
  // as well and says so.
  const Row rows[] = {
      {"capture enumeration", Op::EnumerateCapture,
       "Error DirectSoundCaptureEnumerate\nError START", false, false},
      {"capture device", Op::CreateCapture, "EROR DirectSoundCaptureCreate\nError START", false,
       false},
      {"capture buffer", Op::CreateCaptureBuffer, "EROR CreateCaptureBuffer\nError START", false,
       false},
      {"playback enumeration", Op::EnumeratePlayback, "66Failed to create dsound interface", true,
       false},
      {"playback device", Op::CreatePlayback, "Failed to create dsound interface", true, false},
      {"cooperative level", Op::SetCooperativeLevel, "Failed to create playback buffer", true,
       false},
      {"playback buffer", Op::CreateSoundBuffer, "Failed to create playback buffer", true, false},
      {"capture start", Op::CaptureStart, "Error START", false, true},
      // Stopping the old buffers may fail too: the set-up releases and
      // reopens all the same, silently.
      {"capture stop", Op::CaptureStop, "", true, true},
      {"playback stop", Op::PlaybackStop, "", true, true},
  };
  for (bool duringSetup : {false, true}) {
    for (const Row& r : rows) {
      // Stop is only called when closing running devices, i.e. in a set-up.
      if (!duringSetup && (r.op == Op::CaptureStop || r.op == Op::PlaybackStop)) continue;
      QTest::newRow(qPrintable(QString(duringSetup ? "set-up: %1" : "start-up: %1").arg(r.name)))
          << duringSetup << r.op << QString(r.message) << r.capture << r.playback;
    }
  }
}

void TestDeviceFaults::openFailure() {
  QFETCH(bool, duringSetup);
  QFETCH(Op, op);
  QFETCH(QString, message);
  QFETCH(bool, captureAfter);
  QFETCH(bool, playbackAfter);

  MemorySoundBackend snd;
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  const std::atomic<int>& frames = engine.frames;

  QString out;
  if (!duringSetup) {
    snd.failOnce(op);
    StdoutCapture cap;
    startLikeMainWindow(core);
    out = cap.Text();
  } else {
    startLikeMainWindow(core);
    QVERIFY2(audioFlows(snd), "no audio before the fault");
    snd.failOnce(op);
    StdoutCapture cap;
    setup(core);
    out = cap.Text();
  }
  snd.takeWritten();  // what was played before the fault

  if (message.isEmpty()) {
    QCOMPARE(out, QString());
  } else {
    QCOMPARE(out, message + "\n");
  }
  QVERIFY(!core->isIdle());  // the thread polls on
  QCOMPARE(core->captureRunning(), captureAfter);
  QCOMPARE(core->hasPlaybackBuffer(), playbackAfter);

  // A side left closed is tried again until it opens: the failure was one
  // call, so the next retry has everything back and says so once.
  {
    StdoutCapture cap;
    QVERIFY2(audioFlows(snd, 2 * TqSdrCore::kRetryMs + 1000), "no audio after the retry");
    out = cap.Text();
  }
  QCOMPARE(out, captureAfter && playbackAfter ? QString() : QString("Sound devices regained\n"));
  QVERIFY(core->captureRunning());
  QCOMPARE(snd.liveObjects(), 4);

  // A set-up afterwards runs as any other.
  {
    StdoutCapture cap;
    setup(core);
    QCOMPARE(cap.Text(), QString());
  }
  QVERIFY(core->captureRunning());
  QVERIFY(core->hasPlaybackBuffer());
  QVERIFY(!core->isIdle());
  QVERIFY2(audioFlows(snd), "no audio after the successful set-up");
  QVERIFY(snd.playbackPlaying());
  QCOMPARE(snd.liveObjects(), 4);  // what the failed open made was released

  core->StopSound();
  QCOMPARE(snd.liveObjects(), 0);
}

void TestDeviceFaults::missingDevicesFoundLater_data() {
  QTest::addColumn<QStringList>("captureAtStart");
  QTest::addColumn<QStringList>("playbackAtStart");
  QTest::addColumn<QString>("dev");      // the user's choice, "" for the start's own
  QTest::addColumn<QString>("message");  // what the start prints
  QTest::addColumn<QString>("captureOpened");
  QTest::addColumn<QString>("playbackOpened");
  QTest::addColumn<int>("rate");
  const QString noCapture = "EROR DirectSoundCaptureCreate\nError START\n";
  QTest::newRow("no devices at start")
      << QStringList() << QStringList() << QString() << noCapture << "Line In"
      << "Speakers" << 44100;
  QTest::newRow("no playback device at start") << QStringList{"Line In"} << QStringList()
                                               << QString() << "Failed to create dsound interface\n"
                                               << "Line In"
                                               << "Speakers" << 44100;
  // The user's devices (the second of each list) and rate, from the
  // settings, before any device was there.
  QTest::newRow("chosen devices missing")
      << QStringList() << QStringList() << "1" << noCapture + noCapture << "USB Codec"
      << "Headphones" << 48000;
}

// The receiver starts while devices are missing and they appear later: the
// start says what failed, the engine tries again quietly and plays on the
// chosen devices at the chosen rate within a retry period of their coming,
// saying once that it has them.
void TestDeviceFaults::missingDevicesFoundLater() {
  QFETCH(QStringList, captureAtStart);
  QFETCH(QStringList, playbackAtStart);
  QFETCH(QString, dev);
  QFETCH(QString, message);
  QFETCH(QString, captureOpened);
  QFETCH(QString, playbackOpened);
  QFETCH(int, rate);
  MemorySoundBackend snd;
  snd.setCaptureDevices(captureAtStart);
  snd.setPlaybackDevices(playbackAtStart);
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  StdoutCapture cap;
  startLikeMainWindow(core);
  if (!dev.isEmpty())
    core->SetupSound(dev, dev, QString::number(rate), false, false, g_sizes, 50, 5000);
  snd.resetCalls();
  QVERIFY(!audioFlows(snd, 2500));
  QVERIFY2(snd.calls(Op::EnumerateCapture) >= 2, "no retries while the devices were missing");
  QVERIFY(!core->isIdle());
  if (!captureAtStart.isEmpty()) {
    // Capture alone runs meanwhile: the spectrum goes on.
    QVERIFY(engine.frames > 0);
    QVERIFY(engine.framePeak > -100.0);
  }

  snd.setCaptureDevices({"Line In", "USB Codec"});
  snd.setPlaybackDevices({"Speakers", "Headphones"});
  // Within the next retry, with room for a slow machine.
  QVERIFY2(audioFlows(snd, 2 * TqSdrCore::kRetryMs + 1000), "no audio after the devices appeared");
  QCOMPARE(cap.Text(), message + "Sound devices regained\n");
  QVERIFY(core->captureRunning());
  QCOMPARE(snd.captureDeviceName(), captureOpened);
  QCOMPARE(snd.playbackDeviceName(), playbackOpened);
  QCOMPARE(snd.captureDesc().format.samplesPerSec, uint32_t(rate));
  QCOMPARE(snd.liveObjects(), 4);
  core->StopSound();
  QCOMPARE(snd.liveObjects(), 0);
}

void TestDeviceFaults::pollFailure_data() {
  QTest::addColumn<Op>("op");
  QTest::newRow("capture position") << Op::CaptureGetCurrentPosition;
  QTest::newRow("capture fresh position") << Op::CaptureGetFreshPosition;
  QTest::newRow("capture lock") << Op::CaptureLock;
  QTest::newRow("capture unlock") << Op::CaptureUnlock;
  QTest::newRow("playback lock") << Op::PlaybackLock;
  QTest::newRow("playback unlock") << Op::PlaybackUnlock;
  QTest::newRow("playback status") << Op::GetStatus;
  QTest::newRow("play") << Op::Play;
  QTest::newRow("play position") << Op::PlaybackGetCurrentPosition;
  QTest::newRow("set play position") << Op::SetCurrentPosition;
}

// A call that fails poll after poll for a while costs those polls' frames and
// nothing else: the engine stays up and, once the device answers again, the
// audio comes back without any new set-up.
void TestDeviceFaults::pollFailure() {
  QFETCH(Op, op);
  MemorySoundBackend snd;
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  // Fails from the first poll on (Play and GetStatus are first called there).
  snd.failAlways(op);
  {
    StdoutCapture cap;
    startLikeMainWindow(core);
    // Until the engine has met the failure (a step of the play position
    // comes only once the faster device has worn the writer's lead down).
    for (int i = 0; i < 20 && snd.calls(op) == 0; ++i) audioFlows(snd, 400, 200);
    QCOMPARE(cap.Text(), QString());  // nothing is reported for a poll
  }
  QVERIFY(snd.calls(op) > 0);
  QVERIFY(!core->isIdle());
  QVERIFY(core->captureRunning());
  snd.clearFailures();
  QVERIFY2(audioFlows(snd), "no audio after the device recovered");
  core->StopSound();
  QCOMPARE(snd.liveObjects(), 0);
}

// A device index naming no enumerated device fails like a device that cannot
// be created; a valid index afterwards works.
void TestDeviceFaults::deviceIndexOutsideTable() {
  MemorySoundBackend snd;
  snd.setCaptureDevices({"Line In"});
  snd.setPlaybackDevices({"Speakers"});
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  startLikeMainWindow(core);
  {
    StdoutCapture cap;
    core->SetupSound("1", "0", "44100", false, false, g_sizes, 50, 5000);
    QCOMPARE(cap.Text(), QString("EROR DirectSoundCaptureCreate\nError START\n"));
  }
  QVERIFY(!core->captureRunning());
  {
    StdoutCapture cap;
    core->SetupSound("0", "7", "44100", false, false, g_sizes, 50, 5000);
    QCOMPARE(cap.Text(), QString("Failed to create dsound interface\n"));
  }
  QVERIFY(core->captureRunning());
  QVERIFY(!core->hasPlaybackBuffer());
  setup(core);
  QVERIFY(audioFlows(snd));
}

void TestDeviceFaults::lostDevicesComeBack_data() {
  QTest::addColumn<bool>("capture");
  QTest::addColumn<bool>("playback");
  QTest::newRow("sound server died") << true << true;
  QTest::newRow("capture device gone") << true << false;
  QTest::newRow("playback device gone") << false << true;
}

// The devices go away under the running engine and come back a while later:
// the engine says so once each way, shows silence meanwhile while the
// capture is away (no frozen spectrum, no S-meter stuck at the last signal)
// and the live capture while only the playback is, retries quietly and then
// plays again on the devices and at the rate the user chose, holding one
// capture and one playback stream as before.
void TestDeviceFaults::lostDevicesComeBack() {
  QFETCH(bool, capture);
  QFETCH(bool, playback);
  MemorySoundBackend snd;
  snd.setCaptureDevices({"Line In", "USB Codec"});
  snd.setPlaybackDevices({"Speakers", "Headphones"});
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  startLikeMainWindow(core);
  core->SetupSound("1", "1", "48000", false, false, g_sizes, 50, 5000);
  QVERIFY2(audioFlows(snd), "no audio before the devices went away");
  // The tone on until the spectrum and the S-meter show it.
  const int framesBefore = engine.frames;
  for (int i = 0; i < 100 && engine.frames < framesBefore + 2; ++i) audioFlows(snd, 100);
  QVERIFY(engine.framePeak > -100.0);
  QVERIFY(engine.reading > 20);

  StdoutCapture cap;
  snd.resetCalls();
  snd.loseDevices(capture, playback);
  // Away for 2.5 s: several retries fail meanwhile.
  const int framesAway = engine.frames;
  const int readingsAway = engine.readings;
  QVERIFY(!audioFlows(snd, 2500));
  QVERIFY2(engine.frames >= framesAway + 5, "the spectrum stopped while the devices were away");
  QVERIFY2(engine.readings >= readingsAway + 20, "the S-meter stopped while the devices were away");
  if (capture) {
    QCOMPARE(engine.framePeak.load(), -200.0);  // an empty spectrum
    QVERIFY(engine.reading < 0);                // a silent block
  } else {
    QVERIFY(engine.framePeak > -100.0);
    QVERIFY(engine.reading > 20);
  }
  QVERIFY2(snd.calls(Op::EnumerateCapture) >= 2, "no retries while the devices were away");

  snd.restoreDevices();
  QVERIFY2(audioFlows(snd, 4000), "no audio after the devices came back");
  const int framesBack = engine.frames;
  for (int i = 0; i < 100 && engine.frames < framesBack + 2; ++i) audioFlows(snd, 100);
  QCOMPARE(cap.Text(), QString("Sound devices lost\nSound devices regained\n"));
  QCOMPARE(snd.captureDeviceName(), QString("USB Codec"));
  QCOMPARE(snd.playbackDeviceName(), QString("Headphones"));
  QCOMPARE(snd.captureDesc().format.samplesPerSec, 48000u);
  QCOMPARE(snd.playbackDesc().format.samplesPerSec, 48000u);
  QCOMPARE(core->workingRate(), 48000);
  QCOMPARE(snd.liveObjects(), 4);
  QVERIFY(engine.framePeak > -100.0);

  core->StopSound();
  QCOMPARE(snd.liveObjects(), 0);
}

// Closing the sound (the main window's destructor) while the devices are
// away ends the retries: nothing is reopened when they come back.
void TestDeviceFaults::stopWhileLostEndsTheRetries() {
  MemorySoundBackend snd;
  EngineOnMemory engine(snd);
  TqSdrCore* const core = engine.core;
  startLikeMainWindow(core);
  QVERIFY(audioFlows(snd));
  StdoutCapture cap;
  snd.loseDevices();
  QVERIFY(!audioFlows(snd, 1500));
  core->StopSound();
  snd.restoreDevices();
  snd.resetCalls();
  QTest::qWait(2500);
  QCOMPARE(snd.calls(Op::EnumerateCapture), 0);
  QCOMPARE(snd.liveObjects(), 0);
  QVERIFY(core->isIdle());
  QCOMPARE(cap.Text(), QString("Sound devices lost\n"));
}

QTEST_GUILESS_MAIN(TestDeviceFaults)
#include "tst_device_faults.moc"
