#include "PlaybackStore.h"

#include <algorithm>
#include <cstring>

PlaybackStore::PlaybackStore(uint32_t bytes, uint32_t block, uint8_t silence)
    : buf_(bytes, block, silence) {}

int64_t PlaybackStore::place(uint32_t offset, int64_t reader) const {
  const int64_t size = buf_.size();
  int64_t ahead = buf_.wrap(int64_t(offset) - reader);
  if (ahead >= size - size / 2) ahead -= size;
  return reader + ahead;
}

void PlaybackStore::reserve(uint32_t offset, uint32_t bytes, int64_t reader) {
  lockStart_ = place(offset, reader);
  lockOffset_ = offset;
  lockBytes_ = bytes;
  // Published before the bytes change: a reader that copied any of them
  // sees the new values when it checks again. Bytes of this lap under the
  // lock count as unwritten until the commit; `locked` never moves back.
  const int64_t w = written_.load(std::memory_order_relaxed);
  if (lockStart_ < w) written_.store(lockStart_, std::memory_order_relaxed);
  if (lockStart_ + bytes > locked_.load(std::memory_order_relaxed))
    locked_.store(lockStart_ + bytes, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
}

void PlaybackStore::commit(const void* p1, uint32_t n1, const void* p2, uint32_t n2,
                           int64_t reader) {
  const uint32_t bytes = n1 + (p2 ? n2 : 0);
  if (!p1 || bytes == 0) return;
  const uint32_t offset = buf_.offsetOf(p1);
  // The regions of the latest Lock land where it did; others by the reader.
  const int64_t start =
      (offset == lockOffset_ && bytes <= lockBytes_) ? lockStart_ : place(offset, reader);
  const int64_t w = written_.load(std::memory_order_relaxed);
  if (start > w) {
    const int64_t from = std::max(w, start - int64_t(buf_.size()));
    buf_.copyIn(from, nullptr, static_cast<uint64_t>(start - from));
  }
  if (start + bytes > locked_.load(std::memory_order_relaxed))
    locked_.store(start + bytes, std::memory_order_relaxed);
  written_.store(start + bytes, std::memory_order_release);
}

void PlaybackStore::read(int64_t at, uint8_t* dst, uint32_t bytes) const {
  if (bytes == 0 || !dst) return;
  const int64_t size = buf_.size();
  const int64_t w = written_.load(std::memory_order_acquire);
  const int64_t lo = std::max(at, locked_.load(std::memory_order_acquire) - size);
  const int64_t hi = std::min<int64_t>(at + bytes, w);
  const int64_t before = std::clamp<int64_t>(lo - at, 0, bytes);
  const int64_t valid = std::max<int64_t>(0, hi - lo);
  std::memset(dst, buf_.silence(), static_cast<size_t>(before));
  buf_.copyOut(lo, dst + before, static_cast<uint32_t>(valid));
  std::memset(dst + before + valid, buf_.silence(), static_cast<size_t>(bytes - before - valid));
  // A Lock made during the copy may have reached the bytes just copied:
  // a lap on (`locked`), or in this lap (`written` moved back).
  std::atomic_thread_fence(std::memory_order_acquire);
  if (valid <= 0) return;
  const int64_t now = locked_.load(std::memory_order_relaxed) - size;
  if (now > lo)
    std::memset(dst + before, buf_.silence(),
                static_cast<size_t>(std::min<int64_t>(now - lo, valid)));
  const int64_t still = written_.load(std::memory_order_relaxed);
  if (still < lo + valid) {
    const int64_t from = std::max(still, lo);
    std::memset(dst + before + (from - lo), buf_.silence(), static_cast<size_t>(lo + valid - from));
  }
}
