#include "MemorySoundBackend.h"

#include "SoundRing.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
constexpr int kOps = static_cast<int>(MemorySoundBackend::Op::Count);
constexpr uint32_t kNoPosition = ~0u;
using Op = MemorySoundBackend::Op;

class MemCaptureBuffer;
class MemPlaybackBuffer;
}  // namespace

struct MemorySoundBackend::State {
  mutable std::mutex m;
  QStringList captureNames{QStringLiteral("Memory Capture")};
  QStringList playbackNames{QStringLiteral("Memory Playback")};

  struct Failure {
    bool set = false;
    bool always = false;
    SoundResult result = SOUND_OK;
  };
  Failure failures[kOps];
  int calls[kOps] = {};
  int live = 0;

  // A side whose devices went away: its buffers are lost and no new ones
  // can be made until it is back.
  bool captureGone = false;
  bool playbackGone = false;

  int captureDevices = 0;
  QString captureDeviceName;
  MemCaptureBuffer* capture = nullptr;  // latest capture buffer alive

  int playbackDevices = 0;
  QString playbackDeviceName;
  int cooperativeLevel = 0;
  MemPlaybackBuffer* playback = nullptr;  // latest playback buffer alive
  std::vector<int16_t> written;           // unlocked samples not yet taken
  uint32_t lastSetPosition = kNoPosition;
  int setPositionCount = 0;

  // Counts the call and gives the result a scripted failure asks for.
  // Caller holds the mutex.
  SoundResult enter(Op op) {
    const int i = static_cast<int>(op);
    ++calls[i];
    Failure& f = failures[i];
    if (!f.set) return SOUND_OK;
    const SoundResult r = f.result;
    if (!f.always) f = Failure();
    return r;
  }
};

namespace {
using State = MemorySoundBackend::State;

// What the capture and the playback buffer share: the looping byte ring with
// its one position, and the locking of its byte ranges. Everything here runs
// under the backend's mutex, so the ring's own hand-over between threads is
// not needed; the playback side uses its frontier so that what a device
// reaches before the writer is silence, as with a real device.
template <class Interface>
class MemRingBuffer : public Interface {
 public:
  MemRingBuffer(std::shared_ptr<State> s, const SoundBufferDesc& d)
      : s_(std::move(s)),
        desc(d),
        ring(d.bufferBytes, d.format.blockAlign, d.format.bitsPerSample == 8 ? 0x80 : 0) {}

  uint32_t size() const { return ring.size(); }

  std::shared_ptr<State> s_;
  SoundBufferDesc desc;
  SoundRing ring;
  uint32_t position = 0;
  bool looping = false;
  bool lost = false;  // its device went away: every call but Stop fails so

 protected:
  // Counts the call; a scripted failure comes first, then a lost buffer's.
  // Caller holds the mutex.
  SoundResult enter(Op op) {
    if (SoundResult r = s_->enter(op)) return r;
    return lost ? SOUND_ERR_BUFFERLOST : SOUND_OK;
  }
  SoundResult lockRing(Op op, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                       uint32_t* n2) {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(op)) return r;
    return SoundBackend::lockRegions(ring.data(), size(), offset, bytes, p1, n1, p2, n2);
  }
  // Counts the unlock and checks that the regions given back are the ring's.
  // Caller holds the mutex.
  SoundResult unlockRing(Op op, void* p1, uint32_t n1, void* p2, uint32_t n2) {
    if (SoundResult r = enter(op)) return r;
    if (!SoundBackend::regionsInside(ring.data(), size(), p1, n1, p2, n2))
      return SOUND_ERR_INVALIDPARAM;
    return SOUND_OK;
  }
  // Both positions of the buffer are the one position of its ring.
  SoundResult positions(Op op, uint32_t* first, uint32_t* second) {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(op)) return r;
    if (first) *first = position;
    if (second) *second = position;
    return SOUND_OK;
  }
};

class MemCaptureBuffer : public MemRingBuffer<SoundCaptureBuffer> {
 public:
  using MemRingBuffer::MemRingBuffer;
  ~MemCaptureBuffer() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    if (s_->capture == this) s_->capture = nullptr;
  }
  SoundResult Start(bool loop) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(Op::CaptureStart)) return r;
    started = true;
    looping = loop;
    return SOUND_OK;
  }
  SoundResult Stop() override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::CaptureStop)) return r;
    started = false;
    return SOUND_OK;
  }
  SoundResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    return positions(Op::CaptureGetCurrentPosition, capture, read);
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    return lockRing(Op::CaptureLock, offset, bytes, p1, n1, p2, n2);
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    std::lock_guard<std::mutex> g(s_->m);
    return unlockRing(Op::CaptureUnlock, p1, n1, p2, n2);
  }

  // Caller holds the mutex.
  int push(const int16_t* frames, int count) {
    if (!started || lost || count <= 0) return 0;
    const uint32_t block = desc.format.blockAlign;
    int taken = 0;
    for (; taken < count && started; ++taken) {
      std::memcpy(ring.data() + position, frames + 2 * taken, block < 4 ? block : 4);
      position += block;
      if (position >= size()) {
        position = 0;
        if (!looping) started = false;  // a one-shot capture ends at the buffer's end
      }
    }
    return taken;
  }

  bool started = false;
};

