#pragma once
// TqSdrCore: the receiver engine. It owns the sound devices, all DSP state
// and one worker thread (the DSP thread) that polls the capture buffer, runs
// each batch of new frames through the chain (spectrum tap, tuning mixer,
// complex band-pass FIR, demodulator, FM audio filter, AGC or limiter,
// S-meter) and writes the audio to the playback buffer.
//
// The GUI thread changes parameters through the public operations; each
// takes the engine lock, which the DSP thread holds for a whole poll, so a
// change always lands between two blocks. The DSP thread, which feeds the
// sound device, never waits for that lock: a poll that finds it taken is
// given up and tried again a millisecond later. Results leave the engine
// only through Set_Graph and Sed_SMeter, emitted in the DSP thread.
//
// The object holds some 24 MB of fixed arrays: create it with new.

#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <fftw3.h>

#include "BiquadLowPass.h"
#include "CapturePacer.h"
#include "SoundBackend.h"
#include "ThreadGate.h"

class QTimer;

// One transform input of the engine's spectrum double buffer; a plain record
// that only TqSdrCore::SetupSpectrum creates and destroys.
struct SpectrumBuffer {
  enum State { Free = 0, Filling = 1, Full = 2 };

  fftw_complex* data = nullptr;  // N samples from fftw_malloc; transformed in place
  fftw_plan plan = nullptr;
  int count = 0;  // samples filled so far
  int state = Free;
};

class TqSdrCore : public QObject {
  Q_OBJECT

 public:
  using Complex = std::complex<double>;

  static constexpr int kMaxFrames = 66000;         // frames per poll at most
  static constexpr int kMaxReadBytes = 264000;     // kMaxFrames * 4
  static constexpr int kStagingSamples = 5376032;  // 16-bit samples
  static constexpr int kMaxTaps = 10001;
  static constexpr int kMaxOrder = 10000;
  static constexpr int kMaxDevices = 200;
  static constexpr int kFftSize = 1980;
  static constexpr int kGraphBins = 990;
  // The sound configurations SetupSound accepts. The latency window reaches
  // 3 L bytes ahead of the play position, L being the latency's bytes
  // (latency ms * 4 * rate / 1000). The sound layer places every write
  // within half its seven-second playback buffer of the play position, so
  // the whole window must lie inside that half: 3 * latency < 3500 ms.
  static constexpr int kMinRate = 8000;
  static constexpr int kMaxRate = 192000;
  static constexpr int kMinLatencyMs = 1;
  static constexpr int kMaxLatencyMs = (3500 - 1) / 3;

  TqSdrCore();
  // Stops and joins the DSP thread, closes the devices and frees the engine.
  ~TqSdrCore() override;

  // GUI thread.
  void StartSound();
  void StartCapture();
  void StopSound();
  void SetDemodMode(int m);
  void SetBandwidth(int width, int centre);
  // A mode change and the filters designed for it, taking effect in the
  // same poll: a block demodulated in the new mode with the taps of the
  // mode left would be heard.
  void SetModeAndBandwidth(int mode, int width, int centre);
  void SetupSpectrum();

  // DSP chain pieces. The DSP thread runs them inside a poll while holding the
  // engine lock; they are public so that a caller that keeps the engine idle
  // (a test, a benchmark) can drive them step by step. PollSound gives the
  // frames it took; while another thread holds the engine lock it returns 0
  // at once, reading nothing.
  int PollSound();
  int ProcessBlock(Complex* in, double* out, int n);
  // The band-pass FIR stage of ProcessBlock alone, in place.
  void BandPassFir(Complex* in, int n);
  void DesignFmAudioFilter(int N);
  void OpenDevices();
  void CloseDevices();
  void ReopenDevices();
  void StartCaptureBuffer();
  int ReadCapture();
  void WritePlayback(int n);

