#include <QtTest>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;
using Op = MemorySoundBackend::Op;

namespace {
constexpr uint32_t kBufferBytes = 7 * 4 * 44100;  // seven seconds at 44100 Hz

// Opens the devices and starts the capture while the DSP thread stays idle,
// so that the test drives every read, poll and write itself.
void OpenIdle(TqSdrCore& e) {
  e.ReopenDevices();
  e.StartCapture();
}

// Frames whose two channels differ, so order and channel mix-ups show.
std::vector<int16_t> Frames(int first, int count) {
  std::vector<int16_t> v(2 * count);
  for (int k = 0; k < count; ++k) {
    const int i = first + k;
    v[2 * k] = static_cast<int16_t>(i % 2000 - 1000);
    v[2 * k + 1] = static_cast<int16_t>(-(i % 777));
  }
  return v;
}

// The writer's lead over the play position, the short way round the ring
// (negative: behind it).
int WriterLead(const TqSdrCore& e, MemorySoundBackend& snd) {
  const int size = int(kBufferBytes);
  int d = (e.writeCursor() - int(snd.playPosition())) % size;
  if (d < 0) d += size;
  return d > size / 2 ? d - size : d;
}

// The DC blocker (1 - z^-1) / (1 - 0.95 z^-1) on each channel, at the 32-bit
// scale of the engine.
struct DcBlocker {
  double sI = 0.0, sQ = 0.0;
  std::complex<double> step(int16_t i, int16_t q) {
    const double nI = i * 65536.0 + 0.95 * sI;
    const double nQ = q * 65536.0 + 0.95 * sQ;
    const std::complex<double> y(nI - sI, nQ - sQ);
    sI = nI;
    sQ = nQ;
    return y;
  }
};
}  // namespace

class TstSoundDevices : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void openDescribesBuffers();
  void firstReadThenWrappedRead();
  void backlogTakenPerPoll();
  void captureFullBeforeTheFirstReadDrains();
  void channelSwap_data();
  void channelSwap();
  void playedSampleTruncation_data();
  void playedSampleTruncation();
  void writeCursorWraps();
  void latencyWindow_data();
  void latencyWindow();
  void inputPastTheTopLosesWholeSteps_data();
  void inputPastTheTopLosesWholeSteps();
  void stalledInputReseatsWriter_data();
  void stalledInputReseatsWriter();
  void soundComesBackAfterAnyPause_data();
  void soundComesBackAfterAnyPause();
  void pauseBacklogSeatsWriterMidWindow_data();
  void pauseBacklogSeatsWriterMidWindow();
  void openFailures_data();
  void openFailures();
  void startFailure();
  void deviceIndexOutsideTable_data();
  void deviceIndexOutsideTable();

 private:
  MemorySound sound_;
};

void TstSoundDevices::init() {
  sound_.snd.clearFailures();
  sound_.snd.setCaptureDevices({"Line In"});
  sound_.snd.setPlaybackDevices({"Speakers"});
  sound_.snd.takeWritten();
  sound_.snd.takePlayed();
}

void TstSoundDevices::openDescribesBuffers() {
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  const SoundBufferDesc cap = snd.captureDesc();
  QCOMPARE(cap.size, 28u);
  QCOMPARE(cap.flags, 0u);
  QCOMPARE(cap.bufferBytes, kBufferBytes);
  QCOMPARE(cap.format.samplesPerSec, 44100u);
  QCOMPARE(cap.format.avgBytesPerSec, 176400u);
  QCOMPARE(int(cap.format.blockAlign), 4);
  QCOMPARE(int(cap.format.bitsPerSample), 16);
  QCOMPARE(int(cap.format.channels), 2);
  const SoundBufferDesc play = snd.playbackDesc();
  QCOMPARE(play.size, 36u);
  QCOMPARE(play.flags, 0x8080u);
  QCOMPARE(play.bufferBytes, kBufferBytes);
  // Both buffers carry the latency window, for the device's own queue.
  QCOMPARE(cap.latencyBytes, 8820u);
  QCOMPARE(play.latencyBytes, 8820u);
  QCOMPARE(snd.cooperativeLevel(), SOUND_COOP_PRIORITY);
  QVERIFY(snd.captureStarted() && snd.captureLooping());
  QVERIFY(e->captureRunning());
  // Latency 50 ms at 44100 Hz: L = 8820 bytes.
  QCOMPARE(e->latencyLow(), 8820);
  QCOMPARE(e->latencyHigh(), 26460);
  QCOMPARE(e->latencyStep(), 4410);
  // Playback starts looping with the first write.
  QVERIFY(!snd.playbackPlaying());
  e->WritePlayback(10);
  QVERIFY(snd.playbackPlaying() && snd.playbackLooping());
  QVERIFY(e->playbackStarted());
  e->CloseDevices();
  QVERIFY(!e->captureRunning() && !e->playbackStarted());
  QCOMPARE(snd.liveObjects(), 0);
}

