#include "TqSdrCore.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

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
    Print("Sound devices lost");
  }
  return r;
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
  if (!soundLost_.load()) return;
  // The steps of SetupSound with the configuration in force. Its failures
  // were said when the devices went away and are not repeated at every try.
  idle_.store(true);
  SleepUs(30000);
  {
    std::lock_guard<std::mutex> g(lock_);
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
  idle_.store(false);
}

void TqSdrCore::CheckRegained() {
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

  capturePos_ = 0xFFFFFFFFu;
  lastReadPos_ = 0xFFFFFFFFu;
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
  const int L = static_cast<int>(latency_ * 4.0 * sampleRate_ / 1000.0);
  latencyLow_ = L;
  latencyHigh_ = 3 * L;
  latencyStep_ = L / 2;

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
}

int TqSdrCore::ReadCapture() {
  if (!captureBuffer_) return 0;
  uint32_t cap = 0, rd = 0;
  if (NoteLoss(captureBuffer_->GetCurrentPosition(&cap, &rd), true) < 0) return 0;
  capturePos_ = cap;
  const uint32_t size = captureDesc_.bufferBytes;
  if (lastReadPos_ == 0xFFFFFFFFu) {
    // First read after an open: what came before is given back unread, so
    // that a ring that filled up before it has room again.
    lastReadPos_ = rd;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (rd > 0 && NoteLoss(captureBuffer_->Lock(0, rd, &p1, &n1, &p2, &n2), true) == SOUND_OK)
      NoteLoss(captureBuffer_->Unlock(p1, n1, p2, n2), true);
    return 0;
  }
  const uint32_t P = lastReadPos_;
  const uint32_t unread = (rd >= P) ? rd - P : rd + size - P;
  if (unread == 0) return 0;
  // More than the playback window holds (4L, at least 200 ms for the
  // shortest latencies) is the backlog of a pause: the process or the sound
  // server stopped, or the machine slept. Played, it would be seconds old;
  // only its newest 2L is read, and the rest is given back unread. The
  // writer then seats that block to end in the middle of its window,
  // whatever lead it had left: left where it was, the lead could settle
  // near the window's top, and a device callback a few tens of
  // milliseconds late would then step the play position on a jump. (A ring
  // that filled up kept the oldest frames; its newest are then some seconds
  // old, but they bridge the moment the device, back too, catches up on its
  // own queue, which fresh input alone comes too slowly to fill.) Anything
  // less is read in order, a poll's worth at a time.
  const uint32_t pauseBacklog = static_cast<uint32_t>(
      std::max<int64_t>(int64_t(latencyHigh_) + latencyLow_, int64_t(workingRate_) * 4 / 5));
  const uint32_t perPoll = std::min<uint32_t>(uint32_t(kMaxReadBytes), size / 4) & ~3u;
  uint32_t n = std::min(unread, perPoll);
  uint32_t skip = 0;
  if (unread > pauseBacklog) {
    n = std::min<uint32_t>(unread, std::min<uint32_t>(2 * uint32_t(latencyLow_), perPoll)) & ~3u;
    skip = unread - n;
  }
  pauseRead_ = skip > 0;
  lastReadPos_ = (P + skip + n) % size;

  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (NoteLoss(captureBuffer_->Lock(P, skip + n, &p1, &n1, &p2, &n2), true) < 0) return 0;
  // The n bytes after the first `skip` of the two regions.
  uint8_t* staging = reinterpret_cast<uint8_t*>(captureStaging_);
  const uint32_t s1 = std::min(n1, skip);
  const uint32_t c1 = std::min(n1 - s1, n);
  const uint32_t s2 = skip - s1;
  const uint32_t c2 = std::min(n2 >= s2 ? n2 - s2 : 0u, n - c1);
  if (p1 && c1) std::memcpy(staging, static_cast<uint8_t*>(p1) + s1, c1);
  if (p2 && c2) std::memcpy(staging + c1, static_cast<uint8_t*>(p2) + s2, c2);

  const int frames = static_cast<int>((c1 + c2) / 4);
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

  if (NoteLoss(captureBuffer_->Unlock(p1, n1, p2, n2), true) < 0) return 0;
  return frames;
}

// The writer's lead over the play position P, the distance from P on round
// the ring to the write cursor.
static int64_t LeadOver(int64_t cursor, int64_t P, int64_t size) {
  int64_t gap = (cursor - P) % size;
  return gap < 0 ? gap + size : gap;
}

