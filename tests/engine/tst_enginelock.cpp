#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "DemodMode.h"
#include "ForwardingCapture.h"
#include "engine_test_util.h"

using namespace enginetest;
using Op = MemorySoundBackend::Op;

namespace {

// A gate a device call can be held at: while closed, the call waits inside
// until the test opens it (at most 30 s).
class Gate {
 public:
  void close() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = true;
    entered_ = false;
  }
  void open() {
    std::lock_guard<std::mutex> g(m_);
    closed_ = false;
    cv_.notify_all();
  }
  void pass() {
    std::unique_lock<std::mutex> g(m_);
    if (!closed_) return;
    entered_ = true;
    cv_.notify_all();
    // A call held past the limit goes on by itself, so that a poll that
    // waits for the lock fails the test instead of hanging it.
    if (!cv_.wait_for(g, std::chrono::seconds(30), [this] { return !closed_; })) closed_ = false;
  }
  bool waitEntered() {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(30), [this] { return entered_; });
  }
  bool holding() const {
    std::lock_guard<std::mutex> g(m_);
    return closed_ && entered_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool closed_ = false;
  bool entered_ = false;
};

// A GUI thread that runs `op` with the gate closed; when the object goes, the
// gate opens and the thread is joined.
class HeldAtGate {
 public:
  HeldAtGate(Gate& gate, std::function<void()> op) : gate_(gate) {
    gate_.close();
    thread_ = std::thread(std::move(op));
  }
  ~HeldAtGate() {
    gate_.open();
    thread_.join();
  }

 private:
  Gate& gate_;
  std::thread thread_;
};

// The in-memory sound system, with a capture buffer whose Start waits at the
// gate: the engine calls it from StartCapture, holding the engine lock.
class GatedCaptureBuffer : public ForwardingCaptureBuffer {
 public:
  GatedCaptureBuffer(SoundCaptureBuffer* inner, Gate* gate)
      : ForwardingCaptureBuffer(inner), gate_(gate) {}
  SoundResult Start(bool looping) override {
    gate_->pass();
    return ForwardingCaptureBuffer::Start(looping);
  }

 private:
  Gate* gate_;
};

class GatedSound : public SoundBackend {
 public:
  GatedSound() { SoundBackend::setCurrent(this); }
  ~GatedSound() override { SoundBackend::setCurrent(nullptr); }
  SoundResult EnumerateCapture(std::vector<SoundDeviceId>* out) override {
    return snd.EnumerateCapture(out);
  }
  SoundResult EnumeratePlayback(std::vector<SoundDeviceId>* out) override {
    return snd.EnumeratePlayback(out);
  }
  SoundResult CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) override {
    SoundCaptureDevice* d = nullptr;
    const SoundResult r = snd.CreateCapture(dev, &d);
    *out = d ? new WrappingCaptureDevice(
                   d, [this](SoundCaptureBuffer* b) { return new GatedCaptureBuffer(b, &gate); })
             : nullptr;
    return r;
  }
  SoundResult CreatePlayback(const SoundDeviceId& dev, SoundPlaybackDevice** out) override {
    return snd.CreatePlayback(dev, out);
  }

  MemorySoundBackend snd;
  Gate gate;
};

// A complex tone, `count` frames from frame `first`.
std::vector<int16_t> ToneFrames(int64_t first, int count) {
  std::vector<int16_t> v(2 * size_t(count));
  for (int k = 0; k < count; ++k) {
    const double ph = kTwoPi * 900.0 * double(first + k) / 44100.0;
    v[2 * size_t(k)] = int16_t(std::lround(9000.0 * std::cos(ph)));
    v[2 * size_t(k) + 1] = int16_t(std::lround(9000.0 * std::sin(ph)));
  }
  return v;
}

// Best filter sizes.
int g_sizes[3] = {1000, 640, 340};

}  // namespace

class TstEngineLock : public QObject {
  Q_OBJECT
 private slots:
  void pollGivesWayToAHeldLock();
  void frequentOperationsLeaveTheDspThreadItsPolls();
  void lossIsNotSaidFromTheDspThread();
};

