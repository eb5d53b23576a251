/*
 * Answers the sound layer's calls from memory, on a clock that moves only when told to. One State
 * behind one mutex is shared by the backend and by the devices and buffers it hands out, so it
 * lives as long as the last of them. The backend makes devices, devices make buffers, and a new
 * buffer becomes the one the test-side methods act on. Calls through the layer's interfaces are
 * counted and meet a scripted failure before they do their work; the test-side methods skip both.
 * The mutex is not recursive, so helpers that expect it held must not lock it again.
 */
#include "MemorySoundBackend.h"

#include "CaptureBufferCore.h"
#include "PlaybackBufferCore.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {
// Sizes the arrays indexed by Op, so Count has to stay the last enumerator and the others have to
// keep their default values.
constexpr int kOps = static_cast<int>(MemorySoundBackend::Op::Count);
// The largest 32-bit value, reported as the last set position until a SetCurrentPosition call
// succeeds.
constexpr uint32_t kNoPosition = ~0u;
using Op = MemorySoundBackend::Op;

// Declared ahead because State points at these classes while they hold a State themselves.
class MemCaptureBuffer;
class MemPlaybackBuffer;
}  // namespace

// Everything the backend, its devices and its buffers share. It owns none of those objects: it
// keeps bare pointers and counts that the creating calls raise and the destructors lower, both
// under the mutex.
struct MemorySoundBackend::State {
  mutable std::mutex m;
  QStringList captureNames{QStringLiteral("Memory Capture")};
  QStringList playbackNames{QStringLiteral("Memory Playback")};

  // A scripted failure for one operation: set arms it, and always keeps it armed after it has been
  // used.
  struct Failure {
    bool set = false;
    bool always = false;
    SoundResult result = SOUND_OK;
  };
  // One slot for each operation, so scripting an operation again replaces what was there.
  Failure failures[kOps];
  std::function<void()> before[kOps];  // onceBefore's actions
  // Calls that fail are counted as well, since the count goes up before anything is checked.
  int calls[kOps] = {};
  // Devices and buffers of both sides together.
  int live = 0;

  // A side whose devices went away: its buffers are lost and no new ones
  // can be made until it is back.
  bool captureGone = false;
  bool playbackGone = false;

  int captureDevices = 0;
  QString captureDeviceName;
  // Not owned. The buffer's destructor clears it under the mutex, so whoever holds the mutex and
  // finds it set may use it.
  MemCaptureBuffer* capture = nullptr;  // latest capture buffer alive

  int playbackDevices = 0;
  QString playbackDeviceName;
  int cooperativeLevel = 0;
  MemPlaybackBuffer* playback = nullptr;  // latest playback buffer alive
  std::vector<int16_t> written;           // unlocked samples not yet taken
  std::vector<int16_t> played;            // samples the device took, not yet taken
  double now = 1000.0;                    // the simulated clock, seconds
  uint32_t lastSetPosition = kNoPosition;
  int setPositionCount = 0;

  // Counts the call and gives the result a scripted failure asks for.
  // Caller holds the mutex.
  SoundResult enter(Op op) {
    const int i = static_cast<int>(op);
    ++calls[i];
    // A reference, so that the reset below disarms the stored slot; the result is copied out first
    // because the reset overwrites it.
    Failure& f = failures[i];
    if (!f.set) return SOUND_OK;
    const SoundResult r = f.result;
    if (!f.always) f = Failure();
    return r;
  }
};

