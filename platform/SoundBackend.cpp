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

SoundResult SoundBackend::checkBufferDesc(const SoundBufferDesc& desc) {
  const SoundWaveFormat& f = desc.format;
  if (f.formatTag != 1 || (f.channels != 1 && f.channels != 2) ||
      (f.bitsPerSample != 8 && f.bitsPerSample != 16) || f.samplesPerSec == 0 ||
      f.blockAlign != f.channels * f.bitsPerSample / 8 || desc.bufferBytes == 0 ||
      desc.bufferBytes % f.blockAlign != 0)
    return SOUND_ERR_INVALIDPARAM;
  return SOUND_OK;
}
