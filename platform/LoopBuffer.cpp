/*
 * Keeps a ring of bytes and splits ranges that run over its end. The copies turn a running index
 * into a ring offset with wrap, then move chunks that stop at the end and resume at zero. lock
 * gives callers the same split as raw pointers, which inside can check and offsetOf can map back.
 */
#include "LoopBuffer.h"

#include <algorithm>
#include <cstring>

// A size of at least 1 keeps the remainder in wrap defined; data_ relies on size_ being
// initialized first.
LoopBuffer::LoopBuffer(uint32_t bytes, uint32_t block, uint8_t silence)
    : size_(bytes ? bytes : 1),
      block_(block ? block : 1),
      silence_(silence),
      data_(new uint8_t[size_]) {
  std::memset(data_.get(), silence_, size_);
}

uint32_t LoopBuffer::wrap(int64_t at) const {
  // The remainder keeps the sign of at: with size 100, -30 stays -30 and becomes 70.
  const int64_t r = at % int64_t(size_);
  return static_cast<uint32_t>(r < 0 ? r + size_ : r);
}

uint32_t LoopBuffer::offsetOf(const void* p) const {
  return static_cast<uint32_t>(static_cast<const uint8_t*>(p) - data_.get());
}

SoundResult LoopBuffer::lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                             uint32_t* n2) {
  if (!p1 || !n1 || offset >= size_ || bytes == 0 || bytes > size_) return SOUND_ERR_INVALIDPARAM;
  // With size 100, offset 80 and 50 bytes, the regions hold 20 and 30.
  const uint32_t first = std::min(bytes, size_ - offset);
  *p1 = data_.get() + offset;
  *n1 = first;
  const uint32_t second = bytes - first;
  if (p2) *p2 = second ? data_.get() : nullptr;
  if (n2) *n2 = p2 ? second : 0;
  return SOUND_OK;
}

bool LoopBuffer::inside(const void* p1, uint32_t n1, const void* p2, uint32_t n2) const {
  const uint8_t* base = data_.get();
  auto in = [&](const void* p, uint32_t n) {
    if (n == 0) return true;
    if (!p) return false;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (b < base || b >= base + size_) return false;
    return n <= static_cast<uint32_t>(base + size_ - b);
  };
  return in(p1, n1) && in(p2, n2);
}

void LoopBuffer::copyIn(int64_t at, const uint8_t* src, uint64_t bytes) {
  if (bytes > size_) {
    // For 250 bytes into a ring of 100, the first 150 are skipped and the index moves on equally,
    // so the rest lands where a full copy would have left it.
    if (src) src += bytes - size_;
    at += int64_t(bytes - size_);
    bytes = size_;
  }
  uint32_t pos = wrap(at);
  uint32_t left = static_cast<uint32_t>(bytes);
  while (left > 0) {
    const uint32_t chunk = std::min(left, size_ - pos);
    if (src) {
      std::memcpy(data_.get() + pos, src, chunk);
      src += chunk;
    } else {
      std::memset(data_.get() + pos, silence_, chunk);
    }
    left -= chunk;
    pos = 0;
  }
}

void LoopBuffer::copyOut(int64_t at, uint8_t* dst, uint32_t bytes) const {
  uint32_t pos = wrap(at);
  while (bytes > 0) {
    const uint32_t chunk = std::min(bytes, size_ - pos);
    std::memcpy(dst, data_.get() + pos, chunk);
    dst += chunk;
    bytes -= chunk;
    pos = 0;
  }
}
