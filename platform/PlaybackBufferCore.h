#pragma once
// PlaybackBufferCore: a playback buffer as the sound layer's callers see it
// (Lock and Unlock of byte ranges, play, stop, a play position that can be
// moved), over a PlaybackStore and a PlaybackClock that a device drains. A
// backend adds only the device and its clock: PortAudio a stream whose
// callback renders at the steady clock's time, the in-memory backend a test
// that renders at a time of its own.
//
// Writes land within half a buffer of the play position (PlaybackStore), so
// the owner's lead is always measured from where the device takes frames.
//
// Threads: one device thread renders; one owner thread does the rest.

#include <cstdint>

#include "PlaybackClock.h"
#include "PlaybackStore.h"
#include "SoundBackend.h"

class PlaybackBufferCore {
 public:
  explicit PlaybackBufferCore(const SoundBufferDesc& desc);

  // Owner. Times are seconds on the device's clock.
  SoundResult lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2, double now);
  SoundResult unlock(void* p1, uint32_t n1, void* p2, uint32_t n2, double now);
  bool playing() { return clock_.playing(); }
  // A looping play that starts seats the position 2L behind what was
  // written (L: the owner's latency window), the middle of the owner's
  // window, and runs from `now` while the device starts.
  void play(bool looping, double now);
  void stop(double now) { clock_.stop(now); }
  uint32_t position(double now) { return clock_.position(now) * block_; }
  // A device plays whole frames: the position snaps to the frame it falls
  // in. A position past the end is an invalid parameter.
  SoundResult setPosition(uint32_t play, double now);

  // Device: the next `frames` frames into `dst`; silence while not playing
  // (then false) and where nothing was written.
  bool render(uint8_t* dst, uint32_t frames, double now);

  const LoopBuffer& buffer() const { return ring_.buffer(); }
  uint32_t block() const { return block_; }

 private:
  int64_t reader(double now) { return clock_.frame(now) * block_; }

  const uint32_t block_;
  const uint32_t latency_;  // the owner's latency window, bytes (0: none given)
  PlaybackStore ring_;
  PlaybackClock clock_;
};