// The first read after an open only records the positions; a read whose
// position wrapped past the end of the buffer takes the frames on both sides
// in order.
void TstSoundDevices::firstReadThenWrappedRead() {
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  QCOMPARE(snd.pushCapture(Frames(0, 100)), 100);
  QCOMPARE(e->ReadCapture(), 0);  // frames before the first read are skipped

  DcBlocker ref;
  int next = 100;
  const int frameCount = int(kBufferBytes / 4);
  // Walk up to 100 frames before the end of the buffer, reading as we go.
  while (next < frameCount - 100) {
    const int chunk = std::min(2000, frameCount - 100 - next);
    snd.advanceTime(chunk / 44100.0);  // the device delivers at its own pace
    snd.pushCapture(Frames(next, chunk));
    QCOMPARE(e->ReadCapture(), chunk);
    const std::vector<int16_t> f = Frames(next, chunk);
    for (int k = 0; k < chunk; ++k) ref.step(f[2 * k], f[2 * k + 1]);
    next += chunk;
  }
  // 200 more frames: 100 up to the end, 100 from the start.
  snd.pushCapture(Frames(next, 200));
  QCOMPARE(snd.capturePosition(), 400u);
  QCOMPARE(e->ReadCapture(), 200);
  const std::vector<int16_t> f = Frames(next, 200);
  for (int k = 0; k < 200; ++k) {
    const std::complex<double> want = ref.step(f[2 * k], f[2 * k + 1]);
    QCOMPARE(e->inputBlock()[k], want);
  }
  QCOMPARE(e->ReadCapture(), 0);
}

// What came in since the last poll is read in order. Capture that comes
// faster than real time by more than the playback window can take (4L) is
// a pause's backlog (the sound server handing over what it held): it is
// given back unread, and so is what comes until the capture has come at its
// own pace for 2L again.
void TstSoundDevices::backlogTakenPerPoll() {
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  e->SetDemodMode(3);
  e->SetBandwidth(2400, 1400);
  MemorySoundBackend& snd = sound_.snd;
  QCOMPARE(e->PollSound(), 0);
  const int L = e->latencyLow() / 4;
  snd.pushCapture(Frames(0, 4 * L));
  QCOMPARE(e->PollSound(), 4 * L);
  QCOMPARE(e->PollSound(), 0);
  snd.pushCapture(Frames(4 * L, 150000));
  QCOMPARE(e->ReadCapture(), 0);
  // The ring has room again for everything that comes next.
  QCOMPARE(snd.pushCapture(Frames(0, 150000)), 150000);
  QCOMPARE(e->ReadCapture(), 0);
  // At its own pace: 2L held, then read.
  const int quarter = (L + 3) / 4;
  int read = 0, polls = 0;
  while (read == 0 && polls < 100) {
    snd.advanceTime(quarter / 44100.0);
    snd.pushCapture(Frames(0, quarter));
    read = e->ReadCapture();
    ++polls;
  }
  QCOMPARE(read, quarter);
  QCOMPARE(polls, 9);  // 2L in steps of L/4 held, the next one read
}

// Seven seconds pass between the start of the capture and the first poll:
// the ring fills up. The first read gives it all back, so the capture
// goes on.
void TstSoundDevices::captureFullBeforeTheFirstReadDrains() {
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  const int ringFrames = int(kBufferBytes / 4);
  int taken = 0;
  for (int i = 0; i < 70; ++i) {
    snd.advanceTime(0.1);
    taken += snd.pushCapture(Frames(0, ringFrames / 70));
  }
  QCOMPARE(taken, ringFrames - 1);
  QCOMPARE(e->ReadCapture(), 0);
  snd.advanceTime(0.01);
  QCOMPARE(snd.pushCapture(Frames(0, 441)), 441);
  QCOMPARE(e->ReadCapture(), 441);
}

