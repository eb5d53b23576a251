#include "PortAudioBackend.h"

#include "CaptureBufferCore.h"
#include "PlaybackBufferCore.h"
#include "RealtimePriority.h"
#include "SoundLibraryQuiet.h"

#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

struct PortAudioBackend::Session {
  PaError init = paNotInitialized;
  // Devices the library listed when it started; it never lists them again.
  PaDeviceIndex devices = 0;
  std::chrono::steady_clock::time_point listed;
  // The library's start probes every device name ALSA knows and looks for
  // a JACK server; the failures of that probing are no news to the user.
  Session() {
    SoundLibraryQuiet::install();
    SoundLibraryQuiet::enterProbing();
    init = Pa_Initialize();
    SoundLibraryQuiet::leaveProbing();
    listed = std::chrono::steady_clock::now();
    if (init == paNoError) devices = Pa_GetDeviceCount();
  }
  ~Session() {
    if (init != paNoError) return;
    reportLibraryMessages();
    SoundLibraryQuiet::enterProbing();
    Pa_Terminate();
    SoundLibraryQuiet::leaveProbing();
  }
  // What the sound libraries said while streams ran, as one line.
  static void reportLibraryMessages() {
    const QString report = SoundLibraryQuiet::takeReport();
    if (!report.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(report));
  }
};

namespace {
using Session = PortAudioBackend::Session;

SoundResult mapError(PaError e) {
  switch (e) {
    case paNoError:
      return SOUND_OK;
    case paInvalidDevice:
    case paDeviceUnavailable:
    case paNotInitialized:
      return SOUND_ERR_NODRIVER;
    case paInvalidSampleRate:
    case paSampleFormatNotSupported:
    case paInvalidChannelCount:
      return SOUND_ERR_BADFORMAT;
    default:
      return SOUND_ERR_GENERIC;
  }
}

bool capable(const PaDeviceInfo* info, bool input) {
  return info && (input ? info->maxInputChannels : info->maxOutputChannels) > 0;
}

QString hostApiName(const PaDeviceInfo* info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
  return api && api->name ? QString::fromUtf8(api->name) : QString();
}

QString makeId(PaDeviceIndex index, const PaDeviceInfo* info) {
  return QStringLiteral("%1|%2|%3")
      .arg(index)
      .arg(hostApiName(info), QString::fromUtf8(info->name ? info->name : ""));
}

// The device an enumerated id names: the same index while it still holds the
// same device, else the device of the same host API and name wherever it
// moved; paNoDevice when it is gone.
PaDeviceIndex resolve(const QString& id, bool input) {
  const int bar1 = id.indexOf(QLatin1Char('|'));
  const int bar2 = bar1 < 0 ? -1 : id.indexOf(QLatin1Char('|'), bar1 + 1);
  if (bar2 < 0) return paNoDevice;
  bool ok = false;
  const int index = id.left(bar1).toInt(&ok);
  if (!ok) return paNoDevice;
  const QString api = id.mid(bar1 + 1, bar2 - bar1 - 1);
  const QString name = id.mid(bar2 + 1);
  auto matches = [&](PaDeviceIndex i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    return capable(info, input) && hostApiName(info) == api &&
           QString::fromUtf8(info->name ? info->name : "") == name;
  };
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (index >= 0 && index < count && matches(index)) return index;
  for (PaDeviceIndex i = 0; i < count; ++i)
    if (matches(i)) return i;
  return paNoDevice;
}

// How a buffer's stream runs on the device, from the latency window L its
// owner keeps (SoundBufferDesc::latencyBytes). Left to itself a stream gets
// the device's lowest latency: a queue of a few milliseconds, which a late
// wake-up of the stream thread empties; PortAudio then restarts the stream,
// and the sound server can take seconds to draw from the new one.
// The owner writes L to 3L ahead of the play position, which is where the
// device takes frames (PlaybackClock), so that lead is all the owner's and
// the device's playback queue comes after it: 3/4 L of queue rides out late
// wake-ups of the stream thread (the server may make it deeper than asked;
// that costs delay, never the owner's lead). Capture is delivered period by
// period whatever its queue; half a window holds a reader that is late.
// Periods are an eighth of the window, within 2 to 10 ms: far fewer
// wake-ups than the device's lowest latency, and small enough steps for
// the owner's writes to follow the capture smoothly.
struct StreamTiming {
  double latency = 0.0;  // seconds of device queue; 0 for the device's lowest
  unsigned long framesPerBuffer = paFramesPerBufferUnspecified;
};

StreamTiming streamTiming(const SoundBufferDesc& d, bool input) {
  StreamTiming t;
  const double rate = d.format.samplesPerSec;
  if (d.latencyBytes == 0 || d.format.blockAlign == 0 || rate <= 0) return t;
  const double window = double(d.latencyBytes) / d.format.blockAlign / rate;
  const double period = std::clamp(window / 8.0, 0.002, 0.010);
  t.framesPerBuffer = static_cast<unsigned long>(std::max(1.0, std::round(period * rate)));
  t.latency = input ? window / 2.0 : window * 3.0 / 4.0;
  return t;
}

PaStreamParameters streamParameters(PaDeviceIndex device, const SoundWaveFormat& f, bool input,
                                    const StreamTiming& t) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  PaStreamParameters p{};
  p.device = device;
  p.channelCount = f.channels;
  p.sampleFormat = f.bitsPerSample == 16 ? paInt16 : paUInt8;
  if (t.latency > 0)
    p.suggestedLatency = t.latency;
  else
    p.suggestedLatency =
        info ? (input ? info->defaultLowInputLatency : info->defaultLowOutputLatency) : 0.05;
  p.hostApiSpecificStreamInfo = nullptr;
  return p;
}

