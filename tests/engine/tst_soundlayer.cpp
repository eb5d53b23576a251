#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <QProcess>
#include <QTemporaryDir>

#include "CaptureQueue.h"
#include "MemorySoundBackend.h"
#include "PlaybackClock.h"
#include "PlaybackStore.h"
#include "PortAudioBackend.h"
#include "SoundBackend.h"

#include <pthread.h>
#include <sched.h>

using Op = MemorySoundBackend::Op;

namespace {

SoundBufferDesc stereoDesc(uint32_t bytes, uint32_t rate = 44100) {
  SoundBufferDesc d;
  d.size = 28;
  d.bufferBytes = bytes;
  d.format.samplesPerSec = rate;
  d.format.avgBytesPerSec = rate * 4;
  return d;
}

// A memory backend with one capture and one playback buffer open, as the
// engine holds them after opening its devices.
struct Opened {
  MemorySoundBackend snd;
  std::unique_ptr<SoundCaptureDevice> capDev;
  std::unique_ptr<SoundCaptureBuffer> cap;
  std::unique_ptr<SoundPlaybackDevice> playDev;
  std::unique_ptr<SoundPlaybackBuffer> play;

  explicit Opened(uint32_t capBytes = 40, uint32_t playBytes = 40) {
    std::vector<SoundDeviceId> devs;
    SoundCaptureDevice* cd = nullptr;
    SoundCaptureBuffer* cb = nullptr;
    SoundPlaybackDevice* pd = nullptr;
    SoundPlaybackBuffer* pb = nullptr;
    if (snd.EnumerateCapture(&devs) == SOUND_OK && !devs.empty() &&
        snd.CreateCapture(devs[0], &cd) == SOUND_OK) {
      capDev.reset(cd);
      if (cd->CreateCaptureBuffer(stereoDesc(capBytes), &cb) == SOUND_OK) cap.reset(cb);
    }
    if (snd.EnumeratePlayback(&devs) == SOUND_OK && !devs.empty() &&
        snd.CreatePlayback(devs[0], &pd) == SOUND_OK) {
      playDev.reset(pd);
      if (pd->CreateSoundBuffer(stereoDesc(playBytes), &pb) == SOUND_OK) play.reset(pb);
    }
  }
};

// Frames whose left sample counts up from `first` and whose right sample is
// its negative, so order and channel can both be checked.
std::vector<int16_t> countingFrames(int first, int count) {
  std::vector<int16_t> v;
  for (int i = 0; i < count; ++i) {
    v.push_back(static_cast<int16_t>(first + i));
    v.push_back(static_cast<int16_t>(-(first + i)));
  }
  return v;
}

std::vector<int16_t> samplesOf(const void* p1, uint32_t n1, const void* p2, uint32_t n2) {
  std::vector<int16_t> v((n1 + n2) / 2);
  std::memcpy(v.data(), p1, n1);
  if (n2) std::memcpy(reinterpret_cast<uint8_t*>(v.data()) + n1, p2, n2);
  return v;
}

}  // namespace

class TstSoundLayer : public QObject {
  Q_OBJECT
 private slots:
  void lockSplitsAtTheEnd_data();
  void lockSplitsAtTheEnd();
  void captureWrapsAndKeepsFrameOrder();
  void captureTakesNothingUntilStartedAndOneShotEnds();
  void everyCallCanFailOnceOrAlways_data();
  void everyCallCanFailOnceOrAlways();
  void lostBuffersFailUntilMadeAnew();
  void playbackWritesAreReadBackInWriteOrder();
  void playPositionMovesOnlyWhilePlayingAndSnapsToFrames();
  void devicesAreListedDefaultFirstAndResolvedByTheirIds();
  void releasedObjectsAreCountedAndMayOutliveTheBackend();
  void concurrentPushAndReadLoseNothing();
  void currentBackendSwitches();
  void portAudioEnumerationIsDefaultFirstOrFails();
  void portAudioStreamsMoveTheSoundThroughTheRings();
  void playbackRingPlaysOnlyWhatTheWriterWrote();
  void playbackStoreRules_data();
  void playbackStoreRules();
  void captureRingDropsNewFramesRatherThanOverwriteUnreadOnes();
  void playClockFollowsWhatTheDeviceTakes();
  void writerStaysAheadOfTheReaderBehindADeepDeviceQueue();
  void takeAtRealTimePriorityNeverWaitsOnTheCaller();
};

// Lock of a 40-byte looping buffer: one region up to the end, two when the
// range wraps; ranges that cannot be valid are refused.
void TstSoundLayer::lockSplitsAtTheEnd_data() {
  QTest::addColumn<uint>("offset");
  QTest::addColumn<uint>("bytes");
  QTest::addColumn<long>("result");
  QTest::addColumn<uint>("n1");
  QTest::addColumn<uint>("n2");
  QTest::newRow("inside") << 8u << 16u << SOUND_OK << 16u << 0u;
  QTest::newRow("ends exactly at the end") << 24u << 16u << SOUND_OK << 16u << 0u;
  QTest::newRow("wraps") << 32u << 16u << SOUND_OK << 8u << 8u;
  QTest::newRow("whole buffer from the middle") << 20u << 40u << SOUND_OK << 20u << 20u;
  QTest::newRow("whole buffer from 0") << 0u << 40u << SOUND_OK << 40u << 0u;
  QTest::newRow("more than the buffer") << 0u << 44u << SOUND_ERR_INVALIDPARAM << 0u << 0u;
  QTest::newRow("offset past the end") << 40u << 4u << SOUND_ERR_INVALIDPARAM << 0u << 0u;
  QTest::newRow("nothing") << 4u << 0u << SOUND_ERR_INVALIDPARAM << 0u << 0u;
}

