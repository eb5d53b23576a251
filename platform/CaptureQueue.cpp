#include "CaptureQueue.h"

#include <algorithm>

namespace {
// Real time is counted a little fast, so that a device clock a little
// faster than the caller's never adds up to a backlog over the hours.
constexpr double kClockMargin = 1.01;
// The longest a hold lasts, in seconds: a device whose every delivery comes
// in pieces larger than the hold's slack is heard again after that.
constexpr double kHoldLimit = 2.0;
}  // namespace

CaptureQueue::CaptureQueue(uint32_t bytes, uint32_t block) : CaptureQueue(bytes, block, {}) {}

CaptureQueue::CaptureQueue(uint32_t bytes, uint32_t block, const PauseRule& pause)
    : buf_(bytes, block, 0), pause_(pause) {}

bool CaptureQueue::inPause(uint32_t bytes, double now) {
  if (pause_.bytesPerSecond <= 0.0) return false;
  const double since = lastDelivery_ < 0.0 ? 0.0 : std::max(0.0, now - lastDelivery_);
  lastDelivery_ = now;
  ahead_ = std::max(0.0, ahead_ - since * pause_.bytesPerSecond * kClockMargin) + bytes;
  // A hold the reader asked for since the last delivery starts here too (a
  // delivery that came before it is in the reader's own mark), with the
  // capture this delivery brings.
  const double request = holdRequest_.load(std::memory_order_relaxed);
  if (request > seenRequest_) {
    seenRequest_ = request;
    startHold(now - bytes / pause_.bytesPerSecond);
  }
  if (ahead_ > (holding_ ? pause_.slack : pause_.backlog)) {
    if (!holding_) startHold(now);
    heldSince_ = now;
    heldBytes_ = 0.0;
    ahead_ = 0.0;
    return true;
  }
  if (!holding_) return false;
  heldBytes_ += bytes;
  if (holdServed(now) || now - holdStart_ > kHoldLimit) holding_ = false;
  return true;
}

// A hold ends when the capture has come at its own pace for the hold's
// length, in bytes and in time since the latest backlog. Bytes alone would
// end it inside a backlog handed over a little faster than real time, whose
// excess had not yet reached the slack; time alone, in a gap between the
// pieces of one.
bool CaptureQueue::holdServed(double now) const {
  return heldBytes_ >= pause_.hold * pause_.bytesPerSecond && now - heldSince_ >= pause_.hold;
}

void CaptureQueue::startHold(double now) {
  holding_ = true;
  holdStart_ = now;
  heldSince_ = now;
  heldBytes_ = 0.0;
}

uint32_t CaptureQueue::push(const uint8_t* src, uint32_t bytes, bool looping, double now) {
  const int64_t size = buf_.size();
  const int64_t w = written_.load(std::memory_order_relaxed);
  const int64_t unread = w - consumed_.load(std::memory_order_acquire);
  int64_t room = size - buf_.block() - unread;
  // One lap: up to the end of the buffer, which no lap of the past reaches.
  if (!looping) room = std::min(size - buf_.wrap(w), size - unread);
  room = std::max<int64_t>(0, room);
  uint32_t take = static_cast<uint32_t>(std::min<int64_t>(bytes, room));
  take -= take % buf_.block();
  if (take < bytes && looping) overruns_.fetch_add(1, std::memory_order_relaxed);
  const bool stale = looping && inPause(bytes, now);
  buf_.copyIn(w, src, take);
  if (stale) stale_.store(w + take, std::memory_order_relaxed);
  written_.store(w + take, std::memory_order_release);
  return take;
}

void CaptureQueue::consume(const void* p1, uint32_t n1, const void* p2, uint32_t n2) {
  const uint32_t total = n1 + (p2 ? n2 : 0);
  if (!p1 || total == 0) return;
  const uint8_t* last =
      (p2 && n2) ? static_cast<const uint8_t*>(p2) + n2 : static_cast<const uint8_t*>(p1) + n1;
  const int64_t c = consumed_.load(std::memory_order_relaxed);
  // From the consumed mark to the end of the regions, the short way on.
  int64_t moved = int64_t(buf_.wrap(int64_t(buf_.offsetOf(last)) - int64_t(buf_.wrap(c))));
  if (moved == 0 && total >= buf_.size()) moved = buf_.size();
  // Never past what the callback has published: a reader that gave back
  // bytes not yet written would let the callback lap it.
  const int64_t w = written_.load(std::memory_order_acquire);
  moved = std::min(moved, std::max<int64_t>(0, w - c));
  consumed_.store(c + moved, std::memory_order_release);
}

int64_t CaptureQueue::freshFrom(double now) {
  // `written` first: a delivery seen there has its stale mark published.
  const int64_t w = written_.load(std::memory_order_acquire);
  if (pause_.bytesPerSecond > 0.0) {
    if (lastPoll_ >= 0.0 && now - lastPoll_ > pause_.backlog / pause_.bytesPerSecond) {
      readerHoldUntil_ = now + pause_.hold;
      holdRequest_.store(readerHoldUntil_, std::memory_order_relaxed);
    }
    lastPoll_ = std::max(lastPoll_, now);
    if (now < readerHoldUntil_) readerStale_ = w;
  }
  const int64_t s = std::max(stale_.load(std::memory_order_relaxed), readerStale_);
  return std::clamp(s, consumed_.load(std::memory_order_relaxed), w);
}
