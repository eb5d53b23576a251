/*
 * Moves audio bytes through a circular buffer by unwrapped 64-bit indices, folded back to ring
 * offsets by modulo. In capture, put appends at the frontier as far as the mark allows, and
 * release advances the mark. In playback, reserve raises the reach, commit moves the frontier, and
 * get copies out the bytes those two indices allow, with silence for the rest. The playback writer
 * must reserve a range before writing into it and commit it afterwards, since get judges old bytes
 * by the reach.
 */
#include "SoundRing.h"

#include "SoundBackend.h"

#include <algorithm>
#include <cstring>

// Zero sizes become 1 because both values serve as divisors.
SoundRing::SoundRing(uint32_t bytes, uint32_t block, uint8_t silence)
    : size_(bytes ? bytes : 1),
      block_(block ? block : 1),
      silence_(silence),
      data_(new uint8_t[size_]) {
  std::memset(data_.get(), silence_, size_);
}

long SoundRing::lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                     uint32_t* n2) {
  return SoundBackend::lockRegions(data_.get(), size_, offset, bytes, p1, n1, p2, n2);
}

bool SoundRing::inside(const void* p1, uint32_t n1, const void* p2, uint32_t n2) const {
  return SoundBackend::regionsInside(data_.get(), size_, p1, n1, p2, n2);
}

// Takes the forward distance from near to the offset and makes it negative from half a ring on.
// With 100 bytes, near 250 and offset 40, the distance 90 becomes -10 and the result is 240.
int64_t SoundRing::unwrapNear(uint32_t offset, int64_t near) const {
  const int64_t s = size_;
  const int64_t nearOffset = ((near % s) + s) % s;
  int64_t d = ((int64_t(offset) - nearOffset) % s + s) % s;
  if (d >= s / 2) d -= s;
  return near + d;
}

void SoundRing::copyIn(int64_t at, const uint8_t* src, uint32_t bytes) {
  const int64_t s = size_;
  uint32_t pos = static_cast<uint32_t>(((at % s) + s) % s);
  while (bytes > 0) {
    const uint32_t chunk = std::min(bytes, size_ - pos);
    if (src) {
      std::memcpy(data_.get() + pos, src, chunk);
      src += chunk;
    } else {
      std::memset(data_.get() + pos, silence_, chunk);
    }
    bytes -= chunk;
    pos = 0;
  }
}

uint32_t SoundRing::put(const uint8_t* src, uint32_t bytes, bool wrap) {
  const int64_t f = frontier_.load(std::memory_order_relaxed);
  // The acquire pairs with the store in release: the reader has finished with a byte before it is
  // overwritten.
  const int64_t unread = f - mark_.load(std::memory_order_acquire);
  int64_t room = int64_t(size_) - block_ - unread;
  if (!wrap) {
    // One lap: up to the end of the ring, which no lap of the past reaches.
    const int64_t toEnd = int64_t(size_) - ((f % size_) + size_) % size_;
    room = std::min(toEnd, int64_t(size_) - unread);
  }
  room = std::max<int64_t>(0, room);
  uint32_t take = static_cast<uint32_t>(std::min<int64_t>(bytes, room));
  take -= take % block_;
  // Counts short calls, not lost bytes; a one-shot ring is left out, as filling up is its normal
  // end.
  if (take < bytes && wrap) overruns_.fetch_add(1, std::memory_order_relaxed);
  copyIn(f, src, take);
  frontier_.store(f + take, std::memory_order_release);
  return take;
}