void TstSoundLayer::lockSplitsAtTheEnd() {
  QFETCH(uint, offset);
  QFETCH(uint, bytes);
  QFETCH(long, result);
  QFETCH(uint, n1);
  QFETCH(uint, n2);
  Opened o;
  QVERIFY(o.cap && o.play);
  using LockFn =
      std::function<SoundResult(uint32_t, uint32_t, void**, uint32_t*, void**, uint32_t*)>;
  const LockFn locks[] = {[&](uint32_t at, uint32_t n, void** a, uint32_t* b, void** c,
                              uint32_t* d) { return o.cap->Lock(at, n, a, b, c, d); },
                          [&](uint32_t at, uint32_t n, void** a, uint32_t* b, void** c,
                              uint32_t* d) { return o.play->Lock(at, n, a, b, c, d); }};
  for (const LockFn& lock : locks) {
    void* base = nullptr;
    uint32_t ignored = 0;
    QCOMPARE(lock(0, 4, &base, &ignored, nullptr, nullptr), SOUND_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t got1 = 99, got2 = 99;
    QCOMPARE(lock(offset, bytes, &p1, &got1, &p2, &got2), result);
    if (result != SOUND_OK) continue;
    // Region 1 starts at the offset, region 2 (if any) at the buffer's start.
    QCOMPARE(got1, n1);
    QCOMPARE(got2, n2);
    QCOMPARE(static_cast<uint8_t*>(p1), static_cast<uint8_t*>(base) + offset);
    QCOMPARE(p2, n2 ? base : nullptr);
  }
  // Unlock accepts what Lock gave and refuses foreign memory.
  if (result == SOUND_OK) {
    void *p1, *p2;
    uint32_t a, b;
    QCOMPARE(o.cap->Lock(offset, bytes, &p1, &a, &p2, &b), SOUND_OK);
    QCOMPARE(o.cap->Unlock(p1, a, p2, b), SOUND_OK);
  }
  char foreign[8];
  QCOMPARE(o.cap->Unlock(foreign, 8, nullptr, 0), SOUND_ERR_INVALIDPARAM);
}

void TstSoundLayer::captureWrapsAndKeepsFrameOrder() {
  Opened o(40);  // 10 frames
  QCOMPARE(o.cap->Start(true), SOUND_OK);
  QCOMPARE(o.snd.pushCapture(countingFrames(100, 7)), 7);
  uint32_t capture = 0, read = 0;
  QCOMPARE(o.cap->GetCurrentPosition(&capture, &read), SOUND_OK);
  QCOMPARE(capture, 28u);
  QCOMPARE(read, 28u);

  // The reader takes the seven frames; the next five wrap past the end.
  void *p1, *p2;
  uint32_t n1, n2;
  QCOMPARE(o.cap->Lock(0, 28, &p1, &n1, &p2, &n2), SOUND_OK);
  QCOMPARE(o.cap->Unlock(p1, n1, p2, n2), SOUND_OK);
  QCOMPARE(o.snd.pushCapture(countingFrames(107, 5)), 5);
  QCOMPARE(o.cap->GetCurrentPosition(&capture, &read), SOUND_OK);
  QCOMPARE(read, 8u);
  QCOMPARE(o.snd.capturePosition(), 8u);

  // Reading the five new frames from 28 gives them in order, in two parts.
  QCOMPARE(o.cap->Lock(28, 20, &p1, &n1, &p2, &n2), SOUND_OK);
  QCOMPARE(n1, 12u);
  QCOMPARE(n2, 8u);
  QCOMPARE(samplesOf(p1, n1, p2, n2), countingFrames(107, 5));
  QCOMPARE(o.cap->Unlock(p1, n1, p2, n2), SOUND_OK);

  // A push of more than the room keeps what came first and drops the
  // rest: a looping ring keeps one frame free.
  QCOMPARE(o.snd.pushCapture(countingFrames(200, 13)), 9);
  QCOMPARE(o.snd.capturePosition(), (8u + 9 * 4) % 40);
  QCOMPARE(o.cap->Lock(8, 36, &p1, &n1, &p2, &n2), SOUND_OK);
  QCOMPARE(samplesOf(p1, n1, p2, n2), countingFrames(200, 9));
}

void TstSoundLayer::captureTakesNothingUntilStartedAndOneShotEnds() {
  Opened o(40);
  QVERIFY(!o.snd.captureStarted());
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 3)), 0);
  QCOMPARE(o.snd.capturePosition(), 0u);

  QCOMPARE(o.cap->Start(false), SOUND_OK);  // one shot: stops at the end
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 12)), 10);
  QVERIFY(!o.snd.captureStarted());
  QCOMPARE(o.snd.capturePosition(), 0u);
  void *p1, *p2;
  uint32_t n1, n2;
  QCOMPARE(o.cap->Lock(0, 40, &p1, &n1, &p2, &n2), SOUND_OK);
  QCOMPARE(o.cap->Unlock(p1, n1, p2, n2), SOUND_OK);

  QCOMPARE(o.cap->Start(true), SOUND_OK);
  QVERIFY(o.snd.captureLooping());
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 3)), 3);
  QCOMPARE(o.cap->Stop(), SOUND_OK);
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 3)), 0);
  QCOMPARE(o.snd.capturePosition(), 12u);
}

namespace {
struct CallCase {
  Op op;
  std::function<SoundResult(Opened&)> call;
};

std::vector<SoundDeviceId> firstDevice(MemorySoundBackend& snd, bool capture) {
  std::vector<SoundDeviceId> v;
  capture ? snd.EnumerateCapture(&v) : snd.EnumeratePlayback(&v);
  return v;
}

const std::vector<CallCase>& callCases() {
  static const std::vector<CallCase> cases = {
      {Op::EnumerateCapture,
       [](Opened& o) {
         std::vector<SoundDeviceId> v;
         return o.snd.EnumerateCapture(&v);
       }},
      {Op::EnumeratePlayback,
       [](Opened& o) {
         std::vector<SoundDeviceId> v;
         return o.snd.EnumeratePlayback(&v);
       }},
      {Op::CreateCapture,
       [](Opened& o) {
         SoundCaptureDevice* d = nullptr;
         SoundResult r = o.snd.CreateCapture(firstDevice(o.snd, true).at(0), &d);
         delete d;
         return r;
       }},
      {Op::CreatePlayback,
       [](Opened& o) {
         SoundPlaybackDevice* d = nullptr;
         SoundResult r = o.snd.CreatePlayback(firstDevice(o.snd, false).at(0), &d);
         delete d;
         return r;
       }},
      {Op::CreateCaptureBuffer,
       [](Opened& o) {
         SoundCaptureBuffer* b = nullptr;
         SoundResult r = o.capDev->CreateCaptureBuffer(stereoDesc(400), &b);
         delete b;
         return r;
       }},
      {Op::CaptureStart, [](Opened& o) { return o.cap->Start(true); }},
      {Op::CaptureStop, [](Opened& o) { return o.cap->Stop(); }},
      {Op::CaptureGetCurrentPosition,
       [](Opened& o) {
         uint32_t a, b;
         return o.cap->GetCurrentPosition(&a, &b);
       }},
      {Op::CaptureGetFreshPosition,
       [](Opened& o) {
         uint32_t a;
         return o.cap->GetFreshPosition(&a);
       }},
      {Op::CaptureLock,
       [](Opened& o) {
         void *p1, *p2;
         uint32_t a, b;
         return o.cap->Lock(0, 4, &p1, &a, &p2, &b);
       }},
      {Op::CaptureUnlock,
       [](Opened& o) {
         void *p1, *p2;
         uint32_t a, b;
         o.cap->Lock(0, 4, &p1, &a, &p2, &b);
         return o.cap->Unlock(p1, a, p2, b);
       }},
      {Op::SetCooperativeLevel,
       [](Opened& o) { return o.playDev->SetCooperativeLevel(SOUND_COOP_PRIORITY); }},
      {Op::CreateSoundBuffer,
       [](Opened& o) {
         SoundPlaybackBuffer* b = nullptr;
         SoundResult r = o.playDev->CreateSoundBuffer(stereoDesc(400), &b);
         delete b;
         return r;
       }},
      {Op::PlaybackLock,
       [](Opened& o) {
         void *p1, *p2;
         uint32_t a, b;
         return o.play->Lock(0, 4, &p1, &a, &p2, &b);
       }},
      {Op::PlaybackUnlock,
       [](Opened& o) {
         void *p1, *p2;
         uint32_t a, b;
         o.play->Lock(0, 4, &p1, &a, &p2, &b);
         return o.play->Unlock(p1, a, p2, b);
       }},
      {Op::GetStatus,
       [](Opened& o) {
         uint32_t s;
         return o.play->GetStatus(&s);
       }},
      {Op::Play, [](Opened& o) { return o.play->Play(true); }},
      {Op::PlaybackStop, [](Opened& o) { return o.play->Stop(); }},
      {Op::PlaybackGetCurrentPosition,
       [](Opened& o) {
         uint32_t a, b;
         return o.play->GetCurrentPosition(&a, &b);
       }},
      {Op::SetCurrentPosition, [](Opened& o) { return o.play->SetCurrentPosition(8); }},
  };
  return cases;
}
}  // namespace

