#include "TqSdrCore.h"

#include "RealtimePriority.h"

#include <QAbstractEventDispatcher>
#ifdef __linux__
#include <pthread.h>
#endif

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Every live engine, so that the process can stop their DSP threads before
// static objects (the sound backend among them) are destroyed at exit.
struct EngineRegistry {
  std::mutex mutex;
  std::vector<TqSdrCore*> live;
  bool atexitHooked = false;
};
EngineRegistry& Registry() {
  static EngineRegistry* r = new EngineRegistry;
  return *r;
}

// The end of the rest a real-time DSP thread takes after a poll that began
// at `pollStart`.
std::chrono::steady_clock::time_point RealtimeRestUntil(
    std::chrono::steady_clock::time_point pollStart) {
  const auto end = std::chrono::steady_clock::now();
  return end + (end - pollStart) / 4;
}

}  // namespace

TqSdrCore::TqSdrCore() : QObject(nullptr) {
  // The fixed arrays start cleared, like every other member.
  std::memset(captureStaging_, 0, sizeof captureStaging_);
  std::memset(playbackStaging_, 0, sizeof playbackStaging_);
  std::memset(tapRe_, 0, sizeof tapRe_);
  std::memset(tapIm_, 0, sizeof tapIm_);
  std::memset(ringI_, 0, sizeof ringI_);
  std::memset(ringQ_, 0, sizeof ringQ_);
  std::memset(firInI_, 0, sizeof firInI_);
  std::memset(firInQ_, 0, sizeof firInQ_);
  std::memset(firOutI_, 0, sizeof firOutI_);
  std::memset(firOutQ_, 0, sizeof firOutQ_);
  std::fill(inBlock_, inBlock_ + kMaxFrames, Complex(0.0, 0.0));
  std::memset(outBlock_, 0, sizeof outBlock_);

  agcOn_ = 0;
  agcRelease_ = 0.001;
  gainState_ = 1.0;
  gain10dB_ = false;
  smeterMeasuring_ = false;
  smeterCounter_ = 0;

  std::strcpy(captureDevText_, "0");
  std::strcpy(playbackDevText_, "0");
  sampleRate_ = 44100;
  latency_ = 50;
  bufferPolls_ = 5000;
  workingRate_ = 44100;
  bandwidth_ = 2500;
  passbandCentre_ = 1400;
  afGain_ = 0.015;

  ownFilterSizes_ = new int[3]{240, 240, 200};
  filterSizes_ = ownFilterSizes_;
  fmTapCount_ = 0;

  lowPass_ = new BiquadLowPass(sampleRate_, bandwidth_);

  iChannel_ = 0;
  qChannel_ = 1;
  sidebandSwap_ = false;
  deviceTable_.reserve(kMaxDevices);

  {
    // The sound backend in use is made before the exit hook is registered,
    // so the hook runs before the backend is destroyed at exit.
    SoundBackend::current();
    EngineRegistry& reg = Registry();
    std::lock_guard<std::mutex> g(reg.mutex);
    reg.live.push_back(this);
    if (!reg.atexitHooked) {
      reg.atexitHooked = true;
      std::atexit(&TqSdrCore::HaltAllEngines);
    }
  }
  if (QCoreApplication::instance()) {
    // The threads also stop when the application object goes away, before
    // the receivers of the engine's signals can no longer take events.
    qRemovePostRoutine(&TqSdrCore::HaltAllEngines);
    qAddPostRoutine(&TqSdrCore::HaltAllEngines);
  }

  // Lost devices are tried again from this thread's event loop; without
  // one (a benchmark) there is nothing to retry with.
  retryTimer_ = new QTimer(this);
  retryTimer_->setInterval(kRetryMs);
  connect(retryTimer_, &QTimer::timeout, this, [this] { RetrySound(); });
  if (QAbstractEventDispatcher::instance()) retryTimer_->start();

  idle_.store(true);
  thread_ = std::thread(&TqSdrCore::DspThreadProc, this);
}