void TstSoundDevices::channelSwap_data() {
  QTest::addColumn<bool>("iqSwap");
  QTest::newRow("I left") << false;
  QTest::newRow("I right") << true;
}

void TstSoundDevices::channelSwap() {
  QFETCH(bool, iqSwap);
  EnginePtr e = NewEngine();
  int sizes[3] = {240, 240, 200};
  e->SetupSound("0", "0", "44100", iqSwap, false, sizes, 50, 5000);
  e->StopSound();
  QCOMPARE(e->iChannel(), iqSwap ? 1 : 0);
  QCOMPARE(e->qChannel(), iqSwap ? 0 : 1);
  OpenIdle(*e);
  QCOMPARE(e->ReadCapture(), 0);
  const std::vector<int16_t> frame = {1000, -2000};
  sound_.snd.pushCapture(frame);
  QCOMPARE(e->ReadCapture(), 1);
  // A fresh engine's DC blocker passes the first sample unchanged.
  const std::complex<double> want = iqSwap ? std::complex<double>(-2000 * 65536.0, 1000 * 65536.0)
                                           : std::complex<double>(1000 * 65536.0, -2000 * 65536.0);
  QCOMPARE(e->inputBlock()[0], want);
}

void TstSoundDevices::playedSampleTruncation_data() {
  QTest::addColumn<double>("filtered");  // the low-pass output
  QTest::addColumn<int>("sample");
  QTest::newRow("65535.9") << 65535.9 << 0;
  QTest::newRow("-65535.9") << -65535.9 << 0;
  QTest::newRow("131071.9") << 131071.9 << 1;
  QTest::newRow("-131071.9") << -131071.9 << -1;
  QTest::newRow("clamped high") << 1.0e13 << 32767;
  QTest::newRow("clamped low") << -1.0e13 << -32767;
}

// The played sample is the low-pass output / 65536 truncated toward zero,
// the same on both channels.
void TstSoundDevices::playedSampleTruncation() {
  QFETCH(double, filtered);
  QFETCH(int, sample);
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  e->SetBandwidth(2400, 1400);  // a fresh filter: its first output is b0 x
  e->outputBlock()[0] = filtered / e->lowPass()->b0;
  e->WritePlayback(1);
  const std::vector<int16_t> got = sound_.snd.takeWritten();
  QCOMPARE(got, (std::vector<int16_t>{int16_t(sample), int16_t(sample)}));
}

// A write that ends exactly at the end of the buffer leaves the cursor at 0;
// one across the end continues from the start. The device takes what is
// written, so the writer stays in its window all the way round.
void TstSoundDevices::writeCursorWraps() {
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  const int L = e->latencyLow() / 4;  // frames
  auto writeAndPlay = [&](int frames) {
    e->WritePlayback(frames);
    snd.advancePlayFrames(uint32_t(frames));
  };
  const int laps = int(kBufferBytes / 4) / L;
  QCOMPARE(laps * L, int(kBufferBytes / 4));
  for (int i = 0; i < laps - 1; ++i) writeAndPlay(L);
  QCOMPARE(e->writeCursor(), int(kBufferBytes) - 4 * L);
  writeAndPlay(L);
  QCOMPARE(e->writeCursor(), 0);
  writeAndPlay(10);
  QCOMPARE(e->writeCursor(), 40);
  for (int i = 0; i < laps - 1; ++i) writeAndPlay(L);
  writeAndPlay((int(kBufferBytes) + 20 - 40 - (laps - 1) * 4 * L) / 4);
  QCOMPARE(e->writeCursor(), 20);
  QCOMPARE(snd.setPositionCount(), 0);
}