  // Read-only views of the engine's state.
  bool isIdle() const { return idle_.load(); }
  double afGain() const { return afGain_; }
  Complex tuningStep() const { return tuneStep_; }
  Complex tuningOscillator() const { return oscillator_; }
  int tapCount() const { return tapCount_; }
  const double* tapReal() const { return tapRe_; }
  const double* tapImag() const { return tapIm_; }
  int fmTapCount() const { return fmTapCount_; }
  const double* fmTaps() const { return fmTaps_; }
  int fmRingPosition() const { return fmRingPos_; }
  int ringPosition() const { return ringPos_; }
  const int* filterSizes() const { return filterSizes_; }
  int demodMode() const { return demodMode_; }
  bool sidebandSwap() const { return sidebandSwap_; }
  int agcOn() const { return agcOn_; }
  double agcRelease() const { return agcRelease_; }
  bool gain10dB() const { return gain10dB_; }
  double gainState() const { return gainState_; }
  int smeterCounter() const { return smeterCounter_; }
  int bandwidth() const { return bandwidth_; }
  int passbandCentre() const { return passbandCentre_; }
  const BiquadLowPass* lowPass() const { return lowPass_; }
  int sampleRate() const { return sampleRate_; }
  int workingRate() const { return workingRate_; }
  int latencyMs() const { return latency_; }
  int bufferPolls() const { return bufferPolls_; }
  int latencyLow() const { return latencyWindow_.bottom; }
  int latencyHigh() const { return latencyWindow_.top; }
  int latencyStep() const { return latencyWindow_.step; }
  int playbackBufferSize() const { return playbackSize_; }
  int writeCursor() const { return writeCursor_; }
  int iChannel() const { return iChannel_; }
  int qChannel() const { return qChannel_; }
  QString captureDeviceText() const { return QString::fromLatin1(captureDevText_); }
  QString playbackDeviceText() const { return QString::fromLatin1(playbackDevText_); }
  bool captureRunning() const { return captureRunning_; }
  bool playbackStarted() const { return playbackStarted_; }
  bool hasCaptureBuffer() const { return captureBuffer_ != nullptr; }
  bool hasPlaybackBuffer() const { return playbackBuffer_ != nullptr; }
  bool hasPlaybackDevice() const { return playbackDevice_ != nullptr; }
  int transformSize() const { return transformSize_; }
  int transformsPerFrame() const { return transformsPerFrame_; }
  const Complex* inputBlock() const { return inBlock_; }
  Complex* inputBlock() { return inBlock_; }
  const double* outputBlock() const { return outBlock_; }
  double* outputBlock() { return outBlock_; }

  // Milliseconds between the attempts to get lost devices back.
  static constexpr int kRetryMs = 1000;

  // trunc(10 ln rms) + 30 of a block; a silent block gives -2,147,483,618.
  static int SMeterValue(double sumSquares, int n);

 signals:
  void Set_Graph(int count, double* values);
  void Sed_SMeter(int value);

 public slots:
  void set_tune(int vfo);
  void SetupSound(QString dev, QString dev_out, QString rate, bool chan_conf, bool swap_usb_lsb,
                  int* f_sizes, int latency, int card_buffer_polls);
  void SetAudioVol(int v);
  void set_agc(int use, double Release, bool Gain_db);

 private slots:
  void Get_Graph();

 private:
  static void DspThreadProc(TqSdrCore* engine);
  void DspLoop();
  // Sleeps as the platform's 1 ms timer does: rounded up to whole milliseconds.
  static void SleepUs(int us);
  // The longest the DSP thread sleeps while it has nothing to do until it is
  // woken (idle, or no capture running): every change that gives it work
  // wakes it at once; this only bounds a wake that never comes.
  static constexpr int kWaitForWakeUs = 100000;
  // Leaves idle: the DSP thread polls again from now on.
  void RunDsp();
  // The engine lock for the GUI thread, which may wait. A poll that found
  // the lock taken (pollWanted_) comes back within a millisecond; the GUI
  // lets it have its turn first, so that operations however frequent never
  // shut the DSP thread out. An idle DSP thread, or one that has not come
  // back within kGuiYieldMs (a machine busy on every core), is not waited
  // for.
  std::unique_lock<std::mutex> LockFromGui();
  static constexpr int kGuiYieldMs = 50;
  // Stops the DSP thread for good (destructor and process exit).
  void HaltThread();
  static void HaltAllEngines();

  // Lost devices. NoteLoss (DSP thread) passes a sound call's result on and
  // notes a device that went away; while the capture is away PollLost
  // stands in for the poll, and RetrySound (GUI thread, every kRetryMs) sets
  // the stored configuration up again until the devices are back.
  SoundResult NoteLoss(SoundResult r, bool capture);
  // After a set-up (engine lock held): without a running capture or a
  // playback buffer, the retries go on until both are there.
  void NoteSetupFailed();
  int PollLost();
  void RetrySound();
  // After a set-up while the devices were lost: whether they are back, and
  // if so says so. Engine lock held.
  void CheckRegained();
  // The loss a poll found, said on standard output by a GUI operation (a
  // retry, a set-up, a stop): the DSP thread never writes there, where a
  // terminal or pipe that does not take the line would hold it.
  void SayLoss();
  // A failure line on standard output, except during a retry (the loss was
  // said once already).
  void Report(const char* message) const;
  // Whether SetupSound can run a rate text and latency; if not, says so in
  // one line on standard output. On success *rate holds the rate in Hz.
  static bool CheckSoundConfiguration(const QString& rateText, int latency, int* rate);

