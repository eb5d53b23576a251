#pragma once
// MemorySoundBackend: a sound system held in memory, for tests.
//
// Usage. Create one, script its devices and install it before the engine or
// the options dialog is created:
//   MemorySoundBackend snd;
//   snd.setCaptureDevices({"Line In", "USB Codec"});   // first = system default
//   snd.setPlaybackDevices({"Speakers"});
//   SoundBackend::setCurrent(&snd);   ... and setCurrent(nullptr) when done.
//
// Only the devices are simulated. The buffers are the ones the PortAudio
// backend uses (CaptureBufferCore, PlaybackBufferCore: the same rings, play
// clock and lap logic); the test stands in for the device threads and for
// the sound system's clock, which runs only when the test moves it.
// Capture: `pushCapture(frames)` (interleaved int16 L/R) is the device
// delivering those frames to a started buffer at the clock's time; it gives
// the frames taken (a full ring drops the newest, as a real one does). The
// clock is the one playback runs on: a test that pushes as the device takes
// delivers at real time, and one that pushes with the clock standing still
// delivers faster (what a device that held the capture does). Playback: the owner's
// Lock/Unlock writes go into the ring; `takeWritten()` returns every sample
// unlocked since its last call, in write order. `advancePlayFrames(n)` /
// `advancePlayBytes(n)` are the device taking n frames at the clock's time
// and the clock running on by as long as they last; `takePlayed()` returns
// what the device took since its last call (silence where nothing was
// written, or while not playing). `advanceTime(s)` runs the clock while the
// device takes nothing (a sound server that hangs, a machine asleep).
// `playPosition()` is the buffer's play position at the clock's time;
// `setPlayPosition(p)` moves it without counting as a call. Failures:
// `failOnce(Op::CaptureLock, SOUND_ERR_GENERIC)` makes the next such call
// fail, `failAlways(op, r)` every one until `clearFailures()`. The device
// between two calls of the owner: `onceBefore(Op::CaptureGetFreshPosition,
// action)` runs the action (a push, say) once, as the next such call of a
// capture buffer begins.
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
#include <functional>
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
    CaptureGetFreshPosition,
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
  // A capture buffer's position, Lock and Unlock calls; the action may call
  // this backend.
  void onceBefore(Op op, std::function<void()> action);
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
  // The device takes frames (bytes: whole frames of them); gives the bytes
  // taken, 0 while not playing. The clock runs on by their length.
  uint32_t advancePlayBytes(uint32_t bytes);
  uint32_t advancePlayFrames(uint32_t frames);
  // The clock runs on while the device takes nothing.
  void advanceTime(double seconds);
  // Interleaved samples the device took since the last call.
  std::vector<int16_t> takePlayed();
  std::vector<uint8_t> playbackBytes() const;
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
