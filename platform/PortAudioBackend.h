#pragma once
// The sound layer on PortAudio: capture and playback devices are PortAudio
// devices, each looping buffer a byte ring that a PortAudio stream callback
// fills (capture) or plays from (playback). The callbacks neither allocate
// nor lock; positions pass between them and the caller through atomics.
// A stream that PortAudio ends by itself (its device or sound server went
// away) makes its buffer lost: every call but Stop then fails with
// SOUND_ERR_BUFFERLOST.

#include "SoundBackend.h"

#include <memory>
#include <mutex>

class PortAudioBackend : public SoundBackend {
 public:
  PortAudioBackend();
  ~PortAudioBackend() override;

  SoundResult EnumerateCapture(std::vector<SoundDeviceId>* out) override;
  SoundResult EnumeratePlayback(std::vector<SoundDeviceId>* out) override;
  SoundResult CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) override;
  SoundResult CreatePlayback(const SoundDeviceId& dev, SoundPlaybackDevice** out) override;

  // The initialised library, shared by the backend and every device and
  // buffer it created, so that the library ends only after the last stream.
  struct Session;

 private:
  // The library, started on first use; null when PortAudio cannot start.
  std::shared_ptr<Session> session();
  SoundResult enumerate(bool input, std::vector<SoundDeviceId>* out);

  std::mutex mutex_;
  std::shared_ptr<Session> session_;
};