// A poll while a GUI operation holds the engine lock (StartCapture, held
// inside the device) comes back at once without reading; the capture that
// came meanwhile is read by the first poll after, and the audio is the same,
// sample for sample, as that of an engine whose lock was never held.
void TstEngineLock::pollGivesWayToAHeldLock() {
  constexpr int kChunk = 441;
  auto run = [](bool hold, std::vector<int16_t>* written) {
    GatedSound sound;
    MemorySoundBackend& snd = sound.snd;
    EnginePtr e = NewEngine();
    e->SetModeAndBandwidth(DemodModes::Usb, 2400, 1400);
    e->SetAudioVol(90);
    e->ReopenDevices();
    e->StartCapture();
    int64_t next = 0;
    auto push = [&](int chunks) {
      for (int c = 0; c < chunks; ++c, next += kChunk) {
        snd.advancePlayFrames(kChunk);
        QCOMPARE(snd.pushCapture(ToneFrames(next, kChunk)), kChunk);
      }
    };
    QCOMPARE(e->PollSound(), 0);  // marks where reading starts
    for (int i = 0; i < 20; ++i) {
      push(1);
      QCOMPARE(e->PollSound(), kChunk);
    }
    if (hold) {
      HeldAtGate gui(sound.gate, [&] { e->StartCapture(); });
      QVERIFY(sound.gate.waitEntered());
      snd.takeWritten();
      for (int i = 0; i < 5; ++i) {
        push(1);
        QCOMPARE(e->PollSound(), 0);
        QVERIFY2(sound.gate.holding(), "the poll waited for the engine lock");
      }
      QCOMPARE(snd.takeWritten().size(), size_t(0));
    } else {
      push(5);
    }
    QCOMPARE(e->PollSound(), 5 * kChunk);
    QCOMPARE(e->PollSound(), 0);
    for (int i = 0; i < 20; ++i) {
      push(1);
      QCOMPARE(e->PollSound(), kChunk);
    }
    const std::vector<int16_t> w = snd.takeWritten();
    written->insert(written->end(), w.begin(), w.end());
  };
  std::vector<int16_t> held, free;
  run(true, &held);
  if (QTest::currentTestFailed()) return;
  run(false, &free);
  if (QTest::currentTestFailed()) return;
  // Everything written after the hold, the 25 chunks read since it began.
  QCOMPARE(held.size(), size_t(2 * 25 * kChunk));
  QCOMPARE(free.size(), size_t(2 * 45 * kChunk));
  const std::vector<int16_t> tail(free.end() - long(held.size()), free.end());
  QVERIFY(std::any_of(tail.begin(), tail.end(), [](int16_t v) { return std::abs(v) > 1000; }));
  QVERIFY(tail == held);
}

// Redesigns at the largest filter sizes, one after another with nothing
// between them: after each poll that found the lock taken, the next
// operation lets the DSP thread have its turn.
void TstEngineLock::frequentOperationsLeaveTheDspThreadItsPolls() {
  GatedSound sound;
  MemorySoundBackend& snd = sound.snd;
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  const auto polls = [&] { return snd.calls(Op::CaptureGetFreshPosition); };
  for (int i = 0; i < 3000 && polls() < 10; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  QVERIFY2(polls() >= 10, "the DSP thread does not poll");
  constexpr int kRedesigns = 100;
  snd.resetCalls();
  for (int i = 0; i < kRedesigns; ++i) {
    if (i % 2)
      e->SetModeAndBandwidth(DemodModes::Fm, 6000, 0);
    else
      e->SetModeAndBandwidth(DemodModes::CwUpper, 500, 700);
  }
  const int during = polls();
  e->StopSound();
  QVERIFY2(during >= kRedesigns / 10,
           qPrintable(QString("%1 polls in %2 redesigns").arg(during).arg(kRedesigns)));
}

// Standard output a pipe that takes nothing more (a terminal stopped with
// Ctrl-S, a reader that does not read) while the playback device goes away:
// the DSP thread polls on, and the loss is said by the GUI thread, once.
void TstEngineLock::lossIsNotSaidFromTheDspThread() {
  GatedSound sound;
  MemorySoundBackend& snd = sound.snd;
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  const auto polls = [&] { return snd.calls(Op::CaptureGetFreshPosition); };
  // Input at its own pace, 441 frames a step, until the polls reach `n`.
  int64_t next = 0;
  const auto pollsReach = [&](int n) {
    for (int i = 0; i < 1000 && polls() < n; ++i, next += 441) {
      snd.advanceTime(441 / 44100.0);
      snd.pushCapture(ToneFrames(next, 441));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return polls() >= n;
  };
  QVERIFY2(pollsReach(10), "the DSP thread does not poll");

  std::fflush(stdout);
  int fds[2];
  QCOMPARE(pipe(fds), 0);
  const int saved = dup(1);
  dup2(fds[1], 1);
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  char fill[4096] = {};
  while (write(fds[1], fill, sizeof fill) > 0) {
  }
  fcntl(fds[1], F_SETFL, 0);
  snd.loseDevices(false, true);
  snd.resetCalls();
  const bool pollsOn = pollsReach(50);
  // Standard output back; whatever is stuck in the pipe is drained.
  std::thread drain([&] {
    char buf[4096];
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
  });
  dup2(saved, 1);
  close(saved);
  close(fds[1]);
  drain.join();
  close(fds[0]);
  QVERIFY2(pollsOn, "the DSP thread stopped at standard output");

  StdoutCapture out;
  e->StopSound();
  QCOMPARE(QString::fromStdString(out.text()), QString("Sound devices lost\n"));
}

QTEST_GUILESS_MAIN(TstEngineLock)
#include "tst_enginelock.moc"
