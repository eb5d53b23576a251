#pragma once
// PlaybackStore: the store of a playback buffer. One writer (the owner,
// through Lock and Unlock) writes at ring offsets; the stream callback reads
// at unwrapped byte indices that the play position counts on from the
// buffer's start. No lock.
//
// Where a write lands: the owner names only a ring offset, and the ring puts
// it in the lap that lies within half a buffer of the reader (the play
// position the owner's call gives): ahead of the reader by less than half
// the buffer, or behind it by no more. The writer's lead is thus always
// taken from the reader, whatever the writer's own past: after a pause of
// any length a write lands next to the reader, never laps away from it.
//
// What the reader plays: bytes the writer has written in that same lap,
// silence anywhere else. Written means below `written` (the end of the
// latest write) and not a lap or more behind the end of the latest Lock
// (`locked`), where the writer may be writing now. A write that starts past
// `written` first silences the gap it leaves, so a writer that jumps ahead
// leaves silence behind, never the audio of an earlier lap.
//
// Both indices are stored by the writer with release and loaded by the
// reader with acquire; the reader checks `locked` again after its copy and
// silences what a Lock made in the meantime may have overwritten.

#include <atomic>
#include <cstdint>

#include "LoopBuffer.h"

class PlaybackStore {
 public:
  PlaybackStore(uint32_t bytes, uint32_t block, uint8_t silence);

  LoopBuffer& buffer() { return buf_; }
  const LoopBuffer& buffer() const { return buf_; }

  // The unwrapped index of ring offset `offset` within half a buffer of
  // unwrapped index `reader`: from reader - size/2 up to reader + size/2.
  int64_t place(uint32_t offset, int64_t reader) const;

  // Writer: announces a locked range before writing into it, and publishes
  // the regions it has unlocked. `reader` is the play position, unwrapped.
  void reserve(uint32_t offset, uint32_t bytes, int64_t reader);
  void commit(const void* p1, uint32_t n1, const void* p2, uint32_t n2, int64_t reader);

  // Reader: `bytes` from unwrapped index `at` into `dst`, silence where
  // nothing of this lap was written.
  void read(int64_t at, uint8_t* dst, uint32_t bytes) const;

  int64_t written() const { return written_.load(std::memory_order_acquire); }

 private:
  LoopBuffer buf_;
  std::atomic<int64_t> written_{0};
  std::atomic<int64_t> locked_{0};
  // Writer's own: where its latest Lock landed.
  int64_t lockStart_ = 0;
  uint32_t lockOffset_ = 0;
  uint32_t lockBytes_ = 0;
};
