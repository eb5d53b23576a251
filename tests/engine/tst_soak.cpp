// Soak test of the engine: the real DSP thread on the in-memory sound system,
// fed a hostile stream (full-scale square waves, silence, DC, a full-scale
// tone, noise) while a second thread changes every parameter over its whole
// range, sound set-ups at every rate included. It checks that the audio
// returns to silence after every burst (nothing in the chain is left NaN or
// unstable), that spectrum frames keep coming, all 990 values finite, that
// every frame emitted reaches its receiver and is freed, and that memory does
// not grow.
//
// SDR_SOAK_SECONDS sets the duration (default 25 s).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "MemorySoundBackend.h"
#include "TqSdrCore.h"

// Sanitizers keep freed memory in quarantine and add shadow memory, so the
// resident size says nothing about leaks there (LeakSanitizer checks those).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SOAK_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SOAK_UNDER_SANITIZER 1
#endif
#endif

namespace {

using Clock = std::chrono::steady_clock;

long rssKiB() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (const QByteArray& l : lines) {
    if (l.startsWith("VmRSS:")) return l.mid(6).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Receives the spectrum frames in the DSP thread itself (direct connection),
// checks and frees each one. A queued hand-off would synchronise inside Qt's
// uninstrumented event queue, which ThreadSanitizer cannot see, and it would
// then report the hand-off itself as a race.
class FrameSink : public QObject {
  Q_OBJECT
 public:
  std::atomic<long> freed{0};
  struct Tally {
    long badCount = 0;   // frames whose count is not 990
    long badValues = 0;  // values not finite or outside the dB range
    double longestGapS = 0;
  };
  Tally tally() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tally_;
  }
 public slots:
  void take(int count, double* values) {
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    tally_.longestGapS =
        std::max(tally_.longestGapS, std::chrono::duration<double>(now - last_).count());
    last_ = now;
    if (count != TqSdrCore::kGraphBins) ++tally_.badCount;
    for (int i = 0; i < count; ++i) {
      const double v = values[i];
      // -200 is the floor of an empty bin; a full-scale square wave stays
      // well below +60 dB.
      if (!std::isfinite(v) || v < -200.0 || v > 60.0) ++tally_.badValues;
    }
    delete[] values;
    ++freed;
  }

 private:
  std::mutex mutex_;
  Tally tally_;
  Clock::time_point last_ = Clock::now();
};

// The I/Q stream: segments of the kinds below, cycled; lengths in frames,
// whatever the rate. A silence is long enough for the DC blocker's decay to
// reach exactly zero (FM turns any residue, however small, into sound) and
// the longest filters to empty before its last fifth (the end of its quiet
// window, below) is checked.
enum class Seg { Square, Silence, Dc, Tone, Noise };

struct SegPlan {
  Seg kind;
  long frames;
};

const SegPlan kPlan[] = {
    {Seg::Square, 30000}, {Seg::Silence, 100000}, {Seg::Dc, 30000},    {Seg::Silence, 100000},
    {Seg::Tone, 30000},   {Seg::Silence, 100000}, {Seg::Noise, 30000}, {Seg::Silence, 100000},
};

}  // namespace

class TestSoak : public QObject {
  Q_OBJECT
 private slots:
  void soak();
};