TqSdrCore::~TqSdrCore() {
  {
    EngineRegistry& reg = Registry();
    std::lock_guard<std::mutex> g(reg.mutex);
    reg.live.erase(std::remove(reg.live.begin(), reg.live.end(), this), reg.live.end());
  }
  HaltThread();
  {
    const auto g = LockFromGui();
    CloseDevices();
    FreeSpectrum();
  }
  delete[] fmTaps_;
  delete[] fmRing_;
  delete lowPass_;
  delete[] ownFilterSizes_;
}

// ---------------------------------------------------------------------------
// DSP thread

void TqSdrCore::DspThreadProc(TqSdrCore* engine) {
#ifdef __linux__
  // A name of its own, so that profilers and /proc tell it from the sound
  // system's threads.
  pthread_setname_np(pthread_self(), "tq-dsp");
#endif
  // It feeds the device: under load it must not wait behind busy processes.
  // Where the system refuses, it runs on at normal priority.
  RealtimePriority::raiseCurrentThread();
  engine->DspLoop();
}

void TqSdrCore::DspLoop() {
  const bool realtime = RealtimePriority::currentThreadIsRealtime();
  while (!stop_.load()) {
    const uint32_t ticket = dspGate_.ticket();
    if (idle_.load()) {
      // Asleep until the engine runs again (RunDsp) or stops: an idle
      // engine costs no wake-ups.
      dspGate_.wait(ticket, kWaitForWakeUs);
      continue;
    }
    // Until the next captured frames can have arrived (CapturePacer),
    // counted from the start of the poll: a poll that took long sleeps
    // less, and one that took longer than a chunk does not sleep. At
    // real-time priority a loop that never slept would hold its core
    // against every normal thread: there it rests at least a quarter of
    // the poll's own time, and so takes at most 4/5 of a core.
    const auto start = std::chrono::steady_clock::now();
    PollSound();
    auto wake = start + std::chrono::microseconds(pollWaitUs_.load());
    if (realtime) wake = std::max(wake, RealtimeRestUntil(start));
    const auto rest = std::chrono::duration_cast<std::chrono::microseconds>(
        wake - std::chrono::steady_clock::now());
    dspGate_.wait(ticket, rest.count());
  }
}

void TqSdrCore::RunDsp() {
  idle_.store(false);
  dspGate_.wake();
}

