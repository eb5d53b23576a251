#pragma once
// CaptureQueue: the queue of a capture buffer, between the stream callback,
// which appends what the device delivers, and one reader on another thread,
// which reads through Lock and gives the bytes back with Unlock. No lock.
//
// Two unwrapped byte indices, each stored by its own side with release and
// loaded by the other with acquire: `written` (the end of what the callback
// has published) and `consumed` (the end of what the reader has given
// back). The callback never writes over bytes not yet given back: when the
// reader falls a whole buffer behind, the newest frames are dropped and
// counted, so the reader sees a stretch missing from the capture, never
// bytes changing under it. A looping ring keeps one frame free, so that a
// full ring never looks empty to a reader that compares offsets.
//
// Pauses (the rule is SoundCaptureBuffer's): the callback weighs each
// delivery against the time since the previous one. Capture that comes
// faster than real time by more than `pause.backlog` bytes is a backlog the
// device held, and so is everything delivered until `pause.hold` seconds of
// capture, and as much time, have come without coming faster than real time
// by more than `pause.slack` (at most kHoldLimit seconds from the hold's
// start). The end
// of the latest such delivery is `stale`, published before `written`. A reader that polls after
// being away longer than the backlog lasts was in a pause too: everything written until a hold from
// its return has passed is stale, which it marks itself, poll by poll.

#include <atomic>
#include <cstdint>

#include "LoopBuffer.h"

class CaptureQueue {
 public:
  // The pause rule's values; all zero: no pause is ever found.
  struct PauseRule {
    double bytesPerSecond = 0.0;  // real time
    double backlog = 0.0;         // bytes ahead of real time that make a pause
    double slack = 0.0;           // bytes ahead of real time allowed during a hold
    double hold = 0.0;            // seconds
  };

  CaptureQueue(uint32_t bytes, uint32_t block);  // finds no pause
  CaptureQueue(uint32_t bytes, uint32_t block, const PauseRule& pause);

  LoopBuffer& buffer() { return buf_; }
  const LoopBuffer& buffer() const { return buf_; }

  // Callback. Appends whole frames as far as the room allows (`src` null:
  // silence) and gives the bytes taken; `now` is the device's time in
  // seconds. A one-shot ring fills up to its end and takes nothing more.
  uint32_t push(const uint8_t* src, uint32_t bytes, bool looping, double now);
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

  // Reader. The regions given back to Unlock are read: the callback may
  // write there again. Never past what was written.
  void consume(const void* p1, uint32_t n1, const void* p2, uint32_t n2);
  // The reader polls at `now`, on the device's clock: where the capture
  // since the latest pause starts, unwrapped; never before what the reader
  // gave back, never past what was written.
  int64_t freshFrom(double now);

  int64_t written() const { return written_.load(std::memory_order_acquire); }
  uint32_t writtenOffset() const { return buf_.wrap(written()); }

 private:
  // Callback's own: whether the delivery of `bytes` at `now` is stale.
  bool inPause(uint32_t bytes, double now);
  bool holdServed(double now) const;
  void startHold(double now);

  LoopBuffer buf_;
  const PauseRule pause_;
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> consumed_{0};
  std::atomic<int64_t> stale_{0};  // callback's mark
  // Reader's own: its mark, its latest poll and its hold.
  int64_t readerStale_ = 0;
  double lastPoll_ = -1.0;
  double readerHoldUntil_ = -1.0;
  std::atomic<double> holdRequest_{-1.0};  // the reader's hold, for the callback
  std::atomic<uint64_t> overruns_{0};
  // Callback's own pace: the bytes delivered ahead of real time since the
  // capture last came at or below it; whether a hold lasts, since when, and
  // the bytes come at their own pace within it; the reader's latest hold.
  double lastDelivery_ = -1.0;
  double ahead_ = 0.0;
  bool holding_ = false;
  double holdStart_ = 0.0;
  double heldSince_ = 0.0;  // the hold's start or its latest backlog
  double heldBytes_ = 0.0;
  double seenRequest_ = -1.0;
};