  // Bodies of the public operations, run with the engine lock held.
  void SetBandwidthLocked(int width, int centre);
  void SetupSpectrumLocked();
  void FreeSpectrum();
  void SpectrumTap(const Complex* in, int n);
  // Turns a ring stored twice (slot i and i + size hold the same sample)
  // so that position `pos` becomes 0, the samples keeping their order.
  static void RestartRing(double* ring, int size, int pos);
  void BandPassChunk(double* io, int n);
  void StartFmFromThePast();
  void BandPassPast(const double* ring, int count, double* y) const;
  void FmAudioFir(double* out, int n);

  // Reading the capture (ReadCapture's steps). The positions are byte
  // offsets into the capture buffer.
  bool CapturePositions(uint32_t* fresh, uint32_t* read);
  void GiveBackCapture(uint32_t upTo);
  int TakeCapture(uint32_t stale, uint32_t bytes);
  int DcBlockCapture(int frames);

  // The latency window, in bytes of the playback buffer: the writer keeps
  // its lead over the play position from `bottom` (L, the latency's bytes)
  // to `top` (3L), stepping the play position by `step` (L/2) when a write
  // leaves it outside; a writer seated afresh ends its block in the
  // `middle` (2L). A block that would carry the writer more than a step
  // past the top loses its oldest frames in whole steps instead, as that
  // many steps of the play position would have lost.
  struct Window {
    int bottom = 0;
    int middle = 0;
    int top = 0;
    int step = 0;
    int reseatLimit() const { return top + step; }
  };
  // Writing the playback (WritePlayback's steps).
  int PlaceBlock(int n);
  int SeatMidWindow(int64_t play, int n);
  void FilterBlock(int n, int skip);
  bool WriteBlock(int frames);
  void StartPlaying();
  void KeepWriterInWindow();
  void FollowPlayPosition();
  int64_t PlayRun(uint32_t play) const;
  bool PlayedPastWriter(uint32_t play) const;

  // Capture side.
  uint32_t capturePos_ = 0;
  uint32_t lastReadPos_ = 0;
  // Capture from a pause was given back unread: the next block written is
  // seated afresh.
  bool pauseRead_ = false;
  SoundBufferDesc captureDesc_;
  SoundCaptureDevice* captureDevice_ = nullptr;
  SoundCaptureBuffer* captureBuffer_ = nullptr;
  int16_t captureStaging_[kStagingSamples];

  // Playback side.
  SoundBufferDesc playbackDesc_;
  SoundPlaybackDevice* playbackDevice_ = nullptr;
  SoundPlaybackBuffer* playbackBuffer_ = nullptr;
  int16_t playbackStaging_[kStagingSamples];
  int writeCursor_ = 0;
  int playbackSize_ = 0;
  // How far the play position has run since the latest write, followed
  // from `followedPlay_`, and the writer's lead after that write (-1:
  // nothing written since the devices opened).
  uint32_t followedPlay_ = 0;
  int64_t playedSinceWrite_ = 0;
  int64_t leadAfterWrite_ = -1;
  Window latencyWindow_;
  SoundWaveFormat waveFormat_;

  // DSP parameters.
  int agcOn_ = 0;
  double afGain_ = 0.015;
  int transformSize_ = 0;
  int demodMode_ = 0;
  int transformsPerFrame_ = 0;
  Complex tuneStep_{0.0, 0.0};

