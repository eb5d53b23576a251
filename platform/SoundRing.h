#pragma once
// SoundRing: the looping byte buffer of a capture or playback buffer, shared
// between one writer and one reader on different threads without a lock.
//
// The writer's frontier is the unwrapped byte index just past what it has
// published; the reader's mark is the unwrapped index up to which it has
// let go. Both only grow, each is stored by its own side with release and
// loaded by the other with acquire, so every byte a side touches was handed
// over by the other side first.
//
// Capture: the stream callback writes (`put`) and the DSP thread reads
// through Lock/Unlock (`release` of what it unlocked). A callback that
// would write over bytes not yet read drops its new frames instead and
// counts an overrun: the reader then sees a stretch missing from the
// capture, never bytes changing under it.
//
// Playback: the DSP thread writes through Lock/Unlock (`reserve` of what it
// locked, `commit` of what it unlocked) and the stream callback reads
// (`get`) at unwrapped indices that the play position counts on from the
// ring's start as the writer's do. The callback plays silence for any byte
// at or past the frontier, or a lap or more behind what the writer has
// locked (it may be writing there): never audio of an earlier lap. A commit
// that starts past the frontier first silences the gap it leaves, so a
// writer that jumps forward leaves silence behind it. The writer's regions
// are unwrapped next to its frontier: it writes on from there, or jumps by
// less than half the ring.

#include <atomic>
#include <cstdint>
#include <memory>

class SoundRing {
 public:
  // `block`: bytes per frame; `silence`: the byte value of silence.
  SoundRing(uint32_t bytes, uint32_t block, uint8_t silence);

  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  uint32_t size() const { return size_; }
  uint8_t silence() const { return silence_; }

  // Splits a range into the regions Lock gives; checks regions given back.
  long lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
            uint32_t* n2);
  bool inside(const void* p1, uint32_t n1, const void* p2, uint32_t n2) const;

  // Capture writer. Appends whole frames at the frontier as far as the
  // unread bytes allow (`src` null: silence); gives the bytes taken. A
  // looping ring keeps one frame free, so that a full ring never looks
  // empty to a reader that compares positions; a one-shot ring (`wrap`
  // false) fills up to its end and takes nothing more.
  uint32_t put(const uint8_t* src, uint32_t bytes, bool wrap);
  uint64_t overruns() const { return overruns_.load(std::memory_order_relaxed); }
  // Capture reader: the regions it has unlocked are read.
  void release(const void* p1, uint32_t n1, const void* p2, uint32_t n2);

  // Playback writer: announces a locked range before writing into it, and
  // publishes the regions it has unlocked.
  void reserve(uint32_t offset, uint32_t bytes);
  void commit(const void* p1, uint32_t n1, const void* p2, uint32_t n2);
  // Playback reader: `bytes` from unwrapped byte `at` into `dst`, silence
  // where the writer has not written.
  void get(int64_t at, uint8_t* dst, uint32_t bytes) const;
  // The unwrapped byte of ring offset `offset` in the lap the writer has
  // written last (the whole ring written, offset at the frontier: a lap
  // behind it; nothing written: the frontier).
  int64_t behindFrontier(uint32_t offset) const;

  // Unwrapped frontier and its ring offset.
  int64_t frontier() const { return frontier_.load(std::memory_order_acquire); }
  uint32_t frontierOffset() const {
    const int64_t s = size_;
    return static_cast<uint32_t>((frontier() % s + s) % s);
  }

 private:
  // The unwrapped index of ring offset `offset` nearest to `near`.
  int64_t unwrapNear(uint32_t offset, int64_t near) const;
  void copyIn(int64_t at, const uint8_t* src, uint32_t bytes);

  const uint32_t size_;
  const uint32_t block_;
  const uint8_t silence_;
  std::unique_ptr<uint8_t[]> data_;
  std::atomic<int64_t> frontier_{0};
  std::atomic<int64_t> mark_{0};
  std::atomic<int64_t> reach_{0};  // playback: end of the writer's latest lock
  std::atomic<uint64_t> overruns_{0};
};
