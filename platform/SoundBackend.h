#pragma once
// The sound layer: what the engine needs of a sound system, shaped after the
// DirectSound model it was designed for. Devices are enumerated in a stable
// order with the system default device first; capture and playback each go
// through one looping byte buffer whose positions the caller reads, and whose
// byte ranges it locks as (up to) two regions when the range wraps.
//
// Every call returns a SoundResult: 0 is success, anything else a failure
// (negative values for real errors, as DirectSound reports them).

#include <QString>
#include <cstdint>
#include <vector>

using SoundResult = long;
constexpr SoundResult SOUND_OK = 0;
constexpr SoundResult SOUND_ERR_GENERIC = -1;
constexpr SoundResult SOUND_ERR_INVALIDPARAM = -2;
constexpr SoundResult SOUND_ERR_NODRIVER = -3;
// The device went away under an open buffer (its sound server died, it was
// unplugged). The buffer stays lost: every call of it but Stop fails so, and
// only a buffer made anew, once the device is back, plays again.
constexpr SoundResult SOUND_ERR_BUFFERLOST = -4;
constexpr SoundResult SOUND_ERR_BADFORMAT = -5;  // rate or format the device cannot do

// PCM wave format; the receiver always uses 2 channels of 16 bits.
struct SoundWaveFormat {
  uint16_t formatTag = 1;  // PCM
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 44100 * 4;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;
  uint16_t extraSize = 0;
};

struct SoundBufferDesc {
  uint32_t size = 0;  // structure size as the caller fills it in
  uint32_t flags = 0;
  uint32_t bufferBytes = 0;  // size of the looping buffer
  uint32_t reserved = 0;
  SoundWaveFormat format;
  // The latency window the owner keeps its writes in, in bytes (0: none
  // given). A backend that streams through a device sizes the device's
  // queue and periods from it instead of taking the device's lowest latency.
  uint32_t latencyBytes = 0;
};

// One enumerated device. `id` identifies the device to its backend and stays
// valid after the enumeration; `primary` marks the system default device,
// which is always enumerated first.
struct SoundDeviceId {
  QString id;
  QString name;
  bool primary = false;
};

// Playback buffer status bit, as GetStatus reports it.
constexpr uint32_t SOUND_STATUS_PLAYING = 0x1;

// Capture: the device writes on from the capture position; Unlock of a
// region tells the buffer the caller has read it. The device never writes
// over bytes not yet unlocked: the reader never sees bytes changing under it.
//
// Nothing captured during a pause is to be played. A pause is a time in
// which the reader or the device was away (the process stopped, the
// machine slept, the sound server stopped) or in which the capture comes
// faster than real time (a device handing over what it held), and it lasts
// until the capture has come at its own pace for a while again. What was
// captured in it is stale: the fresh position is where the capture since
// the latest pause starts, and the reader gives back unread what lies
// between its own position and there. (A reader a whole buffer behind is in
// a pause: what the device delivers meanwhile is dropped.)
class SoundCaptureBuffer {
 public:
  virtual ~SoundCaptureBuffer() = default;  // deleting releases the buffer
  virtual SoundResult Start(bool looping) = 0;
  virtual SoundResult Stop() = 0;
  // capture: where the device is writing; read: up to where data is complete
  // and may be read. Byte offsets into the looping buffer.
  virtual SoundResult GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
  // The fresh position: where the capture since the latest pause starts,
  // of what the device had delivered by this call; never before the
  // reader's position (the end of what it has unlocked). A reader asks for
  // the `read` of GetCurrentPosition first and for this after it: what the
  // device delivers between the two calls may be a pause's, and then lies
  // before this position, past `read`. Each call is one poll of the reader,
  // which polls as it reads.
  virtual SoundResult GetFreshPosition(uint32_t* fresh) = 0;
  virtual SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                           uint32_t* n2) = 0;
  virtual SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) = 0;
};

class SoundCaptureDevice {
 public:
  virtual ~SoundCaptureDevice() = default;  // deleting releases the device
  virtual SoundResult CreateCaptureBuffer(const SoundBufferDesc& desc,
                                          SoundCaptureBuffer** out) = 0;
};

// Playback: Unlock publishes the written regions to the device. What the
// device reaches before the writer has written there plays as silence, never
// audio of an earlier lap; a region written ahead of the last one leaves
// silence in the gap. A Lock over bytes already written counts them
// unwritten until its Unlock: the device never plays half old, half new
// audio; nor, after the play position moved back, audio a lap old. The play
// position is where the device takes frames from the buffer; it runs on at
// the sample rate while the device takes.
class SoundPlaybackBuffer {
 public:
  virtual ~SoundPlaybackBuffer() = default;
  virtual SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                           uint32_t* n2) = 0;
  virtual SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) = 0;
  virtual SoundResult GetStatus(uint32_t* status) = 0;
  virtual SoundResult Play(bool looping) = 0;
  virtual SoundResult Stop() = 0;
  // play: the byte the device takes next; write: where writing is safe from.
  virtual SoundResult GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
  // A device plays whole frames: the new position snaps back to the start of
  // the frame it falls in. A position past the end is an invalid parameter.
  virtual SoundResult SetCurrentPosition(uint32_t play) = 0;
};

class SoundPlaybackDevice {
 public:
  virtual ~SoundPlaybackDevice() = default;
  virtual SoundResult SetCooperativeLevel(int level) = 0;  // the receiver asks for priority
  virtual SoundResult CreateSoundBuffer(const SoundBufferDesc& desc, SoundPlaybackBuffer** out) = 0;
};

constexpr int SOUND_COOP_PRIORITY = 2;

class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // Lists devices, system default first, then every other device in a
  // stable order; `out` is replaced.
  virtual SoundResult EnumerateCapture(std::vector<SoundDeviceId>* out) = 0;
  virtual SoundResult EnumeratePlayback(std::vector<SoundDeviceId>* out) = 0;
  virtual SoundResult CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) = 0;
  virtual SoundResult CreatePlayback(const SoundDeviceId& dev, SoundPlaybackDevice** out) = 0;

  // The backend the process uses: PortAudio unless a test installed another
  // one (before creating the engine or the options dialog). Not owned.
  static SoundBackend* current();
  static void setCurrent(SoundBackend* backend);  // nullptr restores PortAudio

  // Helpers shared by the backends.
  // SOUND_OK for a PCM description the backends can run: 1 or 2 channels of
  // 8 or 16 bits, consistent block align, a positive rate and a buffer size
  // that is a whole number of frames; SOUND_ERR_INVALIDPARAM otherwise.
  static SoundResult checkBufferDesc(const SoundBufferDesc& desc);
};