void TestSoak::soak() {
  const int seconds = qEnvironmentVariableIsSet("SDR_SOAK_SECONDS")
                          ? qMax(2, qEnvironmentVariableIntValue("SDR_SOAK_SECONDS"))
                          : 25;
  MemorySoundBackend snd;
  SoundBackend::setCurrent(&snd);

  FrameSink sink;
  std::atomic<long> emitted{0};
  std::atomic<bool> stop{false};
  std::atomic<int> rate{44100};
  std::atomic<long> setupsBegun{0}, setupsDone{0};
  // Set by the feeder over the end of each silence: the parameters stand
  // still there, since a change may rightly make a click (entering FM with
  // an old discriminator history), and the audio must then die away.
  std::atomic<bool> quiet{false};
  // Set by the parameter thread while it honours `quiet`: no change, and no
  // sound set-up (which can outlast the whole window under a sanitizer), is
  // under way. The feeder's quiet window starts only from there.
  std::atomic<bool> still{false};
  std::thread params, feeder;
  auto* core = new TqSdrCore;
  // Also when a check fails: the threads end and the engine stops before
  // the locals its receivers refer to go.
  auto done = qScopeGuard([&] {
    stop.store(true);
    if (params.joinable()) params.join();
    if (feeder.joinable()) feeder.join();
    delete core;
    SoundBackend::setCurrent(nullptr);
  });
  // Counted in the DSP thread at the moment of emission: every frame the
  // engine hands out.
  connect(
      core, &TqSdrCore::Set_Graph, core, [&emitted](int, double*) { ++emitted; },
      Qt::DirectConnection);
  connect(core, &TqSdrCore::Set_Graph, &sink, &FrameSink::take, Qt::DirectConnection);

  // Start-up as the main window does it.
  core->SetBandwidth(2400, 1400);
  core->StartSound();
  core->StartCapture();
  core->SetDemodMode(2);
  core->SetupSpectrum();
  core->SetAudioVol(10);

  // --- the parameter thread --------------------------------------------
  static int sizes[3] = {240, 240, 200};  // the options dialog's array; never freed
  const int presets[10] = {250, 500, 1000, 1800, 2400, 3000, 6000, 10000, 15000, 25000};
  const int sizePresets[6][3] = {{1000, 640, 340}, {1000, 540, 240}, {800, 540, 240},
                                 {500, 240, 240},  {240, 240, 200},  {150, 150, 100}};
  const int rates[9] = {11025, 22050, 44100, 48000, 64000, 88200, 96000, 176400, 192000};
  const int latencies[10] = {25, 30, 40, 50, 100, 150, 200, 250, 300, 400};
  long changes = 0, setups = 0;
  params = std::thread([&] {
    std::mt19937 rng(12345);
    int step = 0;
    while (!stop.load()) {
      if (quiet.load()) {
        still.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      // Withdrawn before `quiet` is read again: a feeder that has just gone
      // quiet and still read the old value then finds `quiet` set here.
      still.store(false);
      if (quiet.load()) continue;
      const int r = rate.load();
      switch (step % 6) {
        case 0:
          core->set_tune(int(rng() % unsigned(r)) - r / 2);
          break;
        case 1: {
          const int w = presets[(step / 6) % 10];
          core->SetBandwidth(w, (step / 60) % 2 ? int(rng() % 401) - 200 : w / 2 + 200);
          break;
        }
        case 2:
          core->SetDemodMode((step / 6) % 7);
          break;
        case 3: {
          static const double rel[3] = {0.1, 0.04, 0.01};
          core->set_agc(int(rng() % 2), rel[rng() % 3], rng() % 2);
          break;
        }
        case 4:
          core->SetAudioVol(int(rng() % 101));
          break;
        case 5:
          if ((step / 6) % 8 == 0) {
            const int k = int(setups);
            const int nr = rates[k % 9];
            for (int i = 0; i < 3; ++i) sizes[i] = sizePresets[(k / 9 + k) % 6][i];
            rate.store(nr);
            ++setupsBegun;
            core->SetupSound("0", "0", QString::number(nr), k % 2, (k / 2) % 2, sizes,
                             latencies[k % 10], 5000);
            ++setups;
            ++setupsDone;
          } else {
            core->SetDemodMode(int(rng() % 7));
          }
          break;
      }
      ++changes;
      ++step;
      std::this_thread::sleep_for(std::chrono::microseconds(500 + rng() % 2500));
    }
  });

  // --- the feeder: pushes the stream in step with the engine and checks the
  // audio that comes back -------------------------------------------------
  long audioNonZero = 0, silenceChecks = 0, pushedFrames = 0;
  std::vector<QString> failures;
  feeder = std::thread([&] {
    std::mt19937 rng(777);
    std::vector<int16_t> chunk;
    std::vector<int16_t> segOut;
    double phase = 0;
    long n = 0;
    for (size_t p = 0; !stop.load(); p = (p + 1) % (sizeof kPlan / sizeof kPlan[0])) {
      const SegPlan plan = kPlan[p];
      const int r = rate.load();
      const int per = std::max(64, r / 200);  // 5 ms of frames per push
      const long total = plan.frames;
      // The last 30% of a silence is its quiet window, counted in frames the
      // engine played after the parameters were seen to stand still; a
      // window that a change or a set-up overlaps is lengthened instead.
      const long quietFrames = total * 3 / 10;
      long quietDone = -1;   // -1: the parameters not yet seen still
      size_t quietFrom = 0;  // where the window's audio starts in segOut
      segOut.clear();
      for (long done = 0; !stop.load(); done += per) {
        const bool wantQuiet = plan.kind == Seg::Silence && done >= total - quietFrames;
        if (done >= total && (!wantQuiet || quietDone >= quietFrames)) break;
        quiet.store(wantQuiet);
        if (wantQuiet && quietDone < 0 && still.load()) {
          quietDone = 0;
          quietFrom = segOut.size();
        }
        chunk.resize(size_t(per) * 2);
        for (int k = 0; k < per; ++k, ++n) {
          int16_t i = 0, q = 0;
          switch (plan.kind) {
            case Seg::Square: {
              const long t = n % 147;  // 300 Hz at 44100 Hz
              i = t < 74 ? 32767 : -32768;
              q = ((t + 37) % 147) < 74 ? 32767 : -32768;
              break;
            }
            case Seg::Silence:
              break;
            case Seg::Dc:
              i = 32767;
              q = -32768;
              break;
            case Seg::Tone:
              phase += 2 * M_PI * 1400.0 / r;
              i = int16_t(32767 * std::cos(phase));
              q = int16_t(32767 * std::sin(phase));
              break;
            case Seg::Noise:
              i = int16_t(int(rng() % 65536) - 32768);
              q = int16_t(int(rng() % 65536) - 32768);
              break;
          }
          chunk[2 * k] = i;
          chunk[2 * k + 1] = q;
        }
        const long setupsBefore = setupsBegun.load();
        const bool inSetup = setupsBefore != setupsDone.load();
        const int polls = snd.calls(MemorySoundBackend::Op::CaptureGetCurrentPosition);
        snd.advanceTime(per / 44100.0);  // the device delivers at its own pace
        const int taken = snd.pushCapture(chunk.data(), per);
        pushedFrames += taken;
        // Wait until the engine has played what it was given, so the audio
        // keeps step with the stream however slow the engine runs (under a
        // sanitizer): two polls begun since the push mean the first one
        // after it has ended. A sound set-up in between drops what it was
        // given, and the first poll after an open skips what is there.
        const size_t want = segOut.size() + size_t(taken) * 2;
        const auto until = Clock::now() + std::chrono::seconds(10);
        for (;;) {
          std::vector<int16_t> w = snd.takeWritten();
          segOut.insert(segOut.end(), w.begin(), w.end());
          if (!taken || inSetup) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            break;
          }
          if (segOut.size() >= want || setupsBegun.load() != setupsBefore || Clock::now() > until ||
              stop.load())
            break;
          if (snd.calls(MemorySoundBackend::Op::CaptureGetCurrentPosition) >= polls + 2) {
            w = snd.takeWritten();
            segOut.insert(segOut.end(), w.begin(), w.end());
            break;
          }
          std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        snd.advancePlayFrames(uint32_t(per));
        if (quietDone >= 0) quietDone += taken;
      }
      quiet.store(false);
      for (int16_t s : segOut) audioNonZero += s != 0;
      if (plan.kind == Seg::Silence && quietDone >= quietFrames && !stop.load() &&
          segOut.size() - quietFrom > 4000) {
        // Well into the silence, with the parameters still for a while (the
        // last two thirds of the quiet window), the audio must be silent
        // again, whatever the chain went through before.
        int peak = 0;
        for (size_t k = quietFrom + (segOut.size() - quietFrom) / 3; k < segOut.size(); ++k)
          peak = std::max(peak, std::abs(int(segOut[k])));
        ++silenceChecks;
        if (peak > 1)
          failures.push_back(QString("audio did not return to silence after segment %1 (peak %2)")
                                 .arg(int((p + 7) % 8))
                                 .arg(peak));
      }
    }
  });

  // --- the test's own thread watches the clock and the memory ------------
  QElapsedTimer clock;
  clock.start();
  long rssWarm = -1;
  const qint64 warmMs = qMax<qint64>(3000, seconds * 200);
  while (clock.elapsed() < seconds * 1000LL) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rssWarm < 0 && clock.elapsed() > warmMs) rssWarm = rssKiB();
  }
  stop.store(true);
  params.join();
  feeder.join();
  const double secs = clock.elapsed() / 1000.0;
  const long framesInStorm = emitted.load();

  // Whatever state the storm left the engine in (no NaN stuck in a filter
  // or in the gain, which would play as silence), the next set-up with plain
  // settings brings back the audio and the spectrum.
  core->SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  core->SetDemodMode(2);
  core->SetBandwidth(2400, 1400);
  core->set_tune(0);
  core->set_agc(0, 0.1, false);
  core->SetAudioVol(50);
  const long framesBefore = emitted.load();
  long loudAfterStorm = 0;
  QElapsedTimer recover;
  recover.start();
  std::vector<int16_t> tail(441 * 2);
  double ph = 0;
  while ((emitted.load() < framesBefore + 3 || loudAfterStorm < 4000) &&
         recover.elapsed() < 20000) {
    for (int k = 0; k < 441; ++k) {  // +1000 Hz: heard in LSB
      ph += 2 * M_PI * 1000.0 / 44100.0;
      tail[2 * k] = int16_t(4000 * std::cos(ph));
      tail[2 * k + 1] = int16_t(4000 * std::sin(ph));
    }
    snd.pushCapture(tail.data(), 441);
    snd.advancePlayFrames(441);
    for (int16_t v : snd.takeWritten()) loudAfterStorm += std::abs(int(v)) > 1000;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const long framesAfterStorm = emitted.load() - framesBefore;
  core->StopSound();
  // Every frame emitted must arrive and be freed.
  QElapsedTimer drain;
  drain.start();
  while (sink.freed.load() < emitted.load() && drain.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  const long rssEnd = rssKiB();

  qInfo(
      "soak: %.1f s, %ld parameter changes (%ld sound set-ups), %ld frames pushed, "
      "%ld spectrum frames (longest gap %.2f s), %ld silence checks, RSS %ld -> %ld KiB",
      secs, changes, setups, pushedFrames, emitted.load(), sink.tally().longestGapS, silenceChecks,
      rssWarm, rssEnd);

  for (const QString& f : failures) qWarning("%s", qPrintable(f));
  QVERIFY2(failures.empty(), "the audio did not return to silence");
  QVERIFY(silenceChecks >= 1);
  QVERIFY2(audioNonZero > 0, "no audio at all came out");
  QVERIFY(setups >= 1);
  QCOMPARE(sink.freed.load(), emitted.load());
  QVERIFY2(framesInStorm > 0, "no spectrum frame came during the run");
  QVERIFY2(framesAfterStorm >= 3, "spectrum frames did not resume after the run");
  QVERIFY2(loudAfterStorm >= 4000, "the audio did not come back after the run");
  QCOMPARE(sink.tally().badCount, 0L);
  QCOMPARE(sink.tally().badValues, 0L);
#ifndef SOAK_UNDER_SANITIZER
  if (rssWarm > 0 && rssEnd > 0)
    QVERIFY2(rssEnd - rssWarm < 32 * 1024,
             qPrintable(QString("memory grew by %1 KiB").arg(rssEnd - rssWarm)));
#endif
}

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
