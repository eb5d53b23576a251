#include "PlaybackClock.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {
// The caller's request in one word, so that the callback sees a play's
// epoch, flags and start together: the epoch in the top 16 bits, then the
// playing and looping bits, then the play's frame 0 (46 bits, signed).
constexpr int kOriginBits = 46;
constexpr uint64_t kOriginMask = (uint64_t(1) << kOriginBits) - 1;
constexpr uint64_t kLooping = uint64_t(1) << kOriginBits;
constexpr uint64_t kPlaying = uint64_t(1) << (kOriginBits + 1);
constexpr int kEpochShift = kOriginBits + 2;

uint16_t epochOf(uint64_t request) { return static_cast<uint16_t>(request >> kEpochShift); }
int64_t originOf(uint64_t request) {
  // Sign-extends the 46-bit field.
  return static_cast<int64_t>((request & kOriginMask) << (64 - kOriginBits)) >> (64 - kOriginBits);
}
}  // namespace

PlaybackClock::PlaybackClock(uint32_t ringFrames, double rate)
    : ring_(ringFrames ? ringFrames : 1), rate_(rate > 0 ? rate : 1.0) {}

// Unwrapped indices may run below zero (a seek back from the start).
uint32_t PlaybackClock::wrap(int64_t frame) const {
  const int64_t r = frame % ring_;
  return static_cast<uint32_t>(r < 0 ? r + ring_ : r);
}

double PlaybackClock::framesBetween(double from, double to) const {
  // The small bias keeps a time that lands on a frame boundary from
  // rounding down to the frame before.
  return std::floor((to - from) * rate_ + 1e-6);
}

// ---------------------------------------------------------------------------
// Callback side

bool PlaybackClock::take(uint32_t frames, double now, int64_t* at, bool* looping) {
  const uint64_t request = request_.load(std::memory_order_acquire);
  const uint16_t epoch = epochOf(request);
  if (epoch != takeEpoch_) {
    // A new play: the stream starts over at the play's frame 0, or, for a
    // play that runs from its start, at the frame the time has reached.
    takeEpoch_ = epoch;
    taken_ = 0;
    const double from = runFrom_.load(std::memory_order_relaxed);
    if (from >= 0.0 && now > from) taken_ = static_cast<int64_t>(framesBetween(from, now));
  }
  if (!(request & kPlaying) || finished_.load(std::memory_order_relaxed) == epoch) return false;
  if (at) *at = originOf(request) + taken_;
  if (looping) *looping = (request & kLooping) != 0;
  // Published as a sequence: odd while the fields change. Only the caller
  // re-reads when it meets a change; this side never waits.
  const uint32_t s = seq_.load(std::memory_order_relaxed);
  seq_.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  pubEpoch_.store(epoch, std::memory_order_relaxed);
  pubStart_.store(taken_, std::memory_order_relaxed);
  pubFrames_.store(frames, std::memory_order_relaxed);
  pubTime_.store(now, std::memory_order_relaxed);
  seq_.store(s + 2, std::memory_order_release);
  taken_ += frames;
  return true;
}

void PlaybackClock::finish() { finished_.store(takeEpoch_, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Caller side

void PlaybackClock::publishRequest() {
  uint64_t r = uint64_t(epoch_) << kEpochShift | (uint64_t(origin_) & kOriginMask);
  if (state_ == State::Playing) r |= kPlaying;
  if (looping_) r |= kLooping;
  request_.store(r, std::memory_order_release);
}

PlaybackClock::Take PlaybackClock::latestTake() const {
  Take t;
  for (;;) {
    const uint32_t s1 = seq_.load(std::memory_order_acquire);
    if (s1 & 1) {  // the callback is between two stores: a few instructions
      std::this_thread::yield();
      continue;
    }
    t.epoch = pubEpoch_.load(std::memory_order_relaxed);
    t.start = pubStart_.load(std::memory_order_relaxed);
    t.frames = pubFrames_.load(std::memory_order_relaxed);
    t.time = pubTime_.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (seq_.load(std::memory_order_relaxed) == s1) return t;
  }
}

// A one-shot play that the callback ended: stopped at the ring's start.
void PlaybackClock::noteFinish() {
  if (state_ != State::Playing || finished_.load(std::memory_order_acquire) != epoch_) return;
  state_ = State::Stopped;
  origin_ = 0;
  floor_ = 0;
  publishRequest();
}

int64_t PlaybackClock::streamFrames(double now) {
  const Take t = latestTake();
  const double runFrom = runFrom_.load(std::memory_order_relaxed);
  int64_t n = 0;
  if (t.epoch != epoch_ && runFrom >= 0.0 && now > runFrom) {
    // No take yet: a running play's position goes on with the time.
    n = static_cast<int64_t>(framesBetween(runFrom, now));
  } else if (t.epoch == epoch_) {
    // From the latest take's first frame on with the time, up to what it took.
    const double run = framesBetween(t.time, now);
    n = t.start + static_cast<int64_t>(std::clamp(run, 0.0, double(t.frames)));
  }
  floor_ = std::max(floor_, n);
  return floor_;
}

void PlaybackClock::play(bool looping, double now) {
  noteFinish();
  if (state_ == State::Playing) return;
  state_ = State::Playing;
  looping_ = looping;
  if (++epoch_ == 0) epoch_ = 1;  // 0 is the epoch of no play
  floor_ = 0;
  // Stored before the request that publishes the play, which the callback
  // loads first.
  runFrom_.store((looping && now >= 0.0) ? now : -1.0, std::memory_order_relaxed);
  publishRequest();
}

void PlaybackClock::stop(double now) {
  noteFinish();
  if (state_ != State::Playing) return;
  // What the device still holds is out of reach; a later play starts from
  // where it had got to.
  origin_ += streamFrames(now);
  state_ = State::Stopped;
  floor_ = 0;
  publishRequest();
}

bool PlaybackClock::playing() {
  noteFinish();
  return state_ == State::Playing;
}

uint32_t PlaybackClock::position(double now) { return wrap(frame(now)); }

int64_t PlaybackClock::frame(double now) {
  noteFinish();
  if (state_ != State::Playing) return origin_;
  return origin_ + streamFrames(now);
}

void PlaybackClock::seek(uint32_t frame, double now) {
  noteFinish();
  const uint32_t cur = position(now);
  // The move, taken the short way round the ring.
  int64_t delta = static_cast<int64_t>(frame % ring_) - cur;
  if (delta < 0) delta += ring_;
  if (delta > ring_ / 2) delta -= ring_;
  origin_ += delta;
  publishRequest();
}