class MemPlaybackBuffer : public MemRingBuffer<SoundPlaybackBuffer> {
 public:
  using MemRingBuffer::MemRingBuffer;
  ~MemPlaybackBuffer() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    if (s_->playback == this) s_->playback = nullptr;
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    const SoundResult r = lockRing(Op::PlaybackLock, offset, bytes, p1, n1, p2, n2);
    if (r == SOUND_OK) {
      std::lock_guard<std::mutex> g(s_->m);
      ring.reserve(offset, bytes);
    }
    return r;
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = unlockRing(Op::PlaybackUnlock, p1, n1, p2, n2)) return r;
    ring.commit(p1, n1, p2, n2);
    if (s_->playback == this) {
      auto append = [&](const void* p, uint32_t n) {
        if (!p || n < 2) return;
        const size_t at = s_->written.size();
        s_->written.resize(at + n / 2);
        std::memcpy(s_->written.data() + at, p, (n / 2) * 2);
      };
      append(p1, n1);
      append(p2, n2);
    }
    return SOUND_OK;
  }
  SoundResult GetStatus(uint32_t* status) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(Op::GetStatus)) return r;
    if (!status) return SOUND_ERR_INVALIDPARAM;
    *status = playing ? SOUND_STATUS_PLAYING : 0;
    return SOUND_OK;
  }
  SoundResult Play(bool loop) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(Op::Play)) return r;
    playing = true;
    looping = loop;
    return SOUND_OK;
  }
  SoundResult Stop() override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::PlaybackStop)) return r;
    playing = false;
    return SOUND_OK;
  }
  SoundResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    return positions(Op::PlaybackGetCurrentPosition, play, write);
  }
  SoundResult SetCurrentPosition(uint32_t play) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enter(Op::SetCurrentPosition)) return r;
    if (play >= size()) return SOUND_ERR_INVALIDPARAM;
    if (s_->playback == this) {
      s_->lastSetPosition = play;
      ++s_->setPositionCount;
    }
    // A device plays whole frames: the position snaps to the frame it falls in.
    position = play - play % desc.format.blockAlign;
    return SOUND_OK;
  }

  // Caller holds the mutex.
  uint32_t advance(uint32_t bytes) {
    uint32_t moved = 0;
    while (playing && !lost && moved < bytes) {
      const uint32_t step = std::min(bytes - moved, size() - position);
      position += step;
      moved += step;
      if (position >= size()) {
        position = 0;
        if (!looping) playing = false;  // a one-shot play ends at the buffer's end
      }
    }
    return moved;
  }

  bool playing = false;
};

class MemCaptureDevice : public SoundCaptureDevice {
 public:
  explicit MemCaptureDevice(std::shared_ptr<State> s) : s_(std::move(s)) {}
  ~MemCaptureDevice() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    --s_->captureDevices;
  }
  SoundResult CreateCaptureBuffer(const SoundBufferDesc& desc, SoundCaptureBuffer** out) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::CreateCaptureBuffer)) return r;
    if (!out) return SOUND_ERR_INVALIDPARAM;
    if (s_->captureGone) return SOUND_ERR_NODRIVER;
    if (SoundResult r = SoundBackend::checkBufferDesc(desc)) return r;
    auto* b = new MemCaptureBuffer(s_, desc);
    ++s_->live;
    s_->capture = b;
    *out = b;
    return SOUND_OK;
  }

 private:
  std::shared_ptr<State> s_;
};