  // Band-pass FIR. The rings hold the last kMaxTaps inputs, I and Q, for
  // every mode and every filter length (AM and FM filter the same samples,
  // only with other taps), so a redesign or a mode change puts the new taps
  // on the true history and the audio goes on without a break. Each ring is
  // stored twice in a row (slot i and i + kMaxTaps hold the same sample), so
  // every dot product reads one contiguous stretch.
  alignas(64) double tapRe_[kMaxTaps + 7];
  alignas(64) double tapIm_[kMaxTaps + 7];
  alignas(64) double ringI_[2 * kMaxTaps];
  alignas(64) double ringQ_[2 * kMaxTaps];
  int fmTapCount_ = 0;
  double* fmTaps_ = nullptr;
  double* fmRing_ = nullptr;  // 2 * fmTapCount_, stored twice like the FIR rings
  int tapCount_ = 0;
  int ringPos_ = 0;  // next write position in ringI_ and ringQ_, below kMaxTaps
  // The demodulator mode of the last design, -1 before the first: the FM
  // audio filter's history is kept only from one FM design to the next.
  int designMode_ = -1;
  // A block is filtered from straight copies of the rings: the L - 1 samples
  // before it, oldest first, then the block itself. The kernel then reads
  // every output's samples as one run and computes many outputs per pass.
  alignas(64) double firInI_[kMaxTaps + kMaxFrames];
  alignas(64) double firInQ_[kMaxTaps + kMaxFrames];
  alignas(64) double firOutI_[kMaxFrames];
  alignas(64) double firOutQ_[kMaxFrames];

  double agcRelease_ = 0.001;
  bool gain10dB_ = false;
  bool sidebandSwap_ = false;
  double gainState_ = 1.0;

  // Spectrum.
  SpectrumBuffer* specA_ = nullptr;
  SpectrumBuffer* specB_ = nullptr;
  SpectrumBuffer* filling_ = nullptr;
  double* accumulator_ = nullptr;
  double* window_ = nullptr;
  int transformsSinceFrame_ = 0;

  // Sound configuration.
  char captureDevText_[128];
  char playbackDevText_[128];
  int sampleRate_ = 44100;
  int bufferPolls_ = 5000;
  int latency_ = 50;
  int iChannel_ = 0;
  int qChannel_ = 1;
  BiquadLowPass* lowPass_ = nullptr;
  int* ownFilterSizes_ = nullptr;
  int* filterSizes_ = nullptr;
  int workingRate_ = 44100;
  int iChannelInUse_ = 0;
  int qChannelInUse_ = 1;

  alignas(64) Complex inBlock_[kMaxFrames];
  alignas(64) double outBlock_[kMaxFrames];

  int smeterCounter_ = 0;
  bool smeterMeasuring_ = false;
  std::atomic<bool> idle_{true};
  int bandwidth_ = 2500;
  int passbandCentre_ = 1400;
  std::mutex lock_;
  // Set by the DSP thread from the start of a poll until it holds the lock.
  std::atomic<bool> pollWanted_{false};

  // State that survives every re-opening of the devices.
  std::vector<SoundDeviceId> deviceTable_;
  bool captureRunning_ = false;
  bool playbackStarted_ = false;
  double dcI_ = 0.0;
  double dcQ_ = 0.0;
  Complex oscillator_{1.0, 0.0};
  double fmI1_ = 10.0, fmQ1_ = 0.0, fmI2_ = 10.0, fmQ2_ = 0.0;
  bool fmRunning_ = false;  // the last block was demodulated as FM
  int fmRingPos_ = 0;

  // Lost devices: set from the poll that found a device gone (a sound call
  // answered SOUND_ERR_BUFFERLOST) until a sound set-up has it back.
  std::atomic<bool> soundLost_{false};
  std::atomic<bool> lossUnsaid_{false};  // a loss not yet said (SayLoss)
  bool captureLost_ = false;             // the capture buffer open now is lost
  bool lostHadPlayback_ = false;         // what has to come back besides the capture
  bool retrying_ = false;
  // The devices were lost under running streams (not missing at a set-up):
  // polls run the chain on silence meanwhile.
  bool lostWhileRunning_ = false;
  // Names of the devices the index texts named when they were last opened;
  // a retry opens the same ones.
  QString captureOpened_;
  QString playbackOpened_;
  std::chrono::steady_clock::time_point silenceLast_;
  double silenceDue_ = 0.0;  // frames of silence owed to the chain
  QTimer* retryTimer_ = nullptr;
  // The DSP thread's sleep between two polls; learnt by the pacer under the
  // engine lock, read by the loop after the poll.
  CapturePacer pacer_;
  std::atomic<int> pollWaitUs_{CapturePacer::kRetryUs};

  std::atomic<bool> stop_{false};
  // Where the DSP thread sleeps between polls and while idle; woken when
  // the engine runs again, a capture starts or the thread is to stop.
  ThreadGate dspGate_;
  std::thread thread_;
};
