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

#include <atomic>
#include <cstdint>

#include "LoopBuffer.h"

class CaptureQueue {
 public:
  CaptureQueue(uint32_t bytes, uint32_t block);

  LoopBuffer& buffer() { return buf_; }
  const LoopBuffer& buffer() const { return buf_; }

  // Callback. Appends whole frames as far as the room allows (`src` null:
  // silence) and gives the bytes taken. A one-shot ring (`looping` false)
  // fills up to its end and takes nothing more.
  uint32_t push(const uint8_t* src, uint32_t bytes, bool looping);
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }

  // Reader. The regions given back to Unlock are read: the callback may
  // write there again. Never past what was written.
  void consume(const void* p1, uint32_t n1, const void* p2, uint32_t n2);

  int64_t written() const { return written_.load(std::memory_order_acquire); }
  uint32_t writtenOffset() const { return buf_.wrap(written()); }

 private:
  LoopBuffer buf_;
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> consumed_{0};
  std::atomic<uint64_t> overruns_{0};
};