void TstSoundDevices::latencyWindow_data() {
  QTest::addColumn<int>("frames");    // the write after the first one
  QTest::addColumn<int>("gap");       // writer's lead after it, bytes
  QTest::addColumn<int>("expected");  // new play position, -1 for none
  // The first write (2205 frames, L) leaves the cursor at 8820.
  const int size = int(kBufferBytes);
  auto at = [](int frames, int gap) { return 8820 + 4 * frames - gap; };
  QTest::newRow("5000 ahead: back") << 1000 << 5000 << at(1000, 5000) - 4410;
  QTest::newRow("30000 ahead: forward") << 1000 << 30000 << at(1000, 30000) + size + 4410;
  QTest::newRow("20000 ahead: stays") << 1000 << 20000 << -1;
  QTest::newRow("back across the start") << 500 << 7000 << at(500, 7000) - 4410 + size;
  QTest::newRow("forward across the end") << 5045 << 30000 << at(5045, 30000) + size + 4410 - size;
  QTest::newRow("exactly L ahead: stays") << 1000 << 8820 << -1;
  QTest::newRow("exactly 3L ahead: stays") << 1000 << 26460 << -1;
}

void TstSoundDevices::latencyWindow() {
  QFETCH(int, frames);
  QFETCH(int, gap);
  QFETCH(int, expected);
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  e->WritePlayback(2205);  // starts the play, the writer 2L ahead
  QCOMPARE(e->writeCursor(), 8820);
  const int wc = 8820 + 4 * frames;
  snd.setPlayPosition(uint32_t((wc - gap + int(kBufferBytes)) % int(kBufferBytes)));
  const int before = snd.setPositionCount();
  e->WritePlayback(frames);
  QCOMPARE(e->writeCursor(), wc);
  if (expected < 0) {
    QCOMPARE(snd.setPositionCount(), before);
  } else {
    QCOMPARE(snd.setPositionCount(), before + 1);
    QCOMPARE(snd.lastSetPosition(), uint32_t(expected));
  }
}

void TstSoundDevices::inputPastTheTopLosesWholeSteps_data() {
  QTest::addColumn<int>("blocks");
  QTest::newRow("one block") << 1;
  QTest::newRow("seven blocks") << 7;
}

// The writer 2.9L ahead while the device takes nothing and 0.7L comes in:
// the window loses whole steps (L/2) of it, as many as the lead has to lose
// to stay under the top, however the polls split the input.
void TstSoundDevices::inputPastTheTopLosesWholeSteps() {
  QFETCH(int, blocks);
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  const int L = e->latencyLow();
  e->WritePlayback(441);
  for (int i = 0; i < 20; ++i) {
    snd.advancePlayFrames(441);
    e->WritePlayback(441);
  }
  const int toward = (29 * L / 10 - WriterLead(*e, snd)) / 4;
  QVERIFY(toward > 0);
  e->WritePlayback(toward);
  const int lead = WriterLead(*e, snd);
  QVERIFY2(std::abs(lead - 29 * L / 10) <= 4, qPrintable(QString::number(lead)));
  const int frames = 7 * L / 10 / 4 / 7 * 7;
  for (int b = 0; b < blocks; ++b) e->WritePlayback(frames / blocks);
  const int lost = lead + 4 * frames - WriterLead(*e, snd);
  QVERIFY2(std::abs(lost - L) <= 8, qPrintable(QString("lost %1 bytes, L %2").arg(lost).arg(L)));
}

void TstSoundDevices::stalledInputReseatsWriter_data() {
  QTest::addColumn<int>("stallFrames");  // the play position runs on without writes
  QTest::newRow("0.5 s") << 22050;
  QTest::newRow("3 s") << 3 * 44100;
  QTest::newRow("just past the lead (2L)") << 4500;
}

// The I/Q input stops for longer than the writer's lead while the device
// plays on. The writer must come back inside its window in one move, ahead
// of the play position (not 7 s behind it, playing old audio), and stay
// there without the play position being stepped write after write.
void TstSoundDevices::stalledInputReseatsWriter() {
  QFETCH(int, stallFrames);
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  MemorySoundBackend& snd = sound_.snd;
  const int L = e->latencyLow();
  auto lead = [&] { return WriterLead(*e, snd); };
  auto playAndWrite = [&](int cycles) {
    for (int i = 0; i < cycles; ++i) {
      snd.advancePlayFrames(441);
      e->WritePlayback(441);
    }
  };
  e->WritePlayback(441);
  playAndWrite(20);
  QVERIFY2(lead() >= L && lead() <= 3 * L, qPrintable(QString::number(lead())));

  snd.advancePlayFrames(uint32_t(stallFrames));
  const int steps = snd.setPositionCount();
  e->WritePlayback(441);
  QVERIFY2(lead() >= L && lead() <= 3 * L, qPrintable(QString("after the stall: %1").arg(lead())));
  playAndWrite(40);
  QVERIFY2(lead() >= L && lead() <= 3 * L, qPrintable(QString::number(lead())));
  QCOMPARE(snd.setPositionCount(), steps);
}