class MemPlaybackDevice : public SoundPlaybackDevice {
 public:
  explicit MemPlaybackDevice(std::shared_ptr<State> s) : s_(std::move(s)) {}
  ~MemPlaybackDevice() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    --s_->playbackDevices;
  }
  SoundResult SetCooperativeLevel(int level) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::SetCooperativeLevel)) return r;
    if (level < 1 || level > 4) return SOUND_ERR_INVALIDPARAM;
    s_->cooperativeLevel = level;
    return SOUND_OK;
  }
  SoundResult CreateSoundBuffer(const SoundBufferDesc& desc, SoundPlaybackBuffer** out) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::CreateSoundBuffer)) return r;
    if (!out) return SOUND_ERR_INVALIDPARAM;
    if (s_->playbackGone) return SOUND_ERR_NODRIVER;
    if (SoundResult r = SoundBackend::checkBufferDesc(desc)) return r;
    auto* b = new MemPlaybackBuffer(s_, desc);
    ++s_->live;
    s_->playback = b;
    s_->written.clear();
    *out = b;
    return SOUND_OK;
  }

 private:
  std::shared_ptr<State> s_;
};

SoundResult enumerate(State& s, Op op, const QStringList& names, const char* kind,
                      std::vector<SoundDeviceId>* out) {
  if (SoundResult r = s.enter(op)) return r;
  if (!out) return SOUND_ERR_INVALIDPARAM;
  out->clear();
  for (int i = 0; i < names.size(); ++i) {
    SoundDeviceId d;
    d.id = QStringLiteral("%1|%2|%3").arg(QLatin1String(kind)).arg(i).arg(names[i]);
    d.name = names[i];
    d.primary = (i == 0);
    out->push_back(d);
  }
  return SOUND_OK;
}

// Index of the device an id names in the current list, or -1.
int resolve(const SoundDeviceId& dev, const char* kind, const QStringList& names) {
  const QString prefix = QLatin1String(kind) + QLatin1Char('|');
  if (!dev.id.startsWith(prefix)) return -1;
  const QString rest = dev.id.mid(prefix.size());
  const int bar = rest.indexOf(QLatin1Char('|'));
  if (bar < 0) return -1;
  bool ok = false;
  const int index = rest.left(bar).toInt(&ok);
  if (!ok || index < 0 || index >= names.size() || names[index] != rest.mid(bar + 1)) return -1;
  return index;
}
}  // namespace

MemorySoundBackend::MemorySoundBackend() : s_(std::make_shared<State>()) {}
MemorySoundBackend::~MemorySoundBackend() = default;

SoundResult MemorySoundBackend::EnumerateCapture(std::vector<SoundDeviceId>* out) {
  std::lock_guard<std::mutex> g(s_->m);
  return enumerate(*s_, Op::EnumerateCapture, s_->captureNames, "capture", out);
}

SoundResult MemorySoundBackend::EnumeratePlayback(std::vector<SoundDeviceId>* out) {
  std::lock_guard<std::mutex> g(s_->m);
  return enumerate(*s_, Op::EnumeratePlayback, s_->playbackNames, "playback", out);
}

SoundResult MemorySoundBackend::CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) {
  std::lock_guard<std::mutex> g(s_->m);
  if (SoundResult r = s_->enter(Op::CreateCapture)) return r;
  if (!out) return SOUND_ERR_INVALIDPARAM;
  const int index = resolve(dev, "capture", s_->captureNames);
  if (index < 0) return SOUND_ERR_NODRIVER;
  *out = new MemCaptureDevice(s_);
  ++s_->live;
  ++s_->captureDevices;
  s_->captureDeviceName = s_->captureNames[index];
  return SOUND_OK;
}

SoundResult MemorySoundBackend::CreatePlayback(const SoundDeviceId& dev,
                                               SoundPlaybackDevice** out) {
  std::lock_guard<std::mutex> g(s_->m);
  if (SoundResult r = s_->enter(Op::CreatePlayback)) return r;
  if (!out) return SOUND_ERR_INVALIDPARAM;
  const int index = resolve(dev, "playback", s_->playbackNames);
  if (index < 0) return SOUND_ERR_NODRIVER;
  *out = new MemPlaybackDevice(s_);
  ++s_->live;
  ++s_->playbackDevices;
  s_->playbackDeviceName = s_->playbackNames[index];
  return SOUND_OK;
}

void MemorySoundBackend::setCaptureDevices(const QStringList& names) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->captureNames = names;
}

void MemorySoundBackend::setPlaybackDevices(const QStringList& names) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->playbackNames = names;
}

void MemorySoundBackend::loseDevices(bool capture, bool playback) {
  std::lock_guard<std::mutex> g(s_->m);
  if (capture) {
    s_->captureGone = true;
    if (s_->capture) s_->capture->lost = true;
  }
  if (playback) {
    s_->playbackGone = true;
    if (s_->playback) s_->playback->lost = true;
  }
}

void MemorySoundBackend::restoreDevices() {
  std::lock_guard<std::mutex> g(s_->m);
  s_->captureGone = false;
  s_->playbackGone = false;
}