void TqSdrCore::WritePlayback(int n) {
  if (!playbackBuffer_ || n <= 0) return;
  const int64_t size = playbackSize_;
  if (size <= 0) return;
  // Where the device takes frames now, and the writer's lead over it. The
  // sound layer places a write within half the buffer of the play position,
  // so a lead of more than half the buffer is a writer behind the reader:
  // overtaken (the input stalled, the capture skipped). A writer overtaken,
  // one that a block would carry more than a step past the window (what
  // a pause left: in the ordinary run a block only replaces what the device
  // took), or one whose block comes after a pause's skipped backlog, is
  // seated afresh before it writes: the write ends in the middle
  // of the window, 2L ahead of the play position, and of a longer block
  // only the newest part is written. What the writer skips plays as silence.
  uint32_t play = 0, wr = 0;
  int skip = 0;
  const bool pauseRead = pauseRead_;
  pauseRead_ = false;
  if (NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) == SOUND_OK) {
    const int64_t P = play;
    const int64_t gap = LeadOver(writeCursor_, P, size);
    if (pauseRead || gap > size / 2 ||
        gap + 4 * int64_t(n) > int64_t(latencyHigh_) + latencyStep_) {
      const int keep = std::min(n, 2 * latencyLow_ / 4);
      skip = n - keep;
      writeCursor_ = static_cast<int>(
          ((P + 2 * int64_t(latencyLow_) - 4 * keep) % size + size) % size & ~int64_t(3));
    }
  }

  const int frames = n - skip;
  if (frames <= 0) return;
  const uint32_t bytes = static_cast<uint32_t>(4 * frames);
  void* p1 = nullptr;
  void* p2 = nullptr;
  uint32_t n1 = 0, n2 = 0;
  if (NoteLoss(
          playbackBuffer_->Lock(static_cast<uint32_t>(writeCursor_), bytes, &p1, &n1, &p2, &n2),
          false) != SOUND_OK)
    return;

  const int ich = iChannelInUse_;
  const int qch = qChannelInUse_;
  // The skipped part goes through the filter too, which keeps its state.
  for (int i = 0; i < n; ++i) {
    const double v = lowPass_->Process(outBlock_[i]) * (1.0 / 65536.0);
    if (i < skip) continue;
    // The filter limits its output, so v lies within +-32767.99; only a NaN
    // could fall outside what a 16-bit sample holds.
    const int16_t s = (v == v) ? static_cast<int16_t>(static_cast<int>(v)) : int16_t(0);
    playbackStaging_[2 * (i - skip) + qch] = s;
    playbackStaging_[2 * (i - skip) + ich] = s;
  }
  const uint8_t* staging = reinterpret_cast<const uint8_t*>(playbackStaging_);
  const uint32_t c1 = std::min(n1, bytes);
  const uint32_t c2 = std::min(n2, bytes - c1);
  if (p1 && c1) std::memcpy(p1, staging, c1);
  if (p2 && c2) std::memcpy(p2, staging + c1, c2);

  writeCursor_ += static_cast<int>(n1 + n2);
  if (writeCursor_ >= playbackSize_) writeCursor_ = static_cast<int>(n2);

  if (NoteLoss(playbackBuffer_->Unlock(p1, n1, p2, n2), false) == SOUND_OK) {
    uint32_t status = 0;
    NoteLoss(playbackBuffer_->GetStatus(&status), false);
    if (!(status & SOUND_STATUS_PLAYING)) {
      NoteLoss(playbackBuffer_->Play(true), false);
      playbackStarted_ = true;
    }
  }

  // Keep the writer between L and 3L bytes ahead of the play position.
  if (NoteLoss(playbackBuffer_->GetCurrentPosition(&play, &wr), false) != SOUND_OK) return;
  const int64_t P = play;
  const int64_t gap = LeadOver(writeCursor_, P, size);
  if (gap < latencyLow_ || gap > latencyHigh_) {
    int64_t np = gap < latencyLow_ ? P - latencyStep_ : P + latencyStep_;
    if (np < 0) np += size;
    if (np >= size) np -= size;
    NoteLoss(playbackBuffer_->SetCurrentPosition(static_cast<uint32_t>(np)), false);
  }
}