namespace {
using State = MemorySoundBackend::State;

// The device's action scripted before a call, run as it begins; the caller
// does not hold the mutex, which the action may take.
void runBefore(State& s, Op op) {
  std::function<void()> action;
  {
    std::lock_guard<std::mutex> g(s.m);
    // Swapping leaves the slot empty before the action runs, so it runs once even if it makes the
    // same call itself.
    action.swap(s.before[static_cast<int>(op)]);
  }
  // Run with the mutex released, because an action that calls the backend would otherwise deadlock
  // on it.
  if (action) action();
}

// Counts a call of a buffer; a scripted failure comes first, then a lost
// buffer's. Caller holds the mutex.
SoundResult enterBuffer(State& s, Op op, bool lost) {
  // The test takes any nonzero result as a failure, so SOUND_OK has to be zero.
  if (SoundResult r = s.enter(op)) return r;
  return lost ? SOUND_ERR_BUFFERLOST : SOUND_OK;
}

// A capture buffer that puts call counting, scripted failures and loss in front of a
// CaptureBufferCore. The owner's calls lock the mutex themselves, while push expects it held.
class MemCaptureBuffer : public SoundCaptureBuffer {
 public:
  MemCaptureBuffer(std::shared_ptr<State> s, const SoundBufferDesc& d)
      : s_(std::move(s)), desc(d), buffer(d) {}
  ~MemCaptureBuffer() override {
    // The guard goes out of scope before the member s_ is destroyed, so the mutex is unlocked by
    // the time this buffer's share of State is released, even if it was the last one.
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    // Destroying an older buffer must not clear the pointer to a newer one.
    if (s_->capture == this) s_->capture = nullptr;
  }
  SoundResult Start(bool loop) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::CaptureStart, lost)) return r;
    buffer.start(loop);
    return SOUND_OK;
  }
  SoundResult Stop() override {
    std::lock_guard<std::mutex> g(s_->m);
    // Uses enter rather than enterBuffer, so a lost buffer can still be stopped.
    if (SoundResult r = s_->enter(Op::CaptureStop)) return r;
    buffer.stop();
    return SOUND_OK;
  }
  SoundResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    // Comes before the lock and before the position is read, so frames pushed by the action
    // already show in this answer.
    runBefore(*s_, Op::CaptureGetCurrentPosition);
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::CaptureGetCurrentPosition, lost)) return r;
    // Both cursors get the same value; no gap between them is simulated.
    const uint32_t pos = buffer.position();
    if (capture) *capture = pos;
    if (read) *read = pos;
    return SOUND_OK;
  }
  SoundResult GetFreshPosition(uint32_t* fresh) override {
    runBefore(*s_, Op::CaptureGetFreshPosition);
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::CaptureGetFreshPosition, lost)) return r;
    // Checked after the call is entered, so a call with a null pointer still counts and still uses
    // up a one-time failure.
    if (!fresh) return SOUND_ERR_INVALIDPARAM;
    *fresh = buffer.freshPosition(s_->now);
    return SOUND_OK;
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    runBefore(*s_, Op::CaptureLock);
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::CaptureLock, lost)) return r;
    return buffer.lock(offset, bytes, p1, n1, p2, n2);
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    runBefore(*s_, Op::CaptureUnlock);
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::CaptureUnlock, lost)) return r;
    return buffer.unlock(p1, n1, p2, n2);
  }

  // The device delivers. Caller holds the mutex.
  int push(const int16_t* frames, int count) {
    // A count below zero has to stop here, as the cast to unsigned would turn it into a huge one.
    if (lost || count <= 0) return 0;
    return static_cast<int>(buffer.deliver(reinterpret_cast<const uint8_t*>(frames),
                                           static_cast<uint32_t>(count), s_->now));
  }

  std::shared_ptr<State> s_;
  SoundBufferDesc desc;
  CaptureBufferCore buffer;
  bool lost = false;  // its device went away: every call but Stop fails so
};