// Closes a stream whatever state it is in; afterwards its callback no longer
// runs.
void closeStream(PaStream* stream) {
  if (!stream) return;
  if (Pa_IsStreamStopped(stream) == 0) Pa_AbortStream(stream);
  Pa_CloseStream(stream);
}

// Tells a stream that ends by itself from one its owner stops. PortAudio
// ends a stream whose device went away (the sound server died, its sink was
// unloaded, the card was pulled out): the callbacks stop for good and the
// stream-finished callback runs. Such a stream stays lost; only a new one
// plays again.
class StreamWatch {
 public:
  // Around the owner's own starts and stops.
  void expectRunning(bool running) { running_.store(running, std::memory_order_release); }
  // From the stream-finished callback.
  void ended() {
    if (running_.load(std::memory_order_acquire)) lost_.store(true, std::memory_order_release);
  }
  bool lost() const { return lost_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> running_{false};
  std::atomic<bool> lost_{false};
};

// The threads that feed the device run at real-time priority where the
// system grants it, as the DSP thread does: those the sound library starts
// when the stream opens (the ALSA PulseAudio plugin's own thread, under whose
// lock the callback writes) at once, and the stream's callback thread, which
// PortAudio starts with the stream, from its first callback on. Until the
// device delivers, a capture thread spins in its wait for the first period,
// which the sound server may hold back for a second; raised, it would keep a
// core from every normal thread meanwhile.
void callbackThreadDelivers() {
  thread_local bool raised = false;
  if (raised) return;
  raised = true;
  RealtimePriority::raiseCurrentThread();
}

// Opens a one-direction stream of the buffer's format on the device; *stream
// stays null when the device cannot run it.
SoundResult openStream(PaStream** stream, PaDeviceIndex device, const SoundBufferDesc& d,
                       bool input, PaStreamCallback* callback, void* user) {
  const SoundWaveFormat& f = d.format;
  const StreamTiming t = streamTiming(d, input);
  const PaStreamParameters p = streamParameters(device, f, input, t);
  const PaStreamParameters* in = input ? &p : nullptr;
  const PaStreamParameters* out = input ? nullptr : &p;
  if (Pa_IsFormatSupported(in, out, f.samplesPerSec) != paFormatIsSupported)
    return SOUND_ERR_BADFORMAT;
  const std::vector<int> threads = RealtimePriority::processThreads();
  const PaError e =
      Pa_OpenStream(stream, in, out, f.samplesPerSec, t.framesPerBuffer, paClipOff, callback, user);
  RealtimePriority::raiseThreadsSince(threads);
  if (e != paNoError) {
    *stream = nullptr;
    return mapError(e);
  }
  return SOUND_OK;
}

// Makes a buffer of the description on the device: the description checked,
// then the buffer's stream opened.
template <class Buffer, class Interface>
SoundResult createBuffer(const std::shared_ptr<Session>& session, PaDeviceIndex device,
                         const SoundBufferDesc& desc, Interface** out) {
  if (!out) return SOUND_ERR_INVALIDPARAM;
  if (SoundResult r = SoundBackend::checkBufferDesc(desc)) return r;
  auto* b = new Buffer(session, desc);
  if (SoundResult r = b->open(device, desc)) {
    delete b;
    return r;
  }
  *out = b;
  return SOUND_OK;
}

// Seconds on the steady clock, the clock a stream's play position runs on.
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

class PaCaptureBuffer : public SoundCaptureBuffer {
 public:
  PaCaptureBuffer(std::shared_ptr<Session> s, const SoundBufferDesc& d)
      : session_(std::move(s)), buffer_(d) {}
  ~PaCaptureBuffer() override {
    watch_.expectRunning(false);
    closeStream(stream_);
  }

