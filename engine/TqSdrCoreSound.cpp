#include "TqSdrCore.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;  // no capture read since the devices opened

// The distance from ring offset `from` on round the ring to `to`.
int64_t RingDistance(int64_t from, int64_t to, int64_t size) {
  const int64_t d = (to - from) % size;
  return d < 0 ? d + size : d;
}

// Device failures and losses are reported as one line on standard output.
void Print(const char* message) {
  std::fputs(message, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

void TqSdrCore::Report(const char* message) const {
  if (!retrying_) Print(message);
}

// ---------------------------------------------------------------------------
// Lost devices

SoundResult TqSdrCore::NoteLoss(SoundResult r, bool capture) {
  if (r != SOUND_ERR_BUFFERLOST) return r;
  if (capture) captureLost_ = true;
  if (!soundLost_.load() || !lostWhileRunning_) {
    // A set-up that failed and is being retried still wants the playback
    // side back, whether or not it had it.
    lostHadPlayback_ = (soundLost_.load() && lostHadPlayback_) || playbackBuffer_ != nullptr;
    soundLost_.store(true);
    lostWhileRunning_ = true;
    silenceLast_ = std::chrono::steady_clock::now();
    silenceDue_ = 0.0;
    lossUnsaid_.store(true);
  }
  return r;
}

void TqSdrCore::SayLoss() {
  if (lossUnsaid_.exchange(false)) Print("Sound devices lost");
}

void TqSdrCore::NoteSetupFailed() {
  // Devices missing at the start, or not there when the user chose them,
  // are tried again like lost ones until both sides run; the set-up has
  // said what failed.
  if (soundLost_.load() || (captureRunning_ && playbackBuffer_)) return;
  soundLost_.store(true);
  lostWhileRunning_ = false;
  lostHadPlayback_ = true;
}

int TqSdrCore::PollLost() {
  // Nothing comes in while the capture is away: the chain runs on silence at
  // the pace of the clock, so the spectrum and the S-meter fall to nothing
  // instead of holding the last signal as if it were still live. After a
  // pause (a retry) it goes on from there, with at most 50 ms at once.
  const auto now = std::chrono::steady_clock::now();
  const double elapsed = std::chrono::duration<double>(now - silenceLast_).count();
  silenceLast_ = now;
  silenceDue_ = std::min(silenceDue_ + elapsed * workingRate_, workingRate_ * 0.05);
  const int n = std::min(static_cast<int>(silenceDue_), kMaxFrames);
  if (n <= 0) return 0;
  silenceDue_ -= n;
  std::fill(inBlock_, inBlock_ + n, Complex(0.0, 0.0));
  return ProcessBlock(inBlock_, outBlock_, n);
}

void TqSdrCore::RetrySound() {
  SayLoss();
  if (!soundLost_.load()) return;
  // The steps of SetupSound with the configuration in force. Its failures
  // were said when the devices went away and are not repeated at every try.
  idle_.store(true);
  SleepUs(30000);
  {
    const auto g = LockFromGui();
    retrying_ = true;
    CloseDevices();
    workingRate_ = sampleRate_;
    ReopenDevices();
    StartCaptureBuffer();
    SetupSpectrumLocked();
    retrying_ = false;
    CheckRegained();
  }
  SleepUs(2000);
  RunDsp();
}

void TqSdrCore::CheckRegained() {
  SayLoss();
  if (!soundLost_.load()) return;
  if (!captureRunning_ || (lostHadPlayback_ && !playbackBuffer_)) return;
  soundLost_.store(false);
  lostWhileRunning_ = false;
  Print("Sound devices regained");
}

// ---------------------------------------------------------------------------
// Sound devices

bool TqSdrCore::CheckSoundConfiguration(const QString& rateText, int latency, int* rate) {
  bool ok = false;
  const int r = rateText.toInt(&ok, 10);
  if (!ok || r < kMinRate || r > kMaxRate) {
    Print("Error SetupSound rate");
    return false;
  }
  if (latency < kMinLatencyMs || latency > kMaxLatencyMs) {
    Print("Error SetupSound latency");
    return false;
  }
  *rate = r;
  return true;
}

void TqSdrCore::OpenDevices() {
  SoundBackend* backend = SoundBackend::current();
  iChannelInUse_ = iChannel_;
  qChannelInUse_ = qChannel_;

  // The one device table serves the capture and then the playback side; it
  // keeps the first kMaxDevices devices listed.
  using Lister = SoundResult (SoundBackend::*)(std::vector<SoundDeviceId>*);
  auto enumerate = [this, backend](Lister list) {
    std::vector<SoundDeviceId> found;
    deviceTable_.clear();
    if ((backend->*list)(&found) != SOUND_OK) return false;
    for (size_t i = 0; i < found.size() && deviceTable_.size() < size_t(kMaxDevices); ++i)
      deviceTable_.push_back(found[i]);
    return true;
  };

  if (!enumerate(&SoundBackend::EnumerateCapture)) {
    Report("Error DirectSoundCaptureEnumerate");
    return;
  }

  capturePos_ = kNoPosition;
  lastReadPos_ = kNoPosition;
  pauseRead_ = false;
  // New devices deliver in chunks of their own. No sleep between polls
  // outlasts half the playback latency, the least audio written ahead.
  pacer_.Reset(sampleRate_, std::min(latency_ * 1000 / 2, 50000));
  waveFormat_ = SoundWaveFormat();
  waveFormat_.formatTag = 1;
  waveFormat_.channels = 2;
  waveFormat_.samplesPerSec = static_cast<uint32_t>(sampleRate_);
  waveFormat_.avgBytesPerSec = static_cast<uint32_t>(4 * sampleRate_);
  waveFormat_.blockAlign = 4;
  waveFormat_.bitsPerSample = 16;
  waveFormat_.extraSize = 0;
  // Both looping buffers hold seven seconds of this format. Each also
  // carries the latency window L (below), so that the sound layer can size
  // the device's own queue to fit the window.
  auto describe = [this](uint32_t structSize, uint32_t flags) {
    SoundBufferDesc d;
    d.size = structSize;
    d.flags = flags;
    d.bufferBytes = static_cast<uint32_t>(7 * 4 * sampleRate_);
    d.reserved = 0;
    d.format = waveFormat_;
    d.latencyBytes = static_cast<uint32_t>(
        std::clamp(latency_ * 4.0 * sampleRate_ / 1000.0, 0.0, double(d.bufferBytes)));
    return d;
  };
  captureDesc_ = describe(28, 0);

  // The device text is an index into the table. A retry opens the device
  // that index named when it last opened, wherever the devices that came
  // back have put it in the list, and waits for it while it is not listed.
  auto deviceAt = [this](const char* text, QString* opened) -> const SoundDeviceId* {
    if (retrying_ && !opened->isEmpty()) {
      for (const SoundDeviceId& d : deviceTable_) {
        if (d.name == *opened) return &d;
      }
      return nullptr;
    }
    opened->clear();
    bool ok = false;
    const int idx = QByteArray(text).toInt(&ok, 10);
    if (!ok || idx < 0 || idx >= static_cast<int>(deviceTable_.size())) return nullptr;
    *opened = deviceTable_[idx].name;
    return &deviceTable_[idx];
  };

  const SoundDeviceId* capDev = deviceAt(captureDevText_, &captureOpened_);
  SoundCaptureDevice* cd = nullptr;
  if (!capDev || backend->CreateCapture(*capDev, &cd) < 0 || !cd) {
    delete cd;
    Report("EROR DirectSoundCaptureCreate");
    return;
  }
  captureDevice_ = cd;

  SoundCaptureBuffer* cb = nullptr;
  if (captureDevice_->CreateCaptureBuffer(captureDesc_, &cb) < 0 || !cb) {
    delete cb;
    Report("EROR CreateCaptureBuffer");
    return;
  }
  captureBuffer_ = cb;

  if (!enumerate(&SoundBackend::EnumeratePlayback)) {
    Report("66Failed to create dsound interface");
    return;
  }

  const SoundDeviceId* playDev = deviceAt(playbackDevText_, &playbackOpened_);
  SoundPlaybackDevice* pd = nullptr;
  if (!playDev || backend->CreatePlayback(*playDev, &pd) != SOUND_OK || !pd) {
    delete pd;
    Report("Failed to create dsound interface");
    return;
  }
  playbackDevice_ = pd;

  if (playbackDevice_->SetCooperativeLevel(SOUND_COOP_PRIORITY) != SOUND_OK) {
    Report("Failed to create playback buffer");
    return;
  }

  playbackDesc_ = describe(36, 0x8080);
  playbackSize_ = static_cast<int>(playbackDesc_.bufferBytes);
  writeCursor_ = 0;
  leadAfterWrite_ = -1;
  const int L = static_cast<int>(latency_ * 4.0 * sampleRate_ / 1000.0);
  latencyWindow_.bottom = L;
  latencyWindow_.middle = 2 * L;
  latencyWindow_.top = 3 * L;
  latencyWindow_.step = L / 2;

  SoundPlaybackBuffer* pb = nullptr;
  if (playbackDevice_->CreateSoundBuffer(playbackDesc_, &pb) != SOUND_OK || !pb) {
    delete pb;
    Report("Failed to create playback buffer");
    return;
  }
  playbackBuffer_ = pb;

  std::fill(inBlock_, inBlock_ + kMaxFrames, Complex(0.0, 0.0));
  std::memset(outBlock_, 0, sizeof outBlock_);
  std::memset(captureStaging_, 0, sizeof captureStaging_);
  std::memset(playbackStaging_, 0, sizeof playbackStaging_);
  SleepUs(1000);
}

void TqSdrCore::CloseDevices() {
  if (captureRunning_) {
    captureRunning_ = false;
    if (captureBuffer_) captureBuffer_->Stop();
  }
  if (playbackStarted_) {
    playbackStarted_ = false;
    if (playbackBuffer_) playbackBuffer_->Stop();
  }
  delete captureBuffer_;
  captureBuffer_ = nullptr;
  captureLost_ = false;
  delete captureDevice_;
  captureDevice_ = nullptr;
  delete playbackBuffer_;
  playbackBuffer_ = nullptr;
  delete playbackDevice_;
  playbackDevice_ = nullptr;
}

void TqSdrCore::ReopenDevices() {
  CloseDevices();
  OpenDevices();
}

void TqSdrCore::StartCaptureBuffer() {
  if (!captureBuffer_ || captureBuffer_->Start(true) < 0) {
    Report("Error START");
    return;
  }
  captureRunning_ = true;
  dspGate_.wake();
}

// A poll reads what came in since the last one, in order, a poll's worth at
// most. Capture from a pause (SoundCaptureBuffer) is given back unread, and
// the block read after it is seated afresh. Every poll follows the play
// position too: while the input stalls, only the polls that read nothing
// see it run past the writer.
int TqSdrCore::ReadCapture() {
  FollowPlayPosition();
  if (!captureBuffer_) return 0;
  uint32_t fresh = 0, read = 0;
  if (!CapturePositions(&fresh, &read)) return 0;
  if (lastReadPos_ == kNoPosition) {
    // What came before the first read after an open is given back unread,
    // so that a ring that filled up meanwhile has room again.
    lastReadPos_ = read;
    GiveBackCapture(read);
    return 0;
  }
  const int64_t size = captureDesc_.bufferBytes;
  const uint32_t unread = static_cast<uint32_t>(RingDistance(lastReadPos_, read, size));
  // The fresh position may lie past the read one: then all of it is stale.
  const uint32_t stale =
      std::min(unread, static_cast<uint32_t>(RingDistance(lastReadPos_, fresh, size)));
  const uint32_t perPoll = std::min<uint32_t>(uint32_t(kMaxReadBytes), uint32_t(size) / 4) & ~3u;
  const uint32_t bytes = std::min(unread - stale, perPoll) & ~3u;
  if (stale > 0) pauseRead_ = true;
  if (stale + bytes == 0) return 0;
  return TakeCapture(stale, bytes);
}

bool TqSdrCore::CapturePositions(uint32_t* fresh, uint32_t* read) {
  // The read position first: capture that comes between the two calls may
  // be a pause's, which only the fresh position after it knows of.
  uint32_t cap = 0;
  if (NoteLoss(captureBuffer_->GetCurrentPosition(&cap, read), true) < 0) return false;
  if (NoteLoss(captureBuffer_->GetFreshPosition(fresh), true) < 0) return false;
  capturePos_ = cap;
  return true;
}

void TqSdrCore::GiveBackCapture(uint32_t upTo) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (upTo > 0 && NoteLoss(captureBuffer_->Lock(0, upTo, &p1, &n1, &p2, &n2), true) == SOUND_OK)
    NoteLoss(captureBuffer_->Unlock(p1, n1, p2, n2), true);
}

// Locks `stale` + `bytes` from the last read position, copies the `bytes`
// after the stale ones to the input block and gives the whole range back.
int TqSdrCore::TakeCapture(uint32_t stale, uint32_t bytes) {
  const uint32_t from = lastReadPos_;
  lastReadPos_ = static_cast<uint32_t>((int64_t(from) + stale + bytes) % captureDesc_.bufferBytes);
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (NoteLoss(captureBuffer_->Lock(from, stale + bytes, &p1, &n1, &p2, &n2), true) < 0) return 0;
  uint8_t* staging = reinterpret_cast<uint8_t*>(captureStaging_);
  const uint32_t s1 = std::min(n1, stale);
  const uint32_t c1 = std::min(n1 - s1, bytes);
  const uint32_t s2 = stale - s1;
  const uint32_t c2 = std::min(n2 >= s2 ? n2 - s2 : 0u, bytes - c1);
  if (p1 && c1) std::memcpy(staging, static_cast<uint8_t*>(p1) + s1, c1);
  if (p2 && c2) std::memcpy(staging + c1, static_cast<uint8_t*>(p2) + s2, c2);
  const int frames = DcBlockCapture(static_cast<int>((c1 + c2) / 4));
  if (NoteLoss(captureBuffer_->Unlock(p1, n1, p2, n2), true) < 0) return 0;
  return frames;
}

// The staged frames' I and Q channels through the DC blocker
// (1 - z^-1) / (1 - 0.95 z^-1), at the 32-bit scale, into the input block.
int TqSdrCore::DcBlockCapture(int frames) {
  const int ich = iChannelInUse_;
  const int qch = qChannelInUse_;
  double sI = dcI_, sQ = dcQ_;
  double* io = reinterpret_cast<double*>(inBlock_);
  for (int k = 0; k < frames; ++k) {
    const double xI = captureStaging_[2 * k + ich] * 65536.0;
    const double xQ = captureStaging_[2 * k + qch] * 65536.0;
    const double nI = xI + 0.95 * sI;
    const double nQ = xQ + 0.95 * sQ;
    io[2 * k] = nI - sI;
    io[2 * k + 1] = nQ - sQ;
    sI = nI;
    sQ = nQ;
  }
  dcI_ = sI;
  dcQ_ = sQ;
  return frames;
}

// Writes a block of n frames at the write cursor and keeps the writer's
// lead over the play position inside the latency window.
void TqSdrCore::WritePlayback(int n) {
  if (!playbackBuffer_ || n <= 0 || playbackSize_ <= 0) return;
  const int skip = PlaceBlock(n);
  FilterBlock(n, skip);
  if (n - skip <= 0 || !WriteBlock(n - skip)) return;
  StartPlaying();
  KeepWriterInWindow();
}

// Moves the write cursor where the block goes and gives the frames of its
// start that are not written. A writer is seated afresh after a pause, when
// the play position has run past it since the latest write (the input
// stalled), and when it is outside the window at all: the sound layer places
// a write within half the buffer of the play position, so a lead past the
// top is a writer the play position overtook too. Only the run tells a
// stall of about a lap of the buffer, after which the writer's offset alone
// looks inside the window again.
int TqSdrCore::PlaceBlock(int n) {
  uint32_t play = 0, wr = 0;
  const bool afterPause = pauseRead_;
  pauseRead_ = false;
  if (NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) != SOUND_OK) return 0;
  const int64_t lead = RingDistance(play, writeCursor_, playbackSize_);
  if (afterPause || PlayedPastWriter(play) || lead > latencyWindow_.top)
    return SeatMidWindow(play, n);
  // Past the re-seat limit, whole steps of the block's oldest frames go;
  // the last step is KeepWriterInWindow's, as if the block came in parts.
  const int64_t end = lead + 4 * int64_t(n);
  if (end <= latencyWindow_.reseatLimit() || latencyWindow_.step <= 0) return 0;
  const int64_t past = end - latencyWindow_.top;
  const int64_t steps = (past + latencyWindow_.step - 1) / latencyWindow_.step;
  return static_cast<int>(std::min<int64_t>(n, (steps - 1) * latencyWindow_.step / 4));
}