enum Pause {
  InputStalls,
  Suspended,
  HeldUp,
  Stopped,
  StoppedHandedOverInPieces,
  StoppedHandedOverFast,
  StoppedHandedOverMidPoll
};

void TstSoundDevices::soundComesBackAfterAnyPause_data() {
  QTest::addColumn<int>("pause");
  QTest::addColumn<double>("seconds");
  QTest::addColumn<int>("latency");  // ms
  for (double sec : {0.5, 3.0, 3.6, 6.0, 12.0, 60.0}) {
    // The I/Q input stops while the device plays on.
    QTest::newRow(qPrintable(QString("input stalls %1 s").arg(sec)))
        << int(InputStalls) << sec << 50;
    // The capture goes on while the receiver is away, and is handed over at
    // once at the return: the device played on meanwhile (the sound server
    // held the capture), or stood still too (the machine slept).
    QTest::newRow(qPrintable(QString("suspended %1 s").arg(sec))) << int(Suspended) << sec << 50;
    QTest::newRow(qPrintable(QString("held up %1 s").arg(sec))) << int(HeldUp) << sec << 50;
    // The receiver stopped and continued: the device stood still, and the
    // sound server hands the capture over in pieces ten times faster than
    // real time, the receiver polling between them.
    QTest::newRow(qPrintable(QString("stopped %1 s").arg(sec))) << int(Stopped) << sec << 50;
    // A server itself short of time hands the capture over in pieces of
    // 150 ms every 100 ms, the receiver polling in the gaps between them.
    QTest::newRow(qPrintable(QString("stopped %1 s, handed over in pieces").arg(sec)))
        << int(StoppedHandedOverInPieces) << sec << 50;
    // Pieces that come while a poll looks at the capture's positions, one
    // before each look.
    QTest::newRow(qPrintable(QString("stopped %1 s, handed over during the polls").arg(sec)))
        << int(StoppedHandedOverMidPoll) << sec << 50;
  }
  // A server short of time hands the capture over 10 ms at a time, at 1.6
  // times real time: its excess reaches the hold's slack only after 2L of
  // it has come. (The ring holds more of a longer stop than the hold's
  // limit lets through at that pace.)
  for (double sec : {0.5, 2.0})
    QTest::newRow(qPrintable(QString("stopped %1 s, handed over at 1.6 times real time").arg(sec)))
        << int(StoppedHandedOverFast) << sec << 50;
  // A stall of about one lap of the seven-second buffer: the play position
  // comes round to the writer's ring offset again, where the writer's lead
  // looks inside its window although the device has played past it.
  for (double sec : {6.8, 7.0, 7.25})
    QTest::newRow(qPrintable(QString("input stalls %1 s at 400 ms").arg(sec)))
        << int(InputStalls) << sec << 400;
  QTest::newRow("input stalls 6.97 s") << int(InputStalls) << 6.97 << 50;
}