void TstSoundLayer::everyCallCanFailOnceOrAlways_data() {
  QTest::addColumn<int>("index");
  QVERIFY(callCases().size() == static_cast<size_t>(Op::Count));
  for (size_t i = 0; i < callCases().size(); ++i)
    QTest::newRow(QByteArray::number(static_cast<int>(callCases()[i].op)).constData()) << int(i);
}

void TstSoundLayer::everyCallCanFailOnceOrAlways() {
  QFETCH(int, index);
  const CallCase& c = callCases()[index];
  Opened o(400, 400);
  QVERIFY(o.cap && o.play);
  o.snd.resetCalls();

  o.snd.failOnce(c.op, SOUND_ERR_BUFFERLOST);
  QCOMPARE(c.call(o), SOUND_ERR_BUFFERLOST);
  QCOMPARE(c.call(o), SOUND_OK);

  o.snd.failAlways(c.op, 1);  // a positive result is a failure to some callers too
  QCOMPARE(c.call(o), 1L);
  QCOMPARE(c.call(o), 1L);
  o.snd.clearFailures();
  QCOMPARE(c.call(o), SOUND_OK);
  QCOMPARE(o.snd.calls(c.op), 5);
}

// Devices that go away (a sound server that died): the buffers open then
// answer every call but Stop with SOUND_ERR_BUFFERLOST, for good; new ones
// cannot be made until the devices are back; the lists stay.
void TstSoundLayer::lostBuffersFailUntilMadeAnew() {
  Opened o(400, 400);
  QVERIFY(o.cap && o.play);
  QCOMPARE(o.cap->Start(true), SOUND_OK);
  o.snd.loseDevices();
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 4)), 0);
  for (bool back : {false, true}) {
    for (const CallCase& c : callCases()) {
      SoundResult want = SOUND_ERR_BUFFERLOST;
      switch (c.op) {
        case Op::EnumerateCapture:
        case Op::EnumeratePlayback:
        case Op::CreateCapture:
        case Op::CreatePlayback:
        case Op::SetCooperativeLevel:
        case Op::CaptureStop:
        case Op::PlaybackStop:
          want = SOUND_OK;
          break;
        case Op::CreateCaptureBuffer:
        case Op::CreateSoundBuffer:
          want = back ? SOUND_OK : SOUND_ERR_NODRIVER;
          break;
        default:
          break;
      }
      QVERIFY2(c.call(o) == want,
               qPrintable(QString("op %1, devices %2").arg(int(c.op)).arg(back ? "back" : "away")));
    }
    o.snd.restoreDevices();
  }
  // A buffer made anew takes the sound again.
  SoundCaptureBuffer* b = nullptr;
  QCOMPARE(o.capDev->CreateCaptureBuffer(stereoDesc(400), &b), SOUND_OK);
  std::unique_ptr<SoundCaptureBuffer> again(b);
  QCOMPARE(again->Start(true), SOUND_OK);
  QCOMPARE(o.snd.pushCapture(countingFrames(1, 4)), 4);
}

void TstSoundLayer::playbackWritesAreReadBackInWriteOrder() {
  Opened o(40, 40);
  QCOMPARE(o.snd.playbackBufferBytes(), 40u);
  QCOMPARE(int(o.snd.playbackDesc().format.blockAlign), 4);
  auto write = [&](uint32_t at, const std::vector<int16_t>& s) {
    void *p1, *p2;
    uint32_t n1, n2;
    QCOMPARE(o.play->Lock(at, uint32_t(s.size() * 2), &p1, &n1, &p2, &n2), SOUND_OK);
    std::memcpy(p1, s.data(), n1);
    if (n2) std::memcpy(p2, reinterpret_cast<const uint8_t*>(s.data()) + n1, n2);
    QCOMPARE(o.play->Unlock(p1, n1, p2, n2), SOUND_OK);
  };
  // A writer following its own cursor round the 10-frame buffer, ahead of
  // the device: 4 frames, then 4 more, then 4 across the end.
  write(0, countingFrames(1, 4));
  QCOMPARE(o.play->Play(true), SOUND_OK);
  QCOMPARE(o.snd.advancePlayFrames(3), 12u);
  write(16, countingFrames(5, 4));
  QCOMPARE(o.snd.advancePlayFrames(3), 12u);
  write(32, countingFrames(9, 4));
  QCOMPARE(o.snd.takeWritten(), countingFrames(1, 12));
  QVERIFY(o.snd.takeWritten().empty());
  // The device plays them in order, and silence past what was written.
  QCOMPARE(o.snd.advancePlayFrames(8), 32u);
  std::vector<int16_t> expected = countingFrames(1, 12);
  expected.resize(expected.size() + 4, 0);
  QCOMPARE(o.snd.takePlayed(), expected);
  const std::vector<uint8_t> raw = o.snd.playbackBytes();
  QCOMPARE(raw.size(), size_t(40));
  QCOMPARE(int(raw[32]), 9);  // little-endian low byte of frame 9's left sample
  QCOMPARE(int(raw[0]), 11);  // frames 11 and 12 wrapped to the start
}