void MemorySoundBackend::failOnce(Op op, SoundResult result) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->failures[static_cast<int>(op)] = {true, false, result};
}

void MemorySoundBackend::failAlways(Op op, SoundResult result) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->failures[static_cast<int>(op)] = {true, true, result};
}

void MemorySoundBackend::clearFailures() {
  std::lock_guard<std::mutex> g(s_->m);
  for (auto& f : s_->failures) f = State::Failure();
}

int MemorySoundBackend::calls(Op op) const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->calls[static_cast<int>(op)];
}

void MemorySoundBackend::resetCalls() {
  std::lock_guard<std::mutex> g(s_->m);
  std::fill(std::begin(s_->calls), std::end(s_->calls), 0);
}

bool MemorySoundBackend::captureDeviceExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->captureDevices > 0;
}

bool MemorySoundBackend::captureBufferExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture != nullptr;
}

bool MemorySoundBackend::captureStarted() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture && s_->capture->started;
}

bool MemorySoundBackend::captureLooping() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture && s_->capture->looping;
}

QString MemorySoundBackend::captureDeviceName() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->captureDeviceName;
}

SoundBufferDesc MemorySoundBackend::captureDesc() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->desc : SoundBufferDesc();
}

uint32_t MemorySoundBackend::captureBufferBytes() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->size() : 0;
}

uint32_t MemorySoundBackend::capturePosition() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->position : 0;
}

int MemorySoundBackend::pushCapture(const int16_t* interleaved, int frames) {
  std::lock_guard<std::mutex> g(s_->m);
  if (!s_->capture || !interleaved) return 0;
  return s_->capture->push(interleaved, frames);
}

int MemorySoundBackend::pushCapture(const std::vector<int16_t>& interleaved) {
  return pushCapture(interleaved.data(), static_cast<int>(interleaved.size() / 2));
}

bool MemorySoundBackend::playbackDeviceExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playbackDevices > 0;
}

bool MemorySoundBackend::playbackBufferExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback != nullptr;
}

bool MemorySoundBackend::playbackPlaying() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback && s_->playback->playing;
}

bool MemorySoundBackend::playbackLooping() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback && s_->playback->looping;
}

QString MemorySoundBackend::playbackDeviceName() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playbackDeviceName;
}

int MemorySoundBackend::cooperativeLevel() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->cooperativeLevel;
}

SoundBufferDesc MemorySoundBackend::playbackDesc() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->desc : SoundBufferDesc();
}

uint32_t MemorySoundBackend::playbackBufferBytes() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->size() : 0;
}

uint32_t MemorySoundBackend::playPosition() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->position : 0;
}

void MemorySoundBackend::setPlayPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> g(s_->m);
  if (s_->playback && s_->playback->size()) s_->playback->position = bytes % s_->playback->size();
}

uint32_t MemorySoundBackend::advancePlayBytes(uint32_t bytes) {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->advance(bytes) : 0;
}

uint32_t MemorySoundBackend::advancePlayFrames(uint32_t frames) {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->advance(frames * s_->playback->desc.format.blockAlign) : 0;
}

std::vector<uint8_t> MemorySoundBackend::playbackBytes() const {
  std::lock_guard<std::mutex> g(s_->m);
  if (!s_->playback) return {};
  const SoundRing& ring = s_->playback->ring;
  return std::vector<uint8_t>(ring.data(), ring.data() + ring.size());
}

std::vector<int16_t> MemorySoundBackend::playedSamples(uint32_t from, uint32_t to) const {
  std::lock_guard<std::mutex> g(s_->m);
  std::vector<int16_t> out;
  if (!s_->playback) return out;
  const SoundRing& ring = s_->playback->ring;
  const uint32_t size = ring.size();
  if (size == 0 || from >= size || to >= size) return out;
  const uint32_t bytes = (to >= from) ? to - from : to + size - from;
  // As a device plays them: silence where the writer has not written.
  std::vector<uint8_t> raw(bytes);
  ring.get(ring.behindFrontier(from), raw.data(), bytes);
  out.resize(bytes / 2);
  for (uint32_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] | (raw[2 * i + 1] << 8)));
  return out;
}

std::vector<int16_t> MemorySoundBackend::takeWritten() {
  std::lock_guard<std::mutex> g(s_->m);
  std::vector<int16_t> out;
  out.swap(s_->written);
  return out;
}

uint32_t MemorySoundBackend::lastSetPosition() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->lastSetPosition;
}

int MemorySoundBackend::setPositionCount() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->setPositionCount;
}

int MemorySoundBackend::liveObjects() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->live;
}