  SoundResult open(PaDeviceIndex device, const SoundBufferDesc& d) {
    if (SoundResult r = openStream(&stream_, device, d, true, &callback, this)) return r;
    Pa_SetStreamFinishedCallback(stream_, &finished);
    return SOUND_OK;
  }

  SoundResult Start(bool looping) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    buffer_.start(looping);
    if (Pa_IsStreamStopped(stream_) != 1) return SOUND_OK;  // already running
    watch_.expectRunning(true);
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) watch_.expectRunning(false);
    return mapError(e);
  }
  SoundResult Stop() override {
    watch_.expectRunning(false);
    buffer_.stop();
    // A lost stream has stopped already; asking it again may wait on a
    // device that is gone.
    if (watch_.lost() || Pa_IsStreamStopped(stream_) == 1) return SOUND_OK;
    // Aborted, not stopped: what the device still holds is not wanted, and
    // a stop waits until the device delivers its next period, which a
    // capture that has just started, or a busy sound server, may hold back
    // for seconds.
    return mapError(Pa_AbortStream(stream_));
  }
  SoundResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    // The ring publishes what was written only after the bytes are in, so
    // both positions are the same.
    const uint32_t pos = buffer_.position();
    if (capture) *capture = pos;
    if (read) *read = pos;
    return SOUND_OK;
  }
  SoundResult GetFreshPosition(uint32_t* fresh) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    if (!fresh) return SOUND_ERR_INVALIDPARAM;
    *fresh = buffer_.freshPosition(steadySeconds());
    return SOUND_OK;
  }
  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    return buffer_.lock(offset, bytes, p1, n1, p2, n2);
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    return buffer_.unlock(p1, n1, p2, n2);
  }

 private:
  static int callback(const void* input, void*, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    callbackThreadDelivers();
    auto* self = static_cast<PaCaptureBuffer*>(user);
    self->buffer_.deliver(static_cast<const uint8_t*>(input), static_cast<uint32_t>(frames),
                          steadySeconds());
    return paContinue;
  }

  static void finished(void* user) { static_cast<PaCaptureBuffer*>(user)->watch_.ended(); }

  std::shared_ptr<Session> session_;
  CaptureBufferCore buffer_;
  PaStream* stream_ = nullptr;
  StreamWatch watch_;
};

class PaPlaybackBuffer : public SoundPlaybackBuffer {
 public:
  PaPlaybackBuffer(std::shared_ptr<Session> s, const SoundBufferDesc& d)
      : session_(std::move(s)), buffer_(d) {}
  ~PaPlaybackBuffer() override {
    watch_.expectRunning(false);
    closeStream(stream_);
  }

  // The stream runs from creation, playing silence until Play, so that Play
  // and Stop never wait on the device.
  SoundResult open(PaDeviceIndex device, const SoundBufferDesc& d) {
    if (SoundResult r = openStream(&stream_, device, d, false, &callback, this)) return r;
    Pa_SetStreamFinishedCallback(stream_, &finished);
    watch_.expectRunning(true);
    const PaError e = Pa_StartStream(stream_);
    if (e != paNoError) {
      watch_.expectRunning(false);
      closeStream(stream_);
      stream_ = nullptr;
      return mapError(e);
    }
    return SOUND_OK;
  }

  SoundResult Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2,
                   uint32_t* n2) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    return buffer_.lock(offset, bytes, p1, n1, p2, n2, steadySeconds());
  }
  SoundResult Unlock(void* p1, uint32_t n1, void* p2, uint32_t n2) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    return buffer_.unlock(p1, n1, p2, n2, steadySeconds());
  }
  SoundResult GetStatus(uint32_t* status) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    if (!status) return SOUND_ERR_INVALIDPARAM;
    *status = buffer_.playing() ? SOUND_STATUS_PLAYING : 0;
    return SOUND_OK;
  }
  SoundResult Play(bool looping) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    buffer_.play(looping, steadySeconds());
    return SOUND_OK;
  }
  SoundResult Stop() override {
    buffer_.stop(steadySeconds());
    return SOUND_OK;
  }
  SoundResult GetCurrentPosition(uint32_t* play, uint32_t* write) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    const uint32_t pos = buffer_.position(steadySeconds());
    if (play) *play = pos;
    if (write) *write = pos;
    return SOUND_OK;
  }
  SoundResult SetCurrentPosition(uint32_t play) override {
    if (watch_.lost()) return SOUND_ERR_BUFFERLOST;
    return buffer_.setPosition(play, steadySeconds());
  }

 private:
  static int callback(const void*, void* output, unsigned long frames,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    callbackThreadDelivers();
    auto* self = static_cast<PaPlaybackBuffer*>(user);
    self->buffer_.render(static_cast<uint8_t*>(output), static_cast<uint32_t>(frames),
                         steadySeconds());
    return paContinue;
  }

  static void finished(void* user) { static_cast<PaPlaybackBuffer*>(user)->watch_.ended(); }

  std::shared_ptr<Session> session_;
  PlaybackBufferCore buffer_;
  PaStream* stream_ = nullptr;
  StreamWatch watch_;
};