void TqSdrCore::SleepUs(int us) {
  const int ms = std::max(1, (us + 999) / 1000);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::unique_lock<std::mutex> TqSdrCore::LockFromGui() {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGuiYieldMs);
  while (pollWanted_.load() && !idle_.load() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return std::unique_lock<std::mutex>(lock_);
}

void TqSdrCore::HaltThread() {
  idle_.store(true);
  stop_.store(true);
  dspGate_.wake();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TqSdrCore::HaltAllEngines() {
  EngineRegistry& reg = Registry();
  std::lock_guard<std::mutex> g(reg.mutex);
  for (TqSdrCore* e : reg.live) e->HaltThread();
}

int TqSdrCore::PollSound() {
  // The poll never waits for the engine lock: a normal thread that holds it
  // can be held up itself for as long as the machine is busy. While a GUI
  // operation holds it, the poll gives up and the loop comes back within
  // CapturePacer::kRetryUs; the capture ring keeps what comes meanwhile.
  pollWanted_.store(true);
  std::unique_lock<std::mutex> g(lock_, std::try_to_lock);
  if (!g.owns_lock()) {
    pollWaitUs_.store(CapturePacer::kRetryUs);
    return 0;
  }
  pollWanted_.store(false);
  if (soundLost_.load() && lostWhileRunning_ && (captureLost_ || !captureRunning_))
    return PollLost();
  if (!captureRunning_) {
    // Nothing to read until a capture starts, which wakes the loop.
    pollWaitUs_.store(kWaitForWakeUs);
    return 0;
  }
  int n = ReadCapture();
  if (n > 0) n = ProcessBlock(inBlock_, outBlock_, n);
  if (n > 0) WritePlayback(n);
  pollWaitUs_.store(pacer_.NextWaitUs(n));
  return n;
}

// ---------------------------------------------------------------------------
// Public operations (GUI thread)

void TqSdrCore::StartSound() {
  {
    const auto g = LockFromGui();
    workingRate_ = sampleRate_;
    ReopenDevices();
  }
  RunDsp();
}

void TqSdrCore::StartCapture() {
  const auto g = LockFromGui();
  StartCaptureBuffer();
  NoteSetupFailed();
}

void TqSdrCore::StopSound() {
  if (!idle_.load()) {
    idle_.store(true);
    SleepUs(30000);
  }
  const auto g = LockFromGui();
  SayLoss();
  CloseDevices();
  // Closed on purpose: nothing is to come back.
  soundLost_.store(false);
  lostWhileRunning_ = false;
}

void TqSdrCore::SetupSound(QString dev, QString dev_out, QString rate, bool chan_conf,
                           bool swap_usb_lsb, int* f_sizes, int latency, int card_buffer_polls) {
  // A configuration the engine cannot run is refused before anything is
  // touched: the previous one stays, and running devices go on playing.
  int newRate = 0;
  if (!CheckSoundConfiguration(rate, latency, &newRate)) return;
  idle_.store(true);
  SleepUs(30000);
  {
    const auto g = LockFromGui();
    CloseDevices();
    // Without a sizes array the previous one stays: a design must always
    // have three orders to read.
    if (f_sizes) filterSizes_ = f_sizes;
    qstrncpy(captureDevText_, dev.toUtf8().constData(), sizeof captureDevText_);
    qstrncpy(playbackDevText_, dev_out.toUtf8().constData(), sizeof playbackDevText_);
    sampleRate_ = newRate;
    latency_ = latency;
    bufferPolls_ = card_buffer_polls;
    sidebandSwap_ = swap_usb_lsb;
    if (chan_conf) {
      iChannel_ = 1;
      qChannel_ = 0;
    } else {
      iChannel_ = 0;
      qChannel_ = 1;
    }
    SetBandwidthLocked(bandwidth_, passbandCentre_);
    // The devices open afresh and their stream starts from silence, so the
    // playback low-pass does too.
    lowPass_->ClearState();
    workingRate_ = sampleRate_;
    ReopenDevices();
    StartCaptureBuffer();
    SetupSpectrumLocked();
    CheckRegained();
    NoteSetupFailed();
  }
  SleepUs(2000);
  RunDsp();
}

void TqSdrCore::SetAudioVol(int v) {
  v = std::clamp(v, 0, 100);
  const auto g = LockFromGui();
  afGain_ = (4.615583 - std::log(101.0 - v)) / 4.615583;
}

void TqSdrCore::set_agc(int use, double Release, bool Gain_db) {
  const auto g = LockFromGui();
  agcOn_ = use;
  agcRelease_ = Release;
  gain10dB_ = Gain_db;
}

void TqSdrCore::set_tune(int vfo) {
  const auto g = LockFromGui();
  const double theta = 6.283185307179586 * vfo / workingRate_;
  tuneStep_ = Complex(std::cos(theta), std::sin(theta));
}

void TqSdrCore::SetDemodMode(int m) {
  const auto g = LockFromGui();
  demodMode_ = m;
}

void TqSdrCore::SetBandwidth(int width, int centre) {
  const auto g = LockFromGui();
  SetBandwidthLocked(width, centre);
}

void TqSdrCore::SetModeAndBandwidth(int mode, int width, int centre) {
  const auto g = LockFromGui();
  demodMode_ = mode;
  SetBandwidthLocked(width, centre);
}

void TqSdrCore::SetupSpectrum() {
  const auto g = LockFromGui();
  SetupSpectrumLocked();
}