// The playback counterpart, which also records what the owner writes and what the device takes.
// Its core is handed the simulated time with each operation that depends on it.
class MemPlaybackBuffer : public SoundPlaybackBuffer {
 public:
  MemPlaybackBuffer(std::shared_ptr<State> s, const SoundBufferDesc& d)
      : s_(std::move(s)), desc(d), buffer(d) {}
  ~MemPlaybackBuffer() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    if (s_->playback == this) s_->playback = nullptr;
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::PlaybackLock, lost)) return r;
    return buffer.lock(offset, bytes, p1, n1, p2, n2, s_->now);
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::PlaybackUnlock, lost)) return r;
    if (SoundResult r = buffer.unlock(p1, n1, p2, n2, s_->now)) return r;
    // Only the latest buffer feeds the record, and only after the core has accepted the regions.
    if (s_->playback == this) {
      auto append = [&](const void* p, uint32_t n) {
        if (!p || n < 2) return;
        const size_t at = s_->written.size();
        s_->written.resize(at + n / 2);
        // Whole samples only: a region of 7 bytes adds 3 samples and its last byte is left out.
        std::memcpy(s_->written.data() + at, p, (n / 2) * 2);
      };
      // The first region precedes the second in the ring's write order, so the record keeps that
      // order across the wrap.
      append(p1, n1);
      append(p2, n2);
    }
    return SOUND_OK;
  }
  SoundResult GetStatus(uint32_t* status) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::GetStatus, lost)) return r;
    if (!status) return SOUND_ERR_INVALIDPARAM;
    *status = buffer.playing() ? SOUND_STATUS_PLAYING : 0;
    return SOUND_OK;
  }
  SoundResult Play(bool loop) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::Play, lost)) return r;
    buffer.play(loop, s_->now);
    // Kept here for take, which has to tell a one-shot play that ran out from a looping one. Stop
    // leaves it as it was.
    looping = loop;
    return SOUND_OK;
  }
  SoundResult Stop() override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::PlaybackStop)) return r;
    buffer.stop(s_->now);
    return SOUND_OK;
  }
  SoundResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::PlaybackGetCurrentPosition, lost)) return r;
    const uint32_t pos = buffer.position(s_->now);
    if (play) *play = pos;
    if (write) *write = pos;
    return SOUND_OK;
  }
  SoundResult SetCurrentPosition(uint32_t play) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = enterBuffer(*s_, Op::SetCurrentPosition, lost)) return r;
    // A refused position leaves both the recorded position and the count untouched.
    if (SoundResult r = buffer.setPosition(play, s_->now)) return r;
    if (s_->playback == this) {
      s_->lastSetPosition = play;
      ++s_->setPositionCount;
    }
    return SOUND_OK;
  }

  // The device takes frames at the clock's time; the clock runs on by their
  // length. Gives the bytes taken. Caller holds the mutex.
  uint32_t take(uint32_t frames) {
    if (frames == 0) return 0;
    const uint32_t block = buffer.block();
    std::vector<uint8_t> out(size_t(frames) * block);
    // Position and playing state are read before rendering, which can change both. A one-shot play
    // at byte 720 of an 800-byte buffer, asked for 50 frames of 4 bytes, then gives the 80 bytes
    // that were left and not 200.
    const uint32_t before = buffer.position(s_->now);
    const bool wasPlaying = buffer.playing();
    // A lost buffer is not rendered at all, because the test for it comes first.
    const bool took = !lost && buffer.render(out.data(), frames, s_->now);
    // Time passes whether or not anything was playing: 441 frames at 44100 per second move the
    // clock by 0.01 seconds. It moves after rendering, so the frames are taken at the old time.
    s_->now += double(frames) / desc.format.samplesPerSec;
    if (lost) std::fill(out.begin(), out.end(), buffer.buffer().silence());
    const size_t at = s_->played.size();
    // The whole block is recorded even when the return value is 0 or less than its length, so the
    // record stays as long as the time that passed.
    s_->played.resize(at + out.size() / 2);
    std::memcpy(s_->played.data() + at, out.data(), (out.size() / 2) * 2);
    if (!took) return 0;
    // A one-shot play ends at the end of the buffer.
    if (wasPlaying && !looping && !buffer.playing())
      return std::min<uint32_t>(frames * block, buffer.buffer().size() - before);
    return frames * block;
  }

  std::shared_ptr<State> s_;
  SoundBufferDesc desc;
  PlaybackBufferCore buffer;
  bool looping = false;
  bool lost = false;  // its device went away: every call but Stop fails so
};

