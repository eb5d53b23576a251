#include "SoundBackend.h"

#include "PortAudioBackend.h"

#include <atomic>

namespace {
std::atomic<SoundBackend*> g_current{nullptr};

SoundBackend* defaultBackend() {
  // Created on first use and kept for the life of the process: the engine
  // never releases its devices before exit.
  static PortAudioBackend backend;
  return &backend;
}
}  // namespace

SoundBackend* SoundBackend::current() {
  SoundBackend* b = g_current.load(std::memory_order_acquire);
  return b ? b : defaultBackend();
}

void SoundBackend::setCurrent(SoundBackend* backend) {
  g_current.store(backend, std::memory_order_release);
}

SoundResult SoundBackend::lockRegions(uint8_t* base, uint32_t size, uint32_t offset,
                                      uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                                      uint32_t* n2) {
  if (!base || !p1 || !n1 || size == 0 || offset >= size || bytes == 0 || bytes > size)
    return SOUND_ERR_INVALIDPARAM;
  const uint32_t first = (bytes <= size - offset) ? bytes : size - offset;
  *p1 = base + offset;
  *n1 = first;
  const uint32_t second = bytes - first;
  if (p2) *p2 = second ? base : nullptr;
  if (n2) *n2 = p2 ? second : 0;
  return SOUND_OK;
}

bool SoundBackend::regionsInside(const uint8_t* base, uint32_t size, const void* p1, uint32_t n1,
                                 const void* p2, uint32_t n2) {
  auto inside = [&](const void* p, uint32_t n) {
    if (n == 0) return true;
    if (!p) return false;
    const uint8_t* b = static_cast<const uint8_t*>(p);
    if (b < base || b >= base + size) return false;
    return n <= static_cast<uint32_t>(base + size - b);
  };
  return base && inside(p1, n1) && inside(p2, n2);
}

SoundResult SoundBackend::checkBufferDesc(const SoundBufferDesc& desc) {
  const SoundWaveFormat& f = desc.format;
  if (f.formatTag != 1 || (f.channels != 1 && f.channels != 2) ||
      (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec == 0 ||
      f.blockAlign != f.channels * f.bitsPerSample / 8 || desc.bufferBytes == 0 ||
      desc.bufferBytes % f.blockAlign != 0)
    return SOUND_ERR_INVALIDPARAM;
  return SOUND_OK;
}
