#include "CaptureQueue.h"

#include <algorithm>

CaptureQueue::CaptureQueue(uint32_t bytes, uint32_t block) : buf_(bytes, block, 0) {}

uint32_t CaptureQueue::push(const uint8_t* src, uint32_t bytes, bool looping) {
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
  buf_.copyIn(w, src, take);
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