// A writer seated afresh: the block's newest part, at most 2L, ends in the
// middle of the window, whatever lead was left; left near the top, a device
// callback a few tens of milliseconds late would step the play position.
int TqSdrCore::SeatMidWindow(int64_t play, int n) {
  const int keep = std::min(n, latencyWindow_.middle / 4);
  const int64_t at = play + latencyWindow_.middle - 4 * int64_t(keep);
  writeCursor_ = static_cast<int>(RingDistance(0, at, playbackSize_) & ~int64_t(3));
  return n - keep;
}

// The block through the audio low-pass into the staging buffer, both
// channels alike; the skipped frames go through the filter too, which keeps
// its state.
void TqSdrCore::FilterBlock(int n, int skip) {
  const int ich = iChannelInUse_;
  const int qch = qChannelInUse_;
  for (int i = 0; i < n; ++i) {
    const double v = lowPass_->Process(outBlock_[i]) * (1.0 / 65536.0);
    if (i < skip) continue;
    // The filter limits its output, so v lies within +-32767.99; only a NaN
    // could fall outside what a 16-bit sample holds.
    const int16_t s = (v == v) ? static_cast<int16_t>(static_cast<int>(v)) : int16_t(0);
    playbackStaging_[2 * (i - skip) + qch] = s;
    playbackStaging_[2 * (i - skip) + ich] = s;
  }
}