void TstSoundLayer::playPositionMovesOnlyWhilePlayingAndSnapsToFrames() {
  Opened o(40, 40);
  uint32_t status = 99;
  QCOMPARE(o.play->GetStatus(&status), SOUND_OK);
  QCOMPARE(status, 0u);
  QCOMPARE(o.snd.advancePlayFrames(3), 0u);
  QCOMPARE(o.snd.playPosition(), 0u);

  QCOMPARE(o.play->Play(true), SOUND_OK);
  QCOMPARE(o.play->GetStatus(&status), SOUND_OK);
  QCOMPARE(status, SOUND_STATUS_PLAYING);
  QCOMPARE(o.snd.advancePlayFrames(8), 32u);
  QCOMPARE(o.snd.advancePlayBytes(12), 12u);  // loops
  uint32_t play = 0, write = 0;
  QCOMPARE(o.play->GetCurrentPosition(&play, &write), SOUND_OK);
  QCOMPARE(play, 4u);

  // An odd request lands on the start of its frame; the request is kept as asked.
  QCOMPARE(o.play->SetCurrentPosition(22), SOUND_OK);
  QCOMPARE(o.snd.lastSetPosition(), 22u);
  QCOMPARE(o.snd.setPositionCount(), 1);
  QCOMPARE(o.snd.playPosition(), 20u);
  QCOMPARE(o.play->SetCurrentPosition(40), SOUND_ERR_INVALIDPARAM);
  QCOMPARE(o.snd.playPosition(), 20u);
  QCOMPARE(o.snd.setPositionCount(), 1);

  QCOMPARE(o.play->Stop(), SOUND_OK);
  QCOMPARE(o.snd.advancePlayBytes(8), 0u);
  QCOMPARE(o.play->Play(false), SOUND_OK);  // one shot: ends at the buffer's end
  QCOMPARE(o.snd.advancePlayBytes(100), 20u);
  QVERIFY(!o.snd.playbackPlaying());
  QCOMPARE(o.snd.playPosition(), 0u);
}

void TstSoundLayer::devicesAreListedDefaultFirstAndResolvedByTheirIds() {
  MemorySoundBackend snd;
  snd.setCaptureDevices({"Line In", "USB Codec", "Mic"});
  snd.setPlaybackDevices({"Speakers", "Headset"});
  std::vector<SoundDeviceId> cap{SoundDeviceId()}, play;
  QCOMPARE(snd.EnumerateCapture(&cap), SOUND_OK);
  QCOMPARE(snd.EnumeratePlayback(&play), SOUND_OK);
  QCOMPARE(int(cap.size()), 3);  // the list is replaced, not appended to
  QCOMPARE(int(play.size()), 2);
  QCOMPARE(cap[1].name, QString("USB Codec"));
  QVERIFY(cap[0].primary && !cap[1].primary && !cap[2].primary);
  QVERIFY(play[0].primary && !play[1].primary);

  SoundCaptureDevice* cd = nullptr;
  QCOMPARE(snd.CreateCapture(cap[2], &cd), SOUND_OK);
  QCOMPARE(snd.captureDeviceName(), QString("Mic"));
  delete cd;
  // A playback id does not open a capture device, nor an id whose device is gone.
  QCOMPARE(snd.CreateCapture(play[0], &cd), SOUND_ERR_NODRIVER);
  snd.setCaptureDevices({"Line In"});
  QCOMPARE(snd.CreateCapture(cap[2], &cd), SOUND_ERR_NODRIVER);
  snd.setCaptureDevices({});
  QCOMPARE(snd.EnumerateCapture(&cap), SOUND_OK);
  QVERIFY(cap.empty());
  QCOMPARE(snd.liveObjects(), 0);
}

void TstSoundLayer::releasedObjectsAreCountedAndMayOutliveTheBackend() {
  auto o = std::make_unique<Opened>();
  QCOMPARE(o->snd.liveObjects(), 4);
  QVERIFY(o->snd.captureBufferExists() && o->snd.playbackBufferExists());
  QCOMPARE(o->playDev->SetCooperativeLevel(SOUND_COOP_PRIORITY), SOUND_OK);
  QCOMPARE(o->snd.cooperativeLevel(), SOUND_COOP_PRIORITY);
  // Released buffer before its device, as the engine does.
  o->cap.reset();
  QVERIFY(!o->snd.captureBufferExists());
  QVERIFY(o->snd.captureDeviceExists());
  o->capDev.reset();
  QVERIFY(!o->snd.captureDeviceExists());
  QCOMPARE(o->snd.liveObjects(), 2);

  // A buffer still held when the backend goes away stays usable and is
  // released without harm.
  std::unique_ptr<SoundPlaybackBuffer> kept = std::move(o->play);
  std::unique_ptr<SoundPlaybackDevice> keptDev = std::move(o->playDev);
  o.reset();
  QCOMPARE(kept->Play(true), SOUND_OK);
  kept.reset();
  keptDev.reset();

  // A bad format is refused and nothing is created.
  Opened p;
  SoundBufferDesc d = stereoDesc(42);  // not a whole number of frames
  SoundCaptureBuffer* b = nullptr;
  QCOMPARE(p.capDev->CreateCaptureBuffer(d, &b), SOUND_ERR_INVALIDPARAM);
  d = stereoDesc(40);
  d.format.blockAlign = 2;
  QCOMPARE(p.capDev->CreateCaptureBuffer(d, &b), SOUND_ERR_INVALIDPARAM);
  QVERIFY(b == nullptr);
  QCOMPARE(p.snd.liveObjects(), 4);
}