// Through the whole engine, poll by poll, with the device taking 10 ms at a
// time: the input tells its time by its tone, A before the pause, B during
// it and C after it. After the return nothing of B may be written; A (what
// was queued) may play, then silence, then C, continuous, at the delay it
// had before the pause.
void TstSoundDevices::soundComesBackAfterAnyPause() {
  QFETCH(int, pause);
  QFETCH(double, seconds);
  QFETCH(int, latency);
  EnginePtr e = NewEngine();
  int sizes[3] = {240, 240, 200};
  e->SetupSound("0", "0", "44100", false, false, sizes, latency, 5000);
  e->StopSound();
  OpenIdle(*e);
  e->SetDemodMode(2);
  e->SetBandwidth(2400, 1400);
  MemorySoundBackend& snd = sound_.snd;
  const int step = 441;
  const double kA = 600.0, kB = 1400.0, kC = 2200.0;
  double ph = 0.0;
  auto tone = [&](double f, int frames) {
    std::vector<int16_t> v(2 * size_t(frames));
    for (int k = 0; k < frames; ++k) {
      ph += 2 * M_PI * f / 44100.0;
      v[2 * k] = int16_t(8000 * std::cos(ph));
      v[2 * k + 1] = int16_t(8000 * std::sin(ph));
    }
    return v;
  };
  // Each 10 ms of audio as the tone it carries (A, B or C), '.' for silence.
  auto tones = [&](const std::vector<int16_t>& audio) {
    std::string t;
    for (size_t i = 0; i + 2 * step <= audio.size(); i += 2 * step) {
      std::vector<double> x(step);
      for (int k = 0; k < step; ++k) x[k] = audio[i + 2 * k];
      const double a = Amplitude(x.data(), step, kA, 44100.0);
      const double b = Amplitude(x.data(), step, kB, 44100.0);
      const double c = Amplitude(x.data(), step, kC, 44100.0);
      const double top = std::max({a, b, c});
      t += top < 300.0 ? '.' : top == a ? 'A' : top == b ? 'B' : 'C';
    }
    return t;
  };
  auto run = [&](int steps, double f) {
    for (int i = 0; i < steps; ++i) {
      if (f > 0) snd.pushCapture(tone(f, step));
      e->PollSound();
      snd.advancePlayFrames(step);
    }
  };
  // The delay from input to output: steps from a tone's first input to its
  // first output.
  auto firstOf = [](const std::string& t, char c) { return int(t.find(std::string(5, c))); };

  run(200, kA);
  const std::string before = tones(snd.takePlayed());
  const int delay = firstOf(before, 'A');
  QVERIFY2(delay >= 0 && before.substr(delay) == std::string(before.size() - delay, 'A'),
           before.c_str());
  snd.takeWritten();

  const int pauseFrames = int(seconds * 44100);
  // What the capture can hold of the pause: a ring that overflows drops the
  // newest.
  const int held = std::min(pauseFrames, int(kBufferBytes / 4) - 1);
  if (pause == InputStalls) {
    run(pauseFrames / step, 0.0);
  } else if (pause == Suspended) {
    snd.pushCapture(tone(kB, held));
    snd.advancePlayFrames(uint32_t(pauseFrames));
  } else if (pause == HeldUp) {
    snd.advanceTime(seconds);
    snd.pushCapture(tone(kB, held));
  } else if (pause == Stopped) {
    snd.advanceTime(seconds);
    for (int i = 0; i < held / step; ++i) {
      snd.pushCapture(tone(kB, step));
      e->PollSound();
      snd.advancePlayFrames(step / 10);
    }
  } else if (pause == StoppedHandedOverMidPoll) {
    snd.advanceTime(seconds);
    for (int i = 0; i < held / step; ++i) {
      for (Op op : {Op::CaptureGetCurrentPosition, Op::CaptureGetFreshPosition})
        snd.onceBefore(op, [&] { snd.pushCapture(tone(kB, step / 2)); });
      e->PollSound();
      snd.advancePlayFrames(step / 10);
    }
  } else if (pause == StoppedHandedOverFast) {
    snd.advanceTime(seconds);
    for (int i = 0; i < held / step; ++i) {
      snd.pushCapture(tone(kB, step));
      e->PollSound();
      snd.advancePlayFrames(step * 5 / 8);
    }
  } else {
    snd.advanceTime(seconds);
    for (int i = 0; i < held / (15 * step); ++i) {
      snd.pushCapture(tone(kB, 15 * step));
      run(10, 0.0);
    }
  }
  snd.takePlayed();
  run(300, kC);
  const std::string written = tones(snd.takeWritten());
  const std::string after = tones(snd.takePlayed());
  QVERIFY2(written.find('B') == std::string::npos,
           qPrintable("written: " + QString(written.c_str())));
  const int back = firstOf(after, 'C');
  QVERIFY2(back >= 0, after.c_str());
  // A, silence, C: nothing but A before C, and nothing but C from there on.
  QVERIFY2(after.find_first_not_of("A.") >= size_t(back), after.c_str());
  QVERIFY2(after.find_first_not_of('C', back) == std::string::npos, after.c_str());
  // The delay is back where it was, within the step of the tone's start
  // and, after a pause of the capture, what the pause rule holds (2L).
  const int hold = pause == InputStalls ? 0 : 2 * latency / 10;
  QVERIFY2(back >= delay - 2 && back <= delay + hold + 2,
           qPrintable(QString("back after %1 steps, delay %2 steps\n%3")
                          .arg(back)
                          .arg(delay)
                          .arg(after.c_str())));
  // Then the writer holds its window: no step of the play position (each
  // is a jump).
  const int steps = snd.setPositionCount();
  run(400, kC);
  QCOMPARE(snd.setPositionCount() - steps, 0);
  const std::string later = tones(snd.takePlayed());
  QCOMPARE(QString(later.c_str()), QString(400, 'C'));
}

