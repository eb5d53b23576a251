/*
 * Device frames enter the queue through deliver while the run state allows it, and the owner's
 * unlock gives bytes back, making room for more. The pause limits are fixed at construction from
 * the buffer description.
 */
#include "CaptureBufferCore.h"

#include <algorithm>

namespace {
CaptureQueue::PauseRule pauseRule(const SoundBufferDesc& d, uint32_t block) {
  CaptureQueue::PauseRule p;
  const double window = d.latencyBytes;
  const double rate = double(d.format.samplesPerSec) * block;
  if (window <= 0.0 || rate <= 0.0) return p;
  p.bytesPerSecond = rate;
  // At 192000 bytes/s a 20 ms window is 3840 bytes, so the floors decide: backlog 38400, hold 0.1
  // s.
  p.backlog = std::max(4.0 * window, 0.2 * rate);
  p.slack = std::max(window, 0.02 * rate);
  p.hold = std::max(2.0 * window, 0.1 * rate) / rate;
  return p;
}
}  // namespace

CaptureBufferCore::CaptureBufferCore(const SoundBufferDesc& desc)
    : block_(desc.format.blockAlign ? desc.format.blockAlign : 1),
      ring_(desc.bufferBytes, block_, pauseRule(desc, block_)) {}

void CaptureBufferCore::start(bool looping) {
  run_.store(looping ? Run::Looping : Run::OneShot, std::memory_order_release);
}

void CaptureBufferCore::stop() { run_.store(Run::Stopped, std::memory_order_release); }

SoundResult CaptureBufferCore::lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1,
                                    void** p2, uint32_t* n2) {
  return ring_.buffer().lock(offset, bytes, p1, n1, p2, n2);
}

SoundResult CaptureBufferCore::unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) {
  // Checked first because consume works out the new read mark from these pointers.
  if (!ring_.buffer().inside(p1, n1, p2, n2)) return SOUND_ERR_INVALIDPARAM;
  ring_.consume(p1, n1, p2, n2);
  return SOUND_OK;
}

uint32_t CaptureBufferCore::deliver(const uint8_t* src, uint32_t frames, double now) {
  const Run run = run_.load(std::memory_order_acquire);
  if (run == Run::Stopped) return 0;
  // Multiplied in 64 bits so that a huge frame count cannot wrap before the cap.
  const uint64_t bytes = std::min<uint64_t>(uint64_t(frames) * block_, ring_.buffer().size());
  const uint32_t taken = ring_.push(src, static_cast<uint32_t>(bytes), run == Run::Looping, now);
  // Offset 0 means both untouched and full; a non-zero written count tells them apart.
  if (run == Run::OneShot && ring_.written() > 0 && ring_.writtenOffset() == 0)
    run_.store(Run::Stopped, std::memory_order_release);
  return taken / block_;
}