class MemCaptureDevice : public SoundCaptureDevice {
 public:
  explicit MemCaptureDevice(std::shared_ptr<State> s) : s_(std::move(s)) {}
  ~MemCaptureDevice() override {
    std::lock_guard<std::mutex> g(s_->m);
    --s_->live;
    --s_->captureDevices;
  }
  // The checks run in a fixed order: scripted failure, null pointer, absent device, then the
  // description. A bad description given while the device is gone therefore reports the missing
  // driver. On failure, out is not written and no count but that of the call changes.
  SoundResult CreateCaptureBuffer(const SoundBufferDesc& desc, SoundCaptureBuffer** out) override {
    std::lock_guard<std::mutex> g(s_->m);
    if (SoundResult r = s_->enter(Op::CreateCaptureBuffer)) return r;
    if (!out) return SOUND_ERR_INVALIDPARAM;
    if (s_->captureGone) return SOUND_ERR_NODRIVER;
    if (SoundResult r = SoundBackend::checkBufferDesc(desc)) return r;
    // The caller owns the new buffer. It holds its own share of State, so it does not depend on
    // the device that made it.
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
    // Levels 1 to 4 are accepted; a refused one leaves the last level in place.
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
    // The record of written samples starts afresh with each new buffer, while the record of played
    // samples carries on across buffers.
    s_->written.clear();
    *out = b;
    return SOUND_OK;
  }

 private:
  std::shared_ptr<State> s_;
};

// Fills the list for either side, with the caller holding the mutex. On an error the caller's list
// is left as it was; on success its old contents are replaced.
SoundResult enumerate(State& s, Op op, const QStringList& names, const char* kind,
                      std::vector<SoundDeviceId>* out) {
  if (SoundResult r = s.enter(op)) return r;
  if (!out) return SOUND_ERR_INVALIDPARAM;
  out->clear();
  for (int i = 0; i < names.size(); ++i) {
    SoundDeviceId d;
    // The name goes in last, so a percent sign followed by a digit in a device name is not taken
    // for a placeholder. The second capture device, named USB Codec, gets the id capture|1|USB
    // Codec.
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

// Opening a device does not look at captureGone, so it still works after loseDevices; making a
// buffer on that device is what fails.
SoundResult MemorySoundBackend::CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) {
  std::lock_guard<std::mutex> g(s_->m);
  if (SoundResult r = s_->enter(Op::CreateCapture)) return r;
  if (!out) return SOUND_ERR_INVALIDPARAM;
  const int index = resolve(dev, "capture", s_->captureNames);
  if (index < 0) return SOUND_ERR_NODRIVER;
  *out = new MemCaptureDevice(s_);
  ++s_->live;
  ++s_->captureDevices;
  // Stays set after the device is deleted, so it names the last one opened and does not show that
  // one is open.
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

// Affects later enumerations and openings only; devices already open keep working.
void MemorySoundBackend::setCaptureDevices(const QStringList& names) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->captureNames = names;
}

void MemorySoundBackend::setPlaybackDevices(const QStringList& names) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->playbackNames = names;
}

// Marks the latest buffer of each chosen side and blocks new ones there. Frames pushed to a lost
// capture buffer are dropped, while a lost playback buffer is still taken from, as silence.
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

// Lets new buffers be made again. Buffers already lost stay lost, so the owner has to create new
// ones to carry on.
void MemorySoundBackend::restoreDevices() {
  std::lock_guard<std::mutex> g(s_->m);
  s_->captureGone = false;
  s_->playbackGone = false;
}

void MemorySoundBackend::failOnce(Op op, SoundResult result) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->failures[static_cast<int>(op)] = {true, false, result};
}

// Holds one action for each operation, and a second one replaces the first. It waits through any
// number of other calls, and clearFailures does not remove it.
void MemorySoundBackend::onceBefore(Op op, std::function<void()> action) {
  std::lock_guard<std::mutex> g(s_->m);
  s_->before[static_cast<int>(op)] = std::move(action);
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

// Clears the call counts only; setPositionCount keeps its own total.
void MemorySoundBackend::resetCalls() {
  std::lock_guard<std::mutex> g(s_->m);
  std::fill(std::begin(s_->calls), std::end(s_->calls), 0);
}

bool MemorySoundBackend::captureDeviceExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->captureDevices > 0;
}

// Unlike the device test above, this follows the pointer to the latest buffer and not a count.
bool MemorySoundBackend::captureBufferExists() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture != nullptr;
}

bool MemorySoundBackend::captureStarted() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture && s_->capture->buffer.started();
}

