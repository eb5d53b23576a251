#pragma once
// CaptureBufferCore: a capture buffer as the sound layer's callers see it
// (start, stop, a position, Lock and Unlock of byte ranges), over a
// CaptureQueue that a device fills. A backend adds only the device: PortAudio
// a stream whose callback delivers, the in-memory backend a test that does.
//
// A pause (SoundCaptureBuffer) is found from the owner's latency window L
// (SoundBufferDesc::latencyBytes): capture more than 4L (at least 200 ms)
// ahead of real time, the most the owner's window can take at once, or an
// owner away that long. The hold that follows lasts until 2L (at least
// 100 ms) of capture, and as much time, have come at its own pace since the
// latest piece that did not: a piece that comes faster
// than real time by more than L (at least 20 ms), deeper than the device's
// own capture queue of L/2, holds on. Without a window given, no pause is
// found.
//
// Threads: one device thread delivers; one owner thread does the rest.
// Times are seconds on the device's clock.

#include <atomic>
#include <cstdint>

#include "CaptureQueue.h"
#include "SoundBackend.h"

class CaptureBufferCore {
 public:
  explicit CaptureBufferCore(const SoundBufferDesc& desc);

  // Owner.
  void start(bool looping);
  void stop();
  bool started() const { return run_.load(std::memory_order_acquire) != Run::Stopped; }
  bool looping() const { return run_.load(std::memory_order_acquire) == Run::Looping; }
  // Where the device writes next; everything before it may be read.
  uint32_t position() const { return ring_.writtenOffset(); }
  // Where the capture since the latest pause starts.
  uint32_t freshPosition(double now) { return ring_.buffer().wrap(ring_.freshFrom(now)); }
  SoundResult lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2);
  SoundResult unlock(void* p1, uint32_t n1, void* p2, uint32_t n2);

  // Device: `frames` frames of the buffer's format (`src` null: silence);
  // gives the frames taken. Nothing while stopped; a one-shot capture stops
  // at the end of its buffer.
  uint32_t deliver(const uint8_t* src, uint32_t frames, double now);

 private:
  enum class Run { Stopped, Looping, OneShot };
  const uint32_t block_;
  CaptureQueue ring_;
  std::atomic<Run> run_{Run::Stopped};
};