void SoundRing::release(const void* p1, uint32_t n1, const void* p2, uint32_t n2) {
  const uint8_t* end = (p2 && n2) ? static_cast<const uint8_t*>(p2) + n2
                                  : static_cast<const uint8_t*>(p1) + (p1 ? n1 : 0);
  if (!end || n1 + (p2 ? n2 : 0) == 0) return;
  const uint32_t endOffset = static_cast<uint32_t>((end - data_.get()) % size_);
  const int64_t m = mark_.load(std::memory_order_relaxed);
  const int64_t s = size_;
  // With 100 bytes, mark 80 and end offset 20, the distance is 40 and the mark goes to 120, or to
  // 110 if the frontier is there.
  int64_t moved = ((int64_t(endOffset) - ((m % s) + s) % s) % s + s) % s;
  // Never past what the writer has published: a reader that let go of
  // bytes not yet written would let the writer lap it.
  const int64_t f = frontier_.load(std::memory_order_acquire);
  moved = std::min(moved, std::max<int64_t>(0, f - m));
  mark_.store(m + moved, std::memory_order_release);
}

void SoundRing::reserve(uint32_t offset, uint32_t bytes) {
  const int64_t f = frontier_.load(std::memory_order_relaxed);
  const int64_t end = unwrapNear(offset, f) + bytes;
  if (end > reach_.load(std::memory_order_relaxed)) reach_.store(end, std::memory_order_release);
}

void SoundRing::commit(const void* p1, uint32_t n1, const void* p2, uint32_t n2) {
  if (!p1) return;
  const uint32_t bytes = n1 + (p2 ? n2 : 0);
  if (bytes == 0) return;
  const int64_t f = frontier_.load(std::memory_order_relaxed);
  const uint32_t startOffset = static_cast<uint32_t>(static_cast<const uint8_t*>(p1) - data_.get());
  const int64_t start = unwrapNear(startOffset, f);
  // A writer that jumped forward leaves silence behind it, not the audio
  // of an earlier lap. Those bytes lie outside what the reader plays.
  if (start > f) copyIn(f, nullptr, static_cast<uint32_t>(start - f));
  // Relaxed is enough: the release store of the frontier below publishes this too, and get loads
  // the frontier first.
  if (start + bytes > reach_.load(std::memory_order_relaxed))
    reach_.store(start + bytes, std::memory_order_relaxed);
  frontier_.store(start + bytes, std::memory_order_release);
}

int64_t SoundRing::behindFrontier(uint32_t offset) const {
  const int64_t f = frontier();
  const int64_t s = size_;
  const int64_t back = ((f - int64_t(offset)) % s + s) % s;
  // With 100 bytes and frontier 250, offset 40 gives 240 and offset 50 gives 150. In the first lap
  // an unwritten offset gives a negative index: frontier 30, offset 40 gives -60.
  if (back == 0) return f >= s ? f - s : f;
  return f - back;
}

void SoundRing::get(int64_t at, uint8_t* dst, uint32_t bytes) const {
  if (bytes == 0 || !dst) return;
  const int64_t f = frontier_.load(std::memory_order_acquire);
  const int64_t reach = reach_.load(std::memory_order_acquire);
  const int64_t s = size_;
  // What may be played: written, and less than a lap behind the writer's
  // reach, where it is not writing again.
  const int64_t lo = std::max(at, reach - s);
  const int64_t hi = std::min<int64_t>(at + bytes, f);
  // With 100 bytes, at 200, 40 bytes wanted, frontier 300 and reach 320, lo is 220: 20 bytes of
  // silence, then 20 of audio.
  const int64_t before = std::clamp<int64_t>(lo - at, 0, bytes);
  const int64_t valid = std::max<int64_t>(0, hi - lo);
  std::memset(dst, silence_, static_cast<size_t>(before));
  uint32_t pos = static_cast<uint32_t>(((lo % s) + s) % s);
  uint32_t left = static_cast<uint32_t>(valid);
  uint8_t* out = dst + before;
  while (left > 0) {
    const uint32_t chunk = std::min(left, size_ - pos);
    std::memcpy(out, data_.get() + pos, chunk);
    out += chunk;
    left -= chunk;
    pos = 0;
  }
  std::memset(out, silence_, static_cast<size_t>(bytes - before - valid));
}