// A test thread pushes while another thread reads as the engine does
// (positions, lock, copy, unlock): every frame arrives once and in order.
void TstSoundLayer::concurrentPushAndReadLoseNothing() {
  Opened o(4 * 1000);
  QCOMPARE(o.cap->Start(true), SOUND_OK);
  const int total = 20000;
  std::atomic<int> consumed{0};
  std::atomic<bool> stop{false};
  std::thread pusher([&] {
    int sent = 0;
    while (sent < total && !stop.load()) {
      // Keeps the backlog well inside the buffer, as a device does between
      // two polls.
      if (sent - consumed.load() > 500) {
        std::this_thread::yield();
        continue;
      }
      const int n = std::min(37, total - sent);
      o.snd.pushCapture(countingFrames(sent, n));
      sent += n;
    }
  });
  int expected = 0;
  uint32_t last = 0;
  bool ok = true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // No QCOMPARE in here: the pusher must be joined before the test returns.
  while (expected < total && ok && std::chrono::steady_clock::now() < deadline) {
    uint32_t capture, read;
    ok = o.cap->GetCurrentPosition(&capture, &read) == SOUND_OK;
    const uint32_t n = read >= last ? read - last : read + 4000 - last;
    if (!ok || n == 0) continue;
    void *p1, *p2;
    uint32_t n1, n2;
    ok = o.cap->Lock(last, n, &p1, &n1, &p2, &n2) == SOUND_OK;
    if (!ok) break;
    const std::vector<int16_t> got = samplesOf(p1, n1, p2, n2);
    ok = o.cap->Unlock(p1, n1, p2, n2) == SOUND_OK;
    for (size_t i = 0; i < got.size() && ok; i += 2) {
      ok = got[i] == int16_t(expected) && got[i + 1] == int16_t(-expected);
      if (ok) ++expected;
    }
    consumed.store(expected);
    last = read;
  }
  stop = true;
  pusher.join();
  QVERIFY2(ok, qPrintable(QString("failed at frame %1").arg(expected)));
  QCOMPARE(expected, total);
}

void TstSoundLayer::currentBackendSwitches() {
  SoundBackend* fallback = SoundBackend::current();
  QVERIFY(fallback != nullptr);
  QVERIFY(dynamic_cast<PortAudioBackend*>(fallback) != nullptr);
  QCOMPARE(SoundBackend::current(), fallback);  // created once

  MemorySoundBackend snd;
  SoundBackend::setCurrent(&snd);
  QCOMPARE(SoundBackend::current(), static_cast<SoundBackend*>(&snd));
  SoundBackend::setCurrent(nullptr);
  QCOMPARE(SoundBackend::current(), fallback);
}

// No sound card is assumed here: the list may be empty, or the enumeration
// may fail, but what it returns is well formed and a stale id opens nothing.
void TstSoundLayer::portAudioEnumerationIsDefaultFirstOrFails() {
  PortAudioBackend pa;
  for (bool capture : {true, false}) {
    std::vector<SoundDeviceId> devs;
    const SoundResult r = capture ? pa.EnumerateCapture(&devs) : pa.EnumeratePlayback(&devs);
    if (r != SOUND_OK) {
      QVERIFY(r < 0);
      continue;
    }
    QSet<QString> ids;
    for (size_t i = 0; i < devs.size(); ++i) {
      QVERIFY2(!devs[i].primary || i == 0, "only the first device may be the default");
      QVERIFY(!devs[i].id.isEmpty());
      ids.insert(devs[i].id);
    }
    QCOMPARE(size_t(ids.size()), devs.size());
    // A second enumeration gives the same order.
    std::vector<SoundDeviceId> again;
    QCOMPARE(capture ? pa.EnumerateCapture(&again) : pa.EnumeratePlayback(&again), SOUND_OK);
    QCOMPARE(again.size(), devs.size());
    for (size_t i = 0; i < devs.size(); ++i) QCOMPARE(again[i].id, devs[i].id);
  }
  SoundDeviceId gone;
  gone.id = "9999|No Such Api|No Such Device";
  gone.name = "No Such Device";
  SoundCaptureDevice* cd = nullptr;
  SoundPlaybackDevice* pd = nullptr;
  QVERIFY(pa.CreateCapture(gone, &cd) < 0);
  QVERIFY(pa.CreatePlayback(gone, &pd) < 0);
  QVERIFY(cd == nullptr && pd == nullptr);
}

