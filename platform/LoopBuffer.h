#pragma once
// LoopBuffer: the bytes of a looping sound buffer and the arithmetic of its
// ranges, shared by the capture queue and the playback store.
//
// Positions come in two kinds: a ring offset (0 to size - 1), which is what
// the sound layer's callers see, and an unwrapped index that counts bytes on
// from the buffer's start without ever wrapping; `wrap` turns the second
// into the first. Lock hands a range out as (up to) two regions, the first up
// to the end of the buffer and the second from its start.

#include <cstdint>
#include <memory>

#include "SoundBackend.h"

class LoopBuffer {
 public:
  // `block`: bytes per frame; `silence`: the byte value of silence.
  LoopBuffer(uint32_t bytes, uint32_t block, uint8_t silence);

  uint32_t size() const { return size_; }
  uint32_t block() const { return block_; }
  uint8_t silence() const { return silence_; }
  const uint8_t* data() const { return data_.get(); }

  // The ring offset of an unwrapped index (which may lie below zero).
  uint32_t wrap(int64_t at) const;
  // The ring offset a region given back to Unlock starts at.
  uint32_t offsetOf(const void* p) const;

  // `bytes` from ring offset `offset` as the regions Lock gives. Offsets
  // past the end, zero or more than size bytes are invalid parameters; `p2`
  // and `n2` may be null when the caller wants only the first region.
  SoundResult lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2);
  // Whether both regions given back to Unlock lie inside the buffer.
  bool inside(const void* p1, uint32_t n1, const void* p2, uint32_t n2) const;

  // Copies in at unwrapped index `at` (`src` null: silence), and out. A
  // copy in of more than the buffer leaves only its last lap.
  void copyIn(int64_t at, const uint8_t* src, uint64_t bytes);
  void copyOut(int64_t at, uint8_t* dst, uint32_t bytes) const;

 private:
  const uint32_t size_;
  const uint32_t block_;
  const uint8_t silence_;
  std::unique_ptr<uint8_t[]> data_;
};