class PaCaptureDevice : public SoundCaptureDevice {
 public:
  PaCaptureDevice(std::shared_ptr<Session> s, PaDeviceIndex d)
      : session_(std::move(s)), device_(d) {}
  SoundResult CreateCaptureBuffer(const SoundBufferDesc& desc, SoundCaptureBuffer** out) override {
    return createBuffer<PaCaptureBuffer>(session_, device_, desc, out);
  }

 private:
  std::shared_ptr<Session> session_;
  PaDeviceIndex device_;
};

class PaPlaybackDevice : public SoundPlaybackDevice {
 public:
  PaPlaybackDevice(std::shared_ptr<Session> s, PaDeviceIndex d)
      : session_(std::move(s)), device_(d) {}
  SoundResult SetCooperativeLevel(int level) override {
    // Only one client per stream here: every level is granted.
    return (level >= 1 && level <= 4) ? SOUND_OK : SOUND_ERR_INVALIDPARAM;
  }
  SoundResult CreateSoundBuffer(const SoundBufferDesc& desc, SoundPlaybackBuffer** out) override {
    return createBuffer<PaPlaybackBuffer>(session_, device_, desc, out);
  }

 private:
  std::shared_ptr<Session> session_;
  PaDeviceIndex device_;
};

// Makes the device object for an enumerated id, once the library has started.
template <class Device, class Interface>
SoundResult createDevice(std::shared_ptr<Session> session, const SoundDeviceId& dev, bool input,
                         Interface** out) {
  if (!session) return SOUND_ERR_NODRIVER;
  const PaDeviceIndex d = resolve(dev.id, input);
  if (d == paNoDevice) return SOUND_ERR_NODRIVER;
  *out = new Device(std::move(session), d);
  return SOUND_OK;
}
}  // namespace

PortAudioBackend::PortAudioBackend() = default;
PortAudioBackend::~PortAudioBackend() = default;

std::shared_ptr<PortAudioBackend::Session> PortAudioBackend::session() {
  std::lock_guard<std::mutex> g(mutex_);
  Session::reportLibraryMessages();
  // PortAudio lists the devices once, when it starts: a sound server that
  // came up later, or a card plugged in, is not in its list. While nothing
  // of it is open the library starts again to look anew when it listed no
  // devices, or when its list is a few seconds old: a start takes a few
  // hundred milliseconds on a busy machine, and the device list is asked
  // for again and again while the devices cannot open (the engine's
  // retries, the options dialog). While streams are open it is kept, as
  // they reopen on the same devices once these are back.
  if (session_ && session_.use_count() == 1 &&
      (session_->devices <= 0 ||
       std::chrono::steady_clock::now() - session_->listed > std::chrono::seconds(3)))
    session_.reset();
  if (!session_) {
    auto s = std::make_shared<Session>();
    if (s->init == paNoError) session_ = std::move(s);
  }
  return session_;
}

SoundResult PortAudioBackend::enumerate(bool input, std::vector<SoundDeviceId>* out) {
  if (!out) return SOUND_ERR_INVALIDPARAM;
  if (!session()) return SOUND_ERR_NODRIVER;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  if (count < 0) return mapError(count);
  out->clear();
  const PaDeviceIndex def = input ? Pa_GetDefaultInputDevice() : Pa_GetDefaultOutputDevice();
  auto add = [&](PaDeviceIndex i, bool primary) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!capable(info, input)) return;
    SoundDeviceId d;
    d.id = makeId(i, info);
    d.name = QString::fromUtf8(info->name ? info->name : "");
    d.primary = primary;
    out->push_back(d);
  };
  if (def >= 0 && def < count) add(def, true);
  for (PaDeviceIndex i = 0; i < count; ++i)
    if (i != def) add(i, false);
  return SOUND_OK;
}

SoundResult PortAudioBackend::EnumerateCapture(std::vector<SoundDeviceId>* out) {
  return enumerate(true, out);
}

SoundResult PortAudioBackend::EnumeratePlayback(std::vector<SoundDeviceId>* out) {
  return enumerate(false, out);
}

SoundResult PortAudioBackend::CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) {
  if (!out) return SOUND_ERR_INVALIDPARAM;
  return createDevice<PaCaptureDevice>(session(), dev, true, out);
}

SoundResult PortAudioBackend::CreatePlayback(const SoundDeviceId& dev, SoundPlaybackDevice** out) {
  if (!out) return SOUND_ERR_INVALIDPARAM;
  return createDevice<PaPlaybackDevice>(session(), dev, false, out);
}