// Runs real PortAudio streams on ALSA's file device: capture reads a file
// of known frames, playback writes what it plays to a file. ALSA reads its
// configuration once per process, so the streams run in a child process of
// this test whose home folder holds that configuration.
void TstSoundLayer::portAudioStreamsMoveTheSoundThroughTheRings() {
  const QByteArray childDir = qgetenv("SDR_SOUND_FILE_DEVICE");
  const int inFrames = 30000;
  if (childDir.isEmpty()) {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile in(dir.filePath("in.raw"));
    QVERIFY(in.open(QIODevice::WriteOnly));
    const std::vector<int16_t> frames = countingFrames(1, inFrames);
    in.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size() * 2));
    in.close();
    QFile rc(dir.filePath(".asoundrc"));
    QVERIFY(rc.open(QIODevice::WriteOnly));
    rc.write(QStringLiteral("pcm.!default {\n type file\n slave.pcm \"null\"\n"
                            " file \"%1\"\n infile \"%2\"\n format \"raw\"\n}\n")
                 .arg(dir.filePath("out.raw"), dir.filePath("in.raw"))
                 .toUtf8());
    rc.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    env.insert("SDR_SOUND_FILE_DEVICE", dir.path());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"portAudioStreamsMoveTheSoundThroughTheRings"});
    QVERIFY(child.waitForFinished(60000));
    // The verdict lines of the child, without the sound libraries' chatter.
    QByteArray verdict;
    for (const QByteArray& line : child.readAll().split('\n'))
      if (line.startsWith("FAIL!") || line.contains("Loc: [") || line.startsWith("QFATAL"))
        verdict += line + '\n';
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             verdict.constData());
    return;
  }

  PortAudioBackend pa;
  auto findDefault = [](const std::vector<SoundDeviceId>& devs) {
    for (const SoundDeviceId& d : devs)
      if (d.name == "default" && d.id.contains("|ALSA|")) return d;
    return SoundDeviceId();
  };
  std::vector<SoundDeviceId> devs;
  QCOMPARE(pa.EnumerateCapture(&devs), SOUND_OK);
  const SoundDeviceId capId = findDefault(devs);
  QVERIFY2(!capId.id.isEmpty(), "no ALSA default capture device");
  QCOMPARE(pa.EnumeratePlayback(&devs), SOUND_OK);
  const SoundDeviceId playId = findDefault(devs);
  QVERIFY2(!playId.id.isEmpty(), "no ALSA default playback device");

  // Capture, one shot over a buffer shorter than the input: the buffer ends
  // up holding the first frames, in order, on the right channels.
  SoundCaptureDevice* cdRaw = nullptr;
  QCOMPARE(pa.CreateCapture(capId, &cdRaw), SOUND_OK);
  std::unique_ptr<SoundCaptureDevice> cd(cdRaw);
  SoundCaptureBuffer* cbRaw = nullptr;
  QCOMPARE(cd->CreateCaptureBuffer(stereoDesc(4 * 20000, 12345678), &cbRaw), SOUND_ERR_BADFORMAT);
  QVERIFY(cbRaw == nullptr);
  QCOMPARE(cd->CreateCaptureBuffer(stereoDesc(4 * 20000), &cbRaw), SOUND_OK);
  std::unique_ptr<SoundCaptureBuffer> cb(cbRaw);
  QCOMPARE(cb->Start(false), SOUND_OK);
  QTest::qWait(500);
  QCOMPARE(cb->Stop(), SOUND_OK);
  uint32_t capture = 1, read = 1;
  QCOMPARE(cb->GetCurrentPosition(&capture, &read), SOUND_OK);
  QCOMPARE(read, 0u);
  void *p1, *p2;
  uint32_t n1, n2;
  QCOMPARE(cb->Lock(0, 4 * 20000, &p1, &n1, &p2, &n2), SOUND_OK);
  QVERIFY(samplesOf(p1, n1, p2, n2) == countingFrames(1, 20000));
  QCOMPARE(cb->Unlock(p1, n1, p2, n2), SOUND_OK);
  cb.reset();
  cd.reset();

  // Playback: silence until Play, then the buffer once (one shot), then the
  // status drops; the position stands still while not playing.
  SoundPlaybackDevice* pdRaw = nullptr;
  QCOMPARE(pa.CreatePlayback(playId, &pdRaw), SOUND_OK);
  std::unique_ptr<SoundPlaybackDevice> pd(pdRaw);
  QCOMPARE(pd->SetCooperativeLevel(SOUND_COOP_PRIORITY), SOUND_OK);
  SoundPlaybackBuffer* pbRaw = nullptr;
  const int playFrames = 5000;
  QCOMPARE(pd->CreateSoundBuffer(stereoDesc(4 * playFrames), &pbRaw), SOUND_OK);
  std::unique_ptr<SoundPlaybackBuffer> pb(pbRaw);
  QCOMPARE(pb->Lock(0, 4 * playFrames, &p1, &n1, &p2, &n2), SOUND_OK);
  const std::vector<int16_t> sound = countingFrames(1000, playFrames);
  std::memcpy(p1, sound.data(), n1);
  QCOMPARE(pb->Unlock(p1, n1, p2, n2), SOUND_OK);
  QTest::qWait(50);
  uint32_t play = 1, write = 1, status = 1;
  QCOMPARE(pb->GetCurrentPosition(&play, &write), SOUND_OK);
  QCOMPARE(play, 0u);
  QCOMPARE(pb->SetCurrentPosition(4 * 100 + 3), SOUND_OK);
  QCOMPARE(pb->GetCurrentPosition(&play, &write), SOUND_OK);
  QCOMPARE(play, 400u);
  QCOMPARE(pb->SetCurrentPosition(4 * playFrames), SOUND_ERR_INVALIDPARAM);
  QCOMPARE(pb->SetCurrentPosition(0), SOUND_OK);
  QCOMPARE(pb->Play(false), SOUND_OK);
  QTRY_VERIFY_WITH_TIMEOUT(pb->GetStatus(&status) == SOUND_OK && status == 0, 5000);
  QCOMPARE(pb->GetCurrentPosition(&play, &write), SOUND_OK);
  QCOMPARE(play, 0u);

  // Looping play moves the position; Stop holds it.
  QCOMPARE(pb->Play(true), SOUND_OK);
  QCOMPARE(pb->GetStatus(&status), SOUND_OK);
  QCOMPARE(status, SOUND_STATUS_PLAYING);
  QCOMPARE(pb->Stop(), SOUND_OK);
  QTest::qWait(20);
  uint32_t held = 0;
  QCOMPARE(pb->GetCurrentPosition(&held, &write), SOUND_OK);
  QTest::qWait(50);
  QCOMPARE(pb->GetCurrentPosition(&play, &write), SOUND_OK);
  QCOMPARE(play, held);
  pb.reset();
  pd.reset();

  QFile out(QString::fromLocal8Bit(childDir) + "/out.raw");
  QVERIFY(out.open(QIODevice::ReadOnly));
  const QByteArray played = out.readAll();
  std::vector<int16_t> samples(size_t(played.size() / 2));
  std::memcpy(samples.data(), played.constData(), samples.size() * 2);
  auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
  QVERIFY(first != samples.end());
  QVERIFY((first - samples.begin()) % 2 == 0);  // starts on a whole frame
  QVERIFY(samples.end() - first >= std::ptrdiff_t(sound.size()));
  QVERIFY(std::equal(sound.begin(), sound.end(), first));
}