void TstSoundDevices::pauseBacklogSeatsWriterMidWindow_data() {
  QTest::addColumn<double>("leftInL");  // the writer's lead the device left, in L
  QTest::newRow("all taken") << 0.0;
  QTest::newRow("half a latency left") << 0.5;
  QTest::newRow("one latency left") << 1.0;
  QTest::newRow("two latencies left") << 2.0;
}

// The receiver held up for a second: at its return the device catches up
// on its own queue first, taking some of what the writer had written
// ahead, and then the capture hands over the pause's backlog. Whatever lead
// the device left, the first block of fresh capture must end in the middle
// of the window (2L): seated higher, near the top, a device callback that
// comes a few tens of milliseconds late afterwards puts the writer past 3L,
// and the play position steps on with a jump, seconds after the return.
void TstSoundDevices::pauseBacklogSeatsWriterMidWindow() {
  QFETCH(double, leftInL);
  EnginePtr e = NewEngine();
  OpenIdle(*e);
  e->SetDemodMode(2);
  e->SetBandwidth(2400, 1400);
  MemorySoundBackend& snd = sound_.snd;
  const int L = e->latencyLow();
  const int step = 441;
  auto lead = [&] { return WriterLead(*e, snd); };
  auto poll = [&](int frames) {
    snd.pushCapture(Frames(0, frames));
    QVERIFY(e->PollSound() > 0);
  };
  QCOMPARE(e->PollSound(), 0);  // the first read only marks where reading starts
  // Seated: the device takes 10 ms, then 10 ms come in.
  for (int i = 0; i < 100; ++i) {
    poll(step);
    snd.advancePlayFrames(step);
  }
  poll(step);

  snd.advanceTime(1.0);
  const int left = int(leftInL * L) & ~3;
  if (lead() > left) snd.advancePlayFrames(uint32_t((lead() - left) / 4));
  const int steps = snd.setPositionCount();
  snd.pushCapture(Frames(0, 44100));  // the pause's backlog: given back unread
  QCOMPARE(e->PollSound(), 0);
  // Fresh capture at its own pace is read once the pause rule's hold is over.
  int polls = 0;
  while (++polls < 100) {
    snd.pushCapture(Frames(0, step));
    if (e->PollSound() > 0) break;
    snd.advancePlayFrames(step);
  }
  QVERIFY2(std::abs(lead() - 2 * L) <= 4,
           qPrintable(QString("lead %1, 2L %2").arg(lead()).arg(2 * L)));

  // Then the ordinary run, with the device's callback once 40 ms late: the
  // writer stays inside its window, and the play position is never moved.
  for (int i = 0; i < 300; ++i) {
    poll(step);
    const int late = i % 100 - 50;  // the callback misses 4 turns, then catches up
    if (late >= 0 && late < 4) continue;
    snd.advancePlayFrames(uint32_t(late == 4 ? 5 * step : step));
  }
  QCOMPARE(snd.setPositionCount() - steps, 0);
  QVERIFY2(lead() >= L && lead() <= 3 * L, qPrintable(QString::number(lead())));
}

void TstSoundDevices::openFailures_data() {
  QTest::addColumn<int>("op");
  QTest::addColumn<int>("result");
  QTest::addColumn<QString>("message");
  QTest::addColumn<bool>("captureSide");
  QTest::addColumn<bool>("playbackDevice");
  const QString noStart = "Error START\n";
  QTest::newRow("capture enumeration")
      << int(Op::EnumerateCapture) << -1 << "Error DirectSoundCaptureEnumerate\n" + noStart << false
      << false;
  QTest::newRow("capture device") << int(Op::CreateCapture) << -1
                                  << "EROR DirectSoundCaptureCreate\n" + noStart << false << false;
  QTest::newRow("capture buffer") << int(Op::CreateCaptureBuffer) << -1
                                  << "EROR CreateCaptureBuffer\n" + noStart << false << false;
  QTest::newRow("playback enumeration")
      << int(Op::EnumeratePlayback) << 1 << "66Failed to create dsound interface\n"
      << true << false;
  QTest::newRow("playback device")
      << int(Op::CreatePlayback) << -1 << "Failed to create dsound interface\n"
      << true << false;
  QTest::newRow("cooperative level")
      << int(Op::SetCooperativeLevel) << 1 << "Failed to create playback buffer\n"
      << true << true;
  QTest::newRow("playback buffer")
      << int(Op::CreateSoundBuffer) << -1 << "Failed to create playback buffer\n"
      << true << true;
}