bool TqSdrCore::WriteBlock(int frames) {
  const uint32_t bytes = static_cast<uint32_t>(4 * frames);
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (NoteLoss(
          playbackBuffer_->Lock(static_cast<uint32_t>(writeCursor_), bytes, &p1, &n1, &p2, &n2),
          false) != SOUND_OK)
    return false;
  const uint8_t* staging = reinterpret_cast<const uint8_t*>(playbackStaging_);
  const uint32_t c1 = std::min(n1, bytes);
  const uint32_t c2 = std::min(n2, bytes - c1);
  if (p1 && c1) std::memcpy(p1, staging, c1);
  if (p2 && c2) std::memcpy(p2, staging + c1, c2);
  writeCursor_ += static_cast<int>(n1 + n2);
  if (writeCursor_ >= playbackSize_) writeCursor_ = static_cast<int>(n2);
  return NoteLoss(playbackBuffer_->Unlock(p1, n1, p2, n2), false) == SOUND_OK;
}

void TqSdrCore::StartPlaying() {
  uint32_t status = 0;
  NoteLoss(playbackBuffer_->GetStatus(&status), false);
  if (!(status & SOUND_STATUS_PLAYING)) {
    NoteLoss(playbackBuffer_->Play(true), false);
    playbackStarted_ = true;
  }
}