namespace {
// Bytes of a ring, for comparing what the reader got with what was written.
std::vector<uint8_t> pattern(uint8_t first, uint32_t bytes) {
  std::vector<uint8_t> v(bytes);
  for (uint32_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>(first + i);
  return v;
}

// Writes `bytes` at ring offset `offset` as a playback writer does (lock,
// copy, unlock), with the reader at unwrapped byte `reader`.
void writeRing(PlaybackStore& ring, uint32_t offset, const std::vector<uint8_t>& bytes,
               int64_t reader) {
  void *p1, *p2;
  uint32_t n1, n2;
  QCOMPARE(ring.buffer().lock(offset, uint32_t(bytes.size()), &p1, &n1, &p2, &n2), SOUND_OK);
  ring.reserve(offset, uint32_t(bytes.size()), reader);
  std::memcpy(p1, bytes.data(), n1);
  if (n2) std::memcpy(p2, bytes.data() + n1, n2);
  ring.commit(p1, n1, p2, n2, reader);
}

std::vector<uint8_t> readRing(const PlaybackStore& ring, int64_t at, uint32_t bytes) {
  std::vector<uint8_t> v(bytes, 0xEE);
  ring.read(at, v.data(), bytes);
  return v;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

// A playback ring of 100 frames. The reader gets what the writer has
// written, and silence (never an earlier lap) at and past the writer's
// frontier, a lap or more behind what it has locked, and in the gap a
// writer leaves when it jumps forward.
void TstSoundLayer::playbackRingPlaysOnlyWhatTheWriterWrote() {
  PlaybackStore ring(400, 4, 0);
  const std::vector<uint8_t> quiet(40, 0);
  QCOMPARE(readRing(ring, 0, 40), quiet);  // nothing written yet

  const std::vector<uint8_t> lap1 = pattern(1, 400);
  writeRing(ring, 0, std::vector<uint8_t>(lap1.begin(), lap1.begin() + 200), 0);
  QCOMPARE(ring.written(), int64_t(200));
  // A reader that reaches the end of what was written gets silence from
  // there on, as when the input stalls.
  QCOMPARE(readRing(ring, 180, 40),
           concat(std::vector<uint8_t>(lap1.begin() + 180, lap1.begin() + 200),
                  std::vector<uint8_t>(20, 0)));
  QCOMPARE(readRing(ring, 260, 40), quiet);
  writeRing(ring, 200, std::vector<uint8_t>(lap1.begin() + 200, lap1.end()), 100);

  // The second lap overwrites the start of the first one.
  const std::vector<uint8_t> lap2 = pattern(101, 40);
  writeRing(ring, 0, lap2, 300);
  QCOMPARE(ring.written(), int64_t(440));
  QCOMPARE(readRing(ring, 400, 40), lap2);
  QCOMPARE(readRing(ring, 0, 40), quiet);  // a lap behind: the writer was there again
  QCOMPARE(readRing(ring, 40, 40), std::vector<uint8_t>(lap1.begin() + 40, lap1.begin() + 80));
  // A reader that ran a whole lap past the writer (a stall of the input
  // longer than the ring) hears silence, not the audio of the last lap.
  QCOMPARE(readRing(ring, 440 + 400, 40), quiet);

  // The writer jumps 60 bytes forward (re-seated ahead of a reader that
  // overtook it): the gap it leaves is silence, not what lap 1 left there.
  const std::vector<uint8_t> ahead = pattern(201, 40);
  writeRing(ring, 100, ahead, 440);
  QCOMPARE(ring.written(), int64_t(540));
  QCOMPARE(readRing(ring, 440, 100), concat(std::vector<uint8_t>(60, 0), ahead));

  // The reader runs on more than half the ring past the writer (a long
  // stall): a write lands next to the reader, ahead of it, where the reader
  // plays it; not a lap behind it, next to where the writer stood.
  const std::vector<uint8_t> back = pattern(31, 40);
  writeRing(ring, (840 + 20) % 400, back, 840);
  QCOMPARE(ring.written(), int64_t(900));
  QCOMPARE(readRing(ring, 840, 80),
           concat(concat(std::vector<uint8_t>(20, 0), back), std::vector<uint8_t>(20, 0)));
  // A write is never placed more than half the ring from the reader.
  QCOMPARE(ring.place(0, 1000), int64_t(1200 - 400));
  QCOMPARE(ring.place(396, 1000), int64_t(1196));
  QCOMPARE(ring.place(200, 1000), int64_t(1000));
}

void TstSoundLayer::playbackStoreRules_data() {
  QTest::addColumn<int>("rule");
  QTest::newRow("a Lock over written bytes counts them unwritten until committed") << 0;
  QTest::newRow("locked never moves back") << 1;
}

// The store's rules for every use its interface allows, in a ring of 100
// frames.
void TstSoundLayer::playbackStoreRules() {
  QFETCH(int, rule);
  PlaybackStore ring(400, 4, 0);
  void *p1, *p2;
  uint32_t n1, n2;
  if (rule == 0) {
    // "AAAA" written, the same range locked again and two bytes of "BB"
    // written into it: the reader gets silence where the Lock may write,
    // never half old and half new; the commit publishes what it covers.
    writeRing(ring, 0, std::vector<uint8_t>(8, 'A'), 0);
    QCOMPARE(ring.buffer().lock(0, 8, &p1, &n1, &p2, &n2), SOUND_OK);
    ring.reserve(0, 8, 0);
    std::memset(p1, 'B', 4);
    QCOMPARE(readRing(ring, 0, 8), std::vector<uint8_t>(8, 0));
    ring.commit(p1, 4, nullptr, 0, 0);
    QCOMPARE(readRing(ring, 0, 8),
             concat(std::vector<uint8_t>(4, 'B'), std::vector<uint8_t>(4, 0)));
  } else {
    // Written up to 216; the play position moved back nearly half the ring
    // and a Lock placed from there: what the reader finds a lap behind the
    // latest write stays silence.
    writeRing(ring, 200, pattern(1, 16), 200);
    QCOMPARE(ring.buffer().lock(0, 4, &p1, &n1, &p2, &n2), SOUND_OK);
    ring.reserve(0, 4, 200 - 196);  // lands at 0, far behind 216
    ring.commit(p1, 4, nullptr, 0, 4);
    QCOMPARE(readRing(ring, -196, 16), std::vector<uint8_t>(16, 0));
  }
}

// The capture callback never writes over bytes the reader has not let go
// of: it drops the new frames and counts an overrun; once the reader
// unlocks what it read, the callback writes there again.
void TstSoundLayer::captureRingDropsNewFramesRatherThanOverwriteUnreadOnes() {
  CaptureQueue ring(40, 4);  // 10 frames; a looping ring keeps one free
  const std::vector<uint8_t> first = pattern(1, 28);
  QCOMPARE(ring.push(first.data(), 28, true, 0.0), 28u);
  const std::vector<uint8_t> more = pattern(101, 20);
  QCOMPARE(ring.push(more.data(), 20, true, 0.0), 8u);  // room for 2 of 5 frames
  QCOMPARE(ring.overruns(), uint64_t(1));
  QCOMPARE(ring.writtenOffset(), 36u);
  QCOMPARE(std::vector<uint8_t>(ring.buffer().data(), ring.buffer().data() + 28), first);

  // The reader unlocks the first 7 frames: the writer wraps over them.
  void *p1, *p2;
  uint32_t n1, n2;
  QCOMPARE(ring.buffer().lock(0, 28, &p1, &n1, &p2, &n2), SOUND_OK);
  ring.consume(p1, n1, p2, n2);
  const std::vector<uint8_t> next = pattern(201, 28);
  QCOMPARE(ring.push(next.data(), 28, true, 0.0), 28u);
  QCOMPARE(ring.overruns(), uint64_t(1));
  QCOMPARE(ring.writtenOffset(), 24u);
  QCOMPARE(std::vector<uint8_t>(ring.buffer().data() + 36, ring.buffer().data() + 40),
           std::vector<uint8_t>(next.begin(), next.begin() + 4));
  QCOMPARE(std::vector<uint8_t>(ring.buffer().data(), ring.buffer().data() + 24),
           std::vector<uint8_t>(next.begin() + 4, next.end()));
  // A one-shot ring fills to its end and takes nothing past it.
  CaptureQueue once(40, 4);
  const std::vector<uint8_t> all = pattern(1, 48);
  QCOMPARE(once.push(all.data(), 48, false, 0.0), 40u);
  QCOMPARE(once.push(all.data(), 4, false, 0.0), 0u);
  QCOMPARE(once.overruns(), uint64_t(0));
}

// The clock at 1000 frames a second, so that frames and milliseconds read
// alike. The position is where the device takes frames from the ring.
void TstSoundLayer::playClockFollowsWhatTheDeviceTakes() {
  PlaybackClock c(10000, 1000.0);
  int64_t at = -1;
  bool looping = false;
  QVERIFY(!c.take(10, 0.000, &at));  // not playing: nothing taken
  c.seek(100, 0.0);
  QCOMPARE(c.position(0.5), 100u);
  c.play(true);
  QVERIFY(c.playing());
  // Until the device takes, the position stands where play began.
  QCOMPARE(c.position(2.0), 100u);
  QVERIFY(c.take(10, 2.000, &at, &looping));
  QCOMPARE(at, int64_t(100));
  QVERIFY(looping);
  // Between callbacks it runs with the time, never past what was taken.
  QCOMPARE(c.position(2.004), 104u);
  QCOMPARE(c.position(2.030), 110u);
  QVERIFY(c.take(10, 2.031, &at));
  QCOMPARE(at, int64_t(110));
  QCOMPARE(c.position(2.032), 111u);
  // Back by 15 frames: the reader moves by as much, and the position never
  // runs back on its own.
  c.seek(96, 2.032);
  QCOMPARE(c.position(2.032), 96u);
  QVERIFY(c.take(10, 2.040, &at));
  QCOMPARE(at, int64_t(105));
  // Back across the start of the ring: offsets wrap to its end, the
  // reader's frame counts on below zero.
  c.seek(9990, 2.041);
  QCOMPARE(c.position(2.041), 9990u);
  QVERIFY(c.take(10, 2.050, &at));
  QCOMPARE(at, int64_t(-1));
  // Stop holds where the device had got to; play goes on from there.
  c.stop(2.052);
  QVERIFY(!c.playing());
  QCOMPARE(c.position(3.0), 1u);
  c.play(false);
  QVERIFY(c.take(10, 3.0, &at, &looping));
  QCOMPARE(at, int64_t(1));
  QVERIFY(!looping);
  // A one-shot that ran into the end of the ring stops and starts over from 0.
  c.finish();
  QVERIFY(!c.playing());
  QCOMPARE(c.position(4.0), 0u);
  QVERIFY(!c.take(10, 4.0, &at));

  // A looping play given its start time runs from then while the device
  // starts (a writer keeping its lead sees no stall to step over), and the
  // device's first take reads on from where the time has got to.
  PlaybackClock r(10000, 1000.0);
  r.play(true, 1.0);
  QCOMPARE(r.position(1.5), 500u);
  QVERIFY(r.take(10, 2.0, &at));
  QCOMPARE(at, int64_t(1000));
  QCOMPARE(r.position(2.005), 1005u);
}

// The engine's rule over a device whose queue (55 ms, as a sound server
// made of the 37 ms asked) is deeper than the latency window L (50 ms): the
// capture delivers 25 ms chunks, the writer writes what has come in,
// every ninth time 20 ms late, and keeps L to 3L ahead of the position;
// the device takes 6 frames every 6 ms, sometimes late. The reader must
// never take a frame the writer has not written, and once seated the window
// must never need a step (each is a jump in the audio). A position that
// counted only what is heard gave the writer a lead over the reader of the
// window less the device's queue, and the reader overtook it.
void TstSoundLayer::writerStaysAheadOfTheReaderBehindADeepDeviceQueue() {
  const int64_t ring = 7000, L = 50;
  PlaybackClock c(ring, 1000.0);
  int64_t written = 0;  // unwrapped, as the clock counts
  int64_t cursor = 0;   // the writer's ring offset
  bool playing = false;
  int passed = 0, steps = 0, writes = 0, nextWrite = 0;
  int64_t takes = 0;
  for (int ms = 0; ms < 20000; ++ms) {
    const double now = ms / 1000.0;
    if (ms >= nextWrite) {
      const int64_t n = (ms / 25 + 1) * 25 - written;
      written += n;
      cursor = (cursor + n) % ring;
      nextWrite = (ms / 25 + 1) * 25 + (++writes % 9 == 0 ? 20 : 0);
      if (!playing) c.play(true), playing = true;
      const int64_t p = c.position(now);
      const int64_t gap = ((cursor - p) % ring + ring) % ring;
      if (gap < L || gap > 3 * L) {
        if (ms > 1000) ++steps;
        c.seek(uint32_t(((p + (gap < L ? -L / 2 : L / 2)) % ring + ring) % ring), now);
      }
    }
    // The device's callbacks every 6 ms, every seventh one 4 ms late.
    while (playing && ms >= takes * 6 + (takes % 7 == 0 ? 4 : 0)) {
      int64_t at = 0;
      QVERIFY(c.take(6, now, &at));
      if (ms > 1000 && at + 6 > written) ++passed;
      ++takes;
    }
  }
  QCOMPARE(passed, 0);
  QCOMPARE(steps, 0);
}

namespace {
// Runs `f` on a thread bound to processor `cpu`, at real-time priority when
// `realtime` (granted or not: the result says).
bool startOn(std::thread& t, int cpu, bool realtime, std::function<void()> f) {
  t = std::thread(std::move(f));
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  pthread_setaffinity_np(t.native_handle(), sizeof set, &set);
  if (!realtime) return true;
  sched_param p{};
  p.sched_priority = 10;
  return pthread_setschedparam(t.native_handle(), SCHED_FIFO, &p) == 0;
}
}  // namespace

// A stream callback at real-time priority shares a processor with the
// caller, which reads and moves the position without pause: no take may
// wait on the caller (which cannot run while the callback spins).
void TstSoundLayer::takeAtRealTimePriorityNeverWaitsOnTheCaller() {
  cpu_set_t mine;
  QVERIFY(sched_getaffinity(0, sizeof mine, &mine) == 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  PlaybackClock c(48000 * 7, 48000.0);
  c.play(true);
  std::atomic<bool> go{false}, done{false};
  std::atomic<double> worst{0.0};
  auto seconds = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  std::thread caller, callback;
  startOn(caller, cpu, false, [&] {
    uint32_t frame = 0;
    while (!done.load()) {
      c.seek(frame, seconds());
      frame = (c.position(seconds()) + 7) % (48000 * 7);
      go.store(true);
    }
  });
  const bool rt = startOn(callback, cpu, true, [&] {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 1000 && worst.load() < 0.1; ++i) {
      const double t0 = seconds();
      int64_t at = 0;
      c.take(300, t0, &at);
      worst.store(std::max(worst.load(), seconds() - t0));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  callback.join();
  done.store(true);
  caller.join();
  if (!rt) QSKIP("real-time priority not granted here; ran at normal priority");
  QVERIFY2(worst.load() < 0.1, qPrintable(QString("a take waited %1 s").arg(worst.load())));
}

QTEST_GUILESS_MAIN(TstSoundLayer)
#include "tst_soundlayer.moc"
