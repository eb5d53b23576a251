/*
 * Joins a byte store to a frame clock, converting between the units with block_. A lock announces
 * its range and an unlock publishes it, both placed around the clock's current frame. Rendering
 * takes the next frame index from the clock and copies from there.
 */
#include "PlaybackBufferCore.h"

#include <cstring>

// block_ is declared before ring_ and clock_, which are built from it; at least 1, it can divide.
PlaybackBufferCore::PlaybackBufferCore(const SoundBufferDesc& d)
    : block_(d.format.blockAlign ? d.format.blockAlign : 1),
      latency_(d.latencyBytes),
      ring_(d.bufferBytes, block_, d.format.bitsPerSample == 8 ? 0x80 : 0),
      clock_(d.bufferBytes / block_, d.format.samplesPerSec) {}

SoundResult PlaybackBufferCore::lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1,
                                     void** p2, uint32_t* n2, double now) {
  const SoundResult r = ring_.buffer().lock(offset, bytes, p1, n1, p2, n2);
  // Announced only if granted, and before the caller has the pointers to write through.
  if (r == SOUND_OK) ring_.reserve(offset, bytes, reader(now));
  return r;
}

SoundResult PlaybackBufferCore::unlock(void* p1, uint32_t n1, void* p2, uint32_t n2, double now) {
  if (!ring_.buffer().inside(p1, n1, p2, n2)) return SOUND_ERR_INVALIDPARAM;
  ring_.commit(p1, n1, p2, n2, reader(now));
  return SOUND_OK;
}

void PlaybackBufferCore::play(bool looping, double now) {
  const bool starting = looping && !clock_.playing();
  clock_.play(looping, now);
  if (starting && latency_ > 0) {
    // Cut to whole frames: latency 1001 with block 4 gives 2002, then 2000.
    const int64_t lead = int64_t(latency_) * 2 / block_ * block_;
    clock_.seek(ring_.buffer().wrap(ring_.written() - lead) / block_, now);
  }
}

SoundResult PlaybackBufferCore::setPosition(uint32_t play, double now) {
  if (play >= ring_.buffer().size()) return SOUND_ERR_INVALIDPARAM;
  clock_.seek(play / block_, now);
  return SOUND_OK;
}

bool PlaybackBufferCore::render(uint8_t* dst, uint32_t frames, double now) {
  const uint64_t bytes = uint64_t(frames) * block_;
  int64_t at = 0;
  bool looping = true;
  if (!clock_.take(frames, now, &at, &looping)) {
    std::memset(dst, ring_.buffer().silence(), bytes);
    return false;
  }
  const int64_t from = at * block_;
  const uint64_t toEnd = ring_.buffer().size() - ring_.buffer().wrap(from);
  // A one-shot play ends at the end of the buffer.
  if (!looping && bytes >= toEnd) {
    // In a 1000-byte ring at offset 900, a request for 400 copies 100 and silences 300.
    ring_.read(from, dst, static_cast<uint32_t>(toEnd));
    std::memset(dst + toEnd, ring_.buffer().silence(), bytes - toEnd);
    clock_.finish();
    return true;
  }
  ring_.read(from, dst, static_cast<uint32_t>(bytes));
  return true;
}
