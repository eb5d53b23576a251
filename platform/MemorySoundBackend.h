#pragma once
// MemorySoundBackend: a sound system held in memory, for tests.
//
// Usage. Create one, script its devices and install it before the engine or
// the options dialog is created:
//   MemorySoundBackend snd;
//   snd.setCaptureDevices({"Line In", "USB Codec"});   // first = system default
//   snd.setPlaybackDevices({"Speakers"});
//   SoundBackend::setCurrent(&snd);   ... and setCurrent(nullptr) when done.
// Capture: once the engine has created and started its capture buffer,
// `pushCapture(frames)` (interleaved int16 L/R) writes the frames at the
// capture position, wrapping in the looping buffer, and advances the capture
// and read positions (frames pushed while capture is not started are dropped;
// the return value says how many frames were taken). Playback: the engine's
// Lock/Unlock writes go into the looping buffer; `takeWritten()` returns every
// sample unlocked since its last call, in write order; `playbackBytes()` is the
// raw buffer; `advancePlayFrames(n)` / `advancePlayBytes(n)` move the play
// position as a playing device would (only while playing) and
// `playedSamples(from, to)` returns the samples between two byte positions
// as a device would play them (silence where the writer has not written,
// or has jumped over; the range is taken in the lap written last);
// `setPlayPosition(p)` puts the play position anywhere without counting as a
// call. Failures: `failOnce(Op::CaptureLock, SOUND_ERR_GENERIC)` makes the
// next such call fail, `failAlways(op, r)` every one until `clearFailures()`.
// A sound server that goes away and comes back: `loseDevices()` makes the
// buffers alive lost (every call of theirs but Stop fails with
// SOUND_ERR_BUFFERLOST, pushed frames are dropped) and new buffers fail with
// SOUND_ERR_NODRIVER until `restoreDevices()`; the devices stay listed.
// Assertions: `calls(op)`, `captureBufferExists()`, `captureStarted()`,
// `playbackPlaying()`, `captureDesc()`/`playbackDesc()`, `lastSetPosition()`,
// `cooperativeLevel()`, `liveObjects()` (0 after CloseDevices = nothing
// leaked). Every method is thread-safe (one internal mutex): a test may push
// from its own thread while the DSP thread reads. The devices and buffers the
// backend hands out may outlive it.

#include "SoundBackend.h"

#include <QStringList>
#include <memory>

class MemorySoundBackend : public SoundBackend {
 public:
  // Every call of the sound layer, for failure injection and call counts.
  enum class Op {
    EnumerateCapture,
    EnumeratePlayback,
    CreateCapture,
    CreatePlayback,
    CreateCaptureBuffer,
    CaptureStart,
    CaptureStop,
    CaptureGetCurrentPosition,
    CaptureLock,
    CaptureUnlock,
    SetCooperativeLevel,
    CreateSoundBuffer,
    PlaybackLock,
    PlaybackUnlock,
    GetStatus,
    Play,
    PlaybackStop,
    PlaybackGetCurrentPosition,
    SetCurrentPosition,
    Count
  };

  MemorySoundBackend();
  ~MemorySoundBackend() override;

  // SoundBackend
  SoundResult EnumerateCapture(std::vector<SoundDeviceId>* out) override;
  SoundResult EnumeratePlayback(std::vector<SoundDeviceId>* out) override;
  SoundResult CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) override;
  SoundResult CreatePlayback(const SoundDeviceId& dev, SoundPlaybackDevice** out) override;

  // Device lists; the first name is the system default. Defaults: one
  // capture device "Memory Capture" and one playback device "Memory Playback".
  void setCaptureDevices(const QStringList& names);
  void setPlaybackDevices(const QStringList& names);

  // Failure injection.
  void loseDevices(bool capture = true, bool playback = true);
  void restoreDevices();
  void failOnce(Op op, SoundResult result = SOUND_ERR_GENERIC);
  void failAlways(Op op, SoundResult result = SOUND_ERR_GENERIC);
  void clearFailures();
  int calls(Op op) const;
  void resetCalls();

  // Capture side (the most recently created capture buffer still alive).
  bool captureDeviceExists() const;
  bool captureBufferExists() const;
  bool captureStarted() const;
  bool captureLooping() const;
  QString captureDeviceName() const;  // name of the device last created
  SoundBufferDesc captureDesc() const;
  uint32_t captureBufferBytes() const;
  uint32_t capturePosition() const;
  // Writes interleaved stereo frames; returns the frames taken (0 without a
  // started capture buffer). `frames` counts frames, not samples.
  int pushCapture(const int16_t* interleaved, int frames);
  int pushCapture(const std::vector<int16_t>& interleaved);

  // Playback side (the most recently created playback buffer still alive).
  bool playbackDeviceExists() const;
  bool playbackBufferExists() const;
  bool playbackPlaying() const;
  bool playbackLooping() const;
  QString playbackDeviceName() const;
  int cooperativeLevel() const;  // last level set, 0 if none
  SoundBufferDesc playbackDesc() const;
  uint32_t playbackBufferBytes() const;
  uint32_t playPosition() const;
  void setPlayPosition(uint32_t bytes);  // test-side; not counted as a call
  uint32_t advancePlayBytes(uint32_t bytes);  // returns the bytes moved
  uint32_t advancePlayFrames(uint32_t frames);
  std::vector<uint8_t> playbackBytes() const;
  // Interleaved samples of the byte range [from, to), wrapping at the end
  // of the buffer (from == to gives nothing), as a device plays them:
  // silence at and past the writer's frontier and in gaps it jumped over.
  std::vector<int16_t> playedSamples(uint32_t from, uint32_t to) const;
  // Every sample unlocked into the playback buffer since the last call.
  std::vector<int16_t> takeWritten();
  // The last position asked of SetCurrentPosition (as asked; ~0u if none)
  // and how many times it succeeded.
  uint32_t lastSetPosition() const;
  int setPositionCount() const;

  // Devices and buffers currently alive (handed out and not yet deleted).
  int liveObjects() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};