// A lead below the window's bottom or above its top moves the play position
// a step, back or on. The play position is followed from there.
void TqSdrCore::KeepWriterInWindow() {
  uint32_t play = 0, wr = 0;
  if (NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) != SOUND_OK) return;
  const int64_t lead = RingDistance(play, writeCursor_, playbackSize_);
  if (lead < latencyWindow_.bottom || lead > latencyWindow_.top) {
    const int64_t to = lead < latencyWindow_.bottom ? int64_t(play) - latencyWindow_.step
                                                    : int64_t(play) + latencyWindow_.step;
    NoteLoss(playbackBuffer_->SetCurrentPosition(
                 static_cast<uint32_t>(RingDistance(0, to, playbackSize_))),
             false);
    if (NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) != SOUND_OK) return;
  }
  followedPlay_ = play;
  playedSinceWrite_ = 0;
  leadAfterWrite_ = RingDistance(play, writeCursor_, playbackSize_);
}

// The runs of the play position poll by poll add up to how far it went
// since the latest write, however many laps of the buffer. Each run is
// taken the short way round: a position moved back counts back. Polls come
// within half a lap (a receiver away longer is a pause of the capture).
void TqSdrCore::FollowPlayPosition() {
  uint32_t play = 0, wr = 0;
  if (!playbackBuffer_ || leadAfterWrite_ < 0 ||
      NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) != SOUND_OK)
    return;
  playedSinceWrite_ += PlayRun(play);
  followedPlay_ = play;
}

int64_t TqSdrCore::PlayRun(uint32_t play) const {
  const int64_t d = RingDistance(followedPlay_, play, playbackSize_);
  return d > playbackSize_ / 2 ? d - playbackSize_ : d;
}

// The play position at `play` has run the writer's lead or more since the
// latest write: it has reached what was not written.
bool TqSdrCore::PlayedPastWriter(uint32_t play) const {
  return leadAfterWrite_ >= 0 && playedSinceWrite_ + PlayRun(play) >= leadAfterWrite_;
}