// Each failure prints its line, leaves the later objects absent, and with
// the capture side working the polls still read and process without audio.
void TstSoundDevices::openFailures() {
  QFETCH(int, op);
  QFETCH(int, result);
  QFETCH(QString, message);
  QFETCH(bool, captureSide);
  QFETCH(bool, playbackDevice);
  MemorySoundBackend& snd = sound_.snd;
  EnginePtr e = NewEngine();
  QList<int> readings;
  connect(e.get(), &TqSdrCore::Sed_SMeter, this, [&](int v) { readings << v; });
  snd.failOnce(static_cast<Op>(op), result);
  std::string printed;
  {
    StdoutCapture out;
    OpenIdle(*e);
    printed = out.text();
  }
  QCOMPARE(QString::fromStdString(printed), message);
  QCOMPARE(e->hasCaptureBuffer(), captureSide);
  QCOMPARE(e->captureRunning(), captureSide);
  QCOMPARE(e->hasPlaybackDevice(), playbackDevice);
  QVERIFY(!e->hasPlaybackBuffer());
  if (captureSide) {
    e->SetDemodMode(3);
    QCOMPARE(e->PollSound(), 0);
    for (int i = 0; i < 6; ++i) {
      snd.pushCapture(Frames(100 * i, 100));
      QCOMPARE(e->PollSound(), 100);
    }
    QCOMPARE(readings.size(), 1);
    QVERIFY(snd.takeWritten().empty());
  } else {
    QCOMPARE(e->PollSound(), 0);
  }
  e->CloseDevices();
  QCOMPARE(snd.liveObjects(), 0);
}

void TstSoundDevices::startFailure() {
  EnginePtr e = NewEngine();
  e->ReopenDevices();
  sound_.snd.failOnce(Op::CaptureStart);
  std::string printed;
  {
    StdoutCapture out;
    e->StartCapture();
    printed = out.text();
  }
  QCOMPARE(printed, std::string("Error START\n"));
  QVERIFY(!e->captureRunning());
  QCOMPARE(e->PollSound(), 0);
}

void TstSoundDevices::deviceIndexOutsideTable_data() {
  QTest::addColumn<QString>("capture");
  QTest::addColumn<QString>("playback");
  QTest::addColumn<QString>("message");
  QTest::newRow("capture index 2 of 2") << "2"
                                        << "0"
                                        << "EROR DirectSoundCaptureCreate\nError START\n";
  QTest::newRow("capture index -1") << "-1"
                                    << "0"
                                    << "EROR DirectSoundCaptureCreate\nError START\n";
  QTest::newRow("capture index not a number") << "x"
                                              << "0"
                                              << "EROR DirectSoundCaptureCreate\nError START\n";
  QTest::newRow("playback index 1 of 1") << "1"
                                         << "1"
                                         << "Failed to create dsound interface\n";
}

// An index beyond the enumerated devices fails like a device that cannot be
// created; the engine still leaves its idle state and polls harmlessly.
void TstSoundDevices::deviceIndexOutsideTable() {
  QFETCH(QString, capture);
  QFETCH(QString, playback);
  QFETCH(QString, message);
  sound_.snd.setCaptureDevices({"Line In", "USB Codec"});
  EnginePtr e = NewEngine();
  int sizes[3] = {240, 240, 200};
  std::string printed;
  {
    StdoutCapture out;
    e->SetupSound(capture, playback, "44100", false, false, sizes, 50, 5000);
    printed = out.text();
  }
  QCOMPARE(QString::fromStdString(printed), message);
  QVERIFY(!e->isIdle());
  QCOMPARE(e->captureDeviceText(), capture);
  e->StopSound();
  QCOMPARE(sound_.snd.liveObjects(), 0);
}

QTEST_GUILESS_MAIN(TstSoundDevices)
#include "tst_sounddevices.moc"