bool MemorySoundBackend::captureLooping() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture && s_->capture->buffer.looping();
}

QString MemorySoundBackend::captureDeviceName() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->captureDeviceName;
}

// Gives a default description when there is no buffer, so callers need not check first.
SoundBufferDesc MemorySoundBackend::captureDesc() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->desc : SoundBufferDesc();
}

uint32_t MemorySoundBackend::captureBufferBytes() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->desc.bufferBytes : 0;
}

uint32_t MemorySoundBackend::capturePosition() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->capture ? s_->capture->buffer.position() : 0;
}

int MemorySoundBackend::pushCapture(const int16_t* interleaved, int frames) {
  std::lock_guard<std::mutex> g(s_->m);
  // The same 0 comes back for no buffer, for null data and for a buffer that took nothing.
  if (!s_->capture || !interleaved) return 0;
  return s_->capture->push(interleaved, frames);
}

int MemorySoundBackend::pushCapture(const std::vector<int16_t>& interleaved) {
  // Two samples make a stereo frame, so 5 samples push 2 frames and the odd one is ignored. No
  // lock is taken here, because the other overload takes it.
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
  return s_->playback && s_->playback->buffer.playing();
}

bool MemorySoundBackend::playbackLooping() const {
  std::lock_guard<std::mutex> g(s_->m);
  // Tells how the latest buffer was last played, even after it has stopped; playbackPlaying tells
  // whether it runs now.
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
  return s_->playback ? s_->playback->desc.bufferBytes : 0;
}

uint32_t MemorySoundBackend::playPosition() const {
  std::lock_guard<std::mutex> g(s_->m);
  return s_->playback ? s_->playback->buffer.position(s_->now) : 0;
}

// Goes straight to the core, past counting and scripted failures, and leaves lastSetPosition
// alone. Positions past the end wrap: 1000 in an 800-byte buffer becomes 200.
void MemorySoundBackend::setPlayPosition(uint32_t bytes) {
  std::lock_guard<std::mutex> g(s_->m);
  if (s_->playback)
    s_->playback->buffer.setPosition(bytes % s_->playback->desc.bufferBytes, s_->now);
}

uint32_t MemorySoundBackend::advancePlayBytes(uint32_t bytes) {
  std::lock_guard<std::mutex> g(s_->m);
  if (!s_->playback) return 0;
  // Part frames are dropped by the division: 10 bytes at 4 bytes a frame take 2 frames. With no
  // playback buffer the clock stands still, unlike in advancePlayFrames.
  return s_->playback->take(bytes / s_->playback->buffer.block());
}

uint32_t MemorySoundBackend::advancePlayFrames(uint32_t frames) {
  std::lock_guard<std::mutex> g(s_->m);
  if (s_->playback) return s_->playback->take(frames);
  // No playback buffer: time runs on all the same, at the capture's rate.
  const uint32_t rate = s_->capture ? s_->capture->desc.format.samplesPerSec : 0;
  // With neither buffer there is no rate to turn frames into seconds, so the clock stays put.
  if (rate > 0) s_->now += double(frames) / rate;
  return 0;
}

void MemorySoundBackend::advanceTime(double seconds) {
  std::lock_guard<std::mutex> g(s_->m);
  // Zero and negative times are ignored, so the clock cannot be turned back here.
  if (seconds > 0) s_->now += seconds;
}

std::vector<int16_t> MemorySoundBackend::takePlayed() {
  std::lock_guard<std::mutex> g(s_->m);
  std::vector<int16_t> out;
  // The swap hands the samples over and leaves the record empty in one step under the mutex, so no
  // sample is given twice or lost between two calls.
  out.swap(s_->played);
  return out;
}

std::vector<uint8_t> MemorySoundBackend::playbackBytes() const {
  std::lock_guard<std::mutex> g(s_->m);
  if (!s_->playback) return {};
  const LoopBuffer& b = s_->playback->buffer.buffer();
  // A copy of the whole ring from offset 0, not from the play position, so the caller can read it
  // after the mutex is released.
  return std::vector<uint8_t>(b.data(), b.data() + b.size());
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
