#include "PlaybackClock.h"

#include <cmath>
#include <thread>

PlaybackClock::PlaybackClock(uint32_t ringFrames, double rate, double lostAfter)
    : ring_(ringFrames ? ringFrames : 1), rate_(rate > 0 ? rate : 1.0), lostAfter_(lostAfter) {}

// Unwrapped indices may run below zero (a seek back from the start).
uint32_t PlaybackClock::wrap(int64_t frame) const {
  const int64_t r = frame % ring_;
  return static_cast<uint32_t>(r < 0 ? r + ring_ : r);
}

void PlaybackClock::lock() const {
  while (busy_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

void PlaybackClock::unlock() const { busy_.clear(std::memory_order_release); }

// Frames played from the anchor until `t`; a hair of slack keeps a frame
// that is due exactly at `t` from being lost to rounding.
int64_t PlaybackClock::framesSince(double t) const {
  return static_cast<int64_t>(std::floor((t - anchorTime_) * rate_ + 1e-6));
}

int64_t PlaybackClock::estimate(double now) const {
  if (!playing_ || !anchored_) return played_;
  const int64_t e = anchorFrame_ + framesSince(now);
  return e > played_ ? e : played_;
}

bool PlaybackClock::take(uint32_t frames, double now, double delay, uint32_t* offset) {
  lock();
  if (delay < 0) delay = 0;
  const bool playing = playing_;
  if (playing) {
    const double heard = now + delay;
    if (anchored_ && started_) {
      // The frame the time says is heard then; more than the jitter past
      // the read position means the device played silence for that long.
      const int64_t due = anchorFrame_ + framesSince(heard);
      if (static_cast<double>(due - read_) > lostAfter_ * rate_) read_ = due;
    } else if (anchored_) {
      // The first take after a looping play: the device reads on from the
      // frame the position has run to by now, however long it took to
      // start, and plays it after the silence it has queued; the position
      // stands there until then.
      const int64_t reached = anchorFrame_ + framesSince(now);
      if (reached > read_) read_ = reached;
      if (read_ > played_) played_ = read_;
    }
    // (The first take after a one-shot play starts where the position
    // stands: nothing of the sound is lost, however long it took.)
    anchored_ = true;
    started_ = true;
    anchorFrame_ = read_;
    anchorTime_ = heard;
    read_ += frames;
  }
  const int64_t start = playing ? anchorFrame_ : read_;
  unlock();
  if (offset) *offset = wrap(start);
  return playing;
}

uint32_t PlaybackClock::readPosition() const {
  lock();
  const int64_t r = read_;
  unlock();
  return wrap(r);
}

void PlaybackClock::play(double now, bool looping) {
  lock();
  if (!playing_) {
    playing_ = true;
    started_ = false;
    read_ = played_;
    anchorFrame_ = read_;
    anchorTime_ = now;
    // A looping play's position runs from now; a one-shot's stands until
    // the device takes its first frames.
    anchored_ = looping;
  }
  unlock();
}

void PlaybackClock::stop(double now) {
  lock();
  // What the device still holds is out of reach; a later play starts from
  // the frame that was being heard.
  played_ = estimate(now);
  read_ = played_;
  playing_ = false;
  unlock();
}

void PlaybackClock::finish() {
  lock();
  // The take that ran into the end of the ring has carried the read
  // position past it: back to that boundary.
  played_ = read_ = read_ - wrap(read_);
  playing_ = false;
  unlock();
}

bool PlaybackClock::playing() const {
  lock();
  const bool p = playing_;
  unlock();
  return p;
}

uint32_t PlaybackClock::position(double now) {
  lock();
  played_ = estimate(now);
  const int64_t p = played_;
  unlock();
  return wrap(p);
}

void PlaybackClock::seek(uint32_t frame, double now) {
  lock();
  const int64_t cur = estimate(now);
  // The move, taken the short way round the ring.
  int64_t delta = static_cast<int64_t>(frame % ring_) - wrap(cur);
  if (delta < 0) delta += ring_;
  if (delta > ring_ / 2) delta -= ring_;
  played_ = cur + delta;
  read_ = playing_ ? read_ + delta : played_;
  anchorFrame_ += delta;
  unlock();
}
