// The DSP thread's pacing between polls, on a simulated clock: chunks of
// captured frames arrive as the sound system hands them over, the thread
// polls, takes everything that has arrived and sleeps as the pacer says.
// It must wake about once per chunk (not every millisecond), find each chunk
// soon after it arrived, and never sleep longer than it is allowed to.

#include <QtTest>

#include <vector>

#include "CapturePacer.h"

namespace {

struct Delivery {
  int afterUs;  // since the previous delivery
  int frames;
};

struct Outcome {
  double pollsPerDelivery = 0;
  int64_t worstLagUs = 0;  // from a chunk's arrival to the poll that took it
  int longestWaitUs = 0;
  int64_t framesTaken = 0;
  int64_t framesDelivered = 0;
};

// Runs the prelude once, then `rounds` repetitions of the delivery pattern
// against the pacer. The figures leave out the prelude and the first 64
// chunks after it, while the pacer is still learning.
Outcome Simulate(CapturePacer& pacer, const std::vector<Delivery>& prelude,
                 const std::vector<Delivery>& pattern, int rounds, int rate, double load) {
  std::vector<std::pair<int64_t, int>> arrivals;  // time, frames
  int64_t t = 0;
  for (const Delivery& d : prelude) {
    t += d.afterUs;
    arrivals.push_back({t, d.frames});
  }
  for (int r = 0; r < rounds; ++r) {
    for (const Delivery& d : pattern) {
      t += d.afterUs;
      arrivals.push_back({t, d.frames});
    }
  }
  const size_t counted = prelude.size() + 64;
  Outcome o;
  size_t next = 0;  // first chunk not yet taken
  int polls = 0;
  int64_t now = 0;
  while (next < arrivals.size()) {
    int frames = 0;
    while (next < arrivals.size() && arrivals[next].first <= now) {
      if (next >= counted) o.worstLagUs = std::max(o.worstLagUs, now - arrivals[next].first);
      frames += arrivals[next].second;
      ++next;
    }
    if (next > counted) ++polls;
    o.framesTaken += frames;
    const int wait = pacer.NextWaitUs(frames);
    o.longestWaitUs = std::max(o.longestWaitUs, wait);
    // The poll itself takes `load` of the frames' own time; the next one
    // starts `wait` after this one started, or when this one ends.
    const int64_t busy = int64_t(load * frames * 1e6 / rate);
    now += std::max<int64_t>(wait, busy);
  }
  for (const auto& a : arrivals) o.framesDelivered += a.second;
  o.pollsPerDelivery = double(polls) / (arrivals.size() - counted);
  return o;
}

}  // namespace

class TstCapturePacer : public QObject {
  Q_OBJECT

 private slots:
  void wakesAboutOncePerChunk_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<std::vector<Delivery>>("prelude");
    QTest::addColumn<std::vector<Delivery>>("pattern");
    QTest::addColumn<double>("load");  // processing time per frame time
    QTest::addColumn<double>("maxPollsPerDelivery");
    QTest::addColumn<int>("maxLagUs");
    // What PulseAudio hands PortAudio here: ~188 frames every ~4.3 ms at
    // 44100 Hz, now and then a half chunk, and bunched deliveries.
    // A chunk on time waits at most the retry interval, or a quarter chunk
    // when a probe missed it (and some scheduling slack); one that comes
    // early, at most one chunk's time more.
    const std::vector<Delivery> none;
    QTest::newRow("44100 regular")
        << 44100 << none << std::vector<Delivery>{{4263, 188}} << 0.0 << 1.4 << 1300;
    QTest::newRow("44100 as measured")
        << 44100 << none
        << std::vector<Delivery>{{4263, 188}, {4354, 192}, {4263, 188}, {2150, 95}, {2150, 93},
                                 {4263, 188}, {300, 188},  {8200, 192}, {4263, 188}}
        << 0.0 << 1.6 << 1300 + 4263;
    QTest::newRow("192000 regular")
        << 192000 << none << std::vector<Delivery>{{4323, 830}} << 0.0 << 1.4 << 1300;
    // Streams that start by handing over two chunks at once must not teach
    // the pacer to poll only every other chunk.
    QTest::newRow("192000 after a bunched start")
        << 192000 << std::vector<Delivery>(40, Delivery{8646, 1660})
        << std::vector<Delivery>{{4323, 830}} << 0.0 << 1.4 << 1300;
    // A slow chain (a sanitizer build, a busy machine) spends much of each
    // chunk's time on it: the next poll must still come when the next chunk
    // does, not a chunk's time after the slow poll ended.
    QTest::newRow("192000 slow processing")
        << 192000 << none << std::vector<Delivery>{{4323, 830}} << 0.6 << 1.4 << 1300;
    QTest::newRow("48000 long periods")
        << 48000 << none << std::vector<Delivery>{{20000, 960}} << 0.0 << 1.4 << 5000 + 300;
  }

  void wakesAboutOncePerChunk() {
    QFETCH(int, rate);
    QFETCH(std::vector<Delivery>, prelude);
    QFETCH(std::vector<Delivery>, pattern);
    QFETCH(double, load);
    QFETCH(double, maxPollsPerDelivery);
    QFETCH(int, maxLagUs);
    CapturePacer pacer;
    pacer.Reset(rate, 25000);
    const Outcome o = Simulate(pacer, prelude, pattern, 400, rate, load);
    QCOMPARE(o.framesTaken, o.framesDelivered);
    QVERIFY2(o.pollsPerDelivery <= maxPollsPerDelivery,
             qPrintable(QString::number(o.pollsPerDelivery)));
    QVERIFY2(o.worstLagUs <= maxLagUs, qPrintable(QString::number(o.worstLagUs)));
  }

  // Until it has seen a chunk, and again after a reset, it looks every
  // millisecond as the loop always did; no sleep outlasts the bound, not
  // even after one enormous chunk.
  void startsAtOneMillisecondAndKeepsItsBound() {
    CapturePacer pacer;
    pacer.Reset(44100, 12500);
    QCOMPARE(pacer.NextWaitUs(0), CapturePacer::kRetryUs);
    QCOMPARE(pacer.ChunkFrames(), 0);
    for (int i = 0; i < 20; ++i) QVERIFY(pacer.NextWaitUs(44100) <= 12500);
    QCOMPARE(pacer.ChunkFrames(), 44100);
    QVERIFY(pacer.NextWaitUs(0) <= CapturePacer::kRetryUs);

    pacer.Reset(192000, 12500);
    QCOMPARE(pacer.ChunkFrames(), 0);
    QCOMPARE(pacer.NextWaitUs(0), CapturePacer::kRetryUs);
    // 830 frames at 192000 Hz last 4323 us: the next poll just before that.
    const int wait = pacer.NextWaitUs(830);
    QVERIFY(wait > 4000 && wait < 4323);
  }
};

QTEST_MAIN(TstCapturePacer)
#include "tst_capturepacer.moc"
