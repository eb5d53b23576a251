// A filter redesign is never heard as a click: a steady tone through the
// real chain (capture, block processing, playback low-pass, the played
// samples) stays, sample by sample, on the output of an engine that had the
// new filters all along. The band-pass FIR, the FM audio filter and the
// playback low-pass go on from the history they have; only a new filter on
// that same history may change the sound.

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "engine_test_util.h"

using namespace enginetest;

namespace {

constexpr int kChunk = 441;  // frames per poll: 10 ms
constexpr int kChunks = 40;
constexpr int kFirstRedesign = 20;  // every filter long settled
// The tone comes out at about half of full scale.
constexpr double kToneHz = -1000.0;  // 1000 Hz of USB audio
constexpr double kToneAmp = 1200.0;
// How far the output may stray from the ideal: 1 % of the tone's level
// (0.09 dB, more than the passband ripple of the Hamming-windowed
// band-pass), and the last bits of the 16-bit conversion.
constexpr double kRipple = 0.01;
constexpr double kLsb = 2.0;
// The playback low-pass's glide from one output to another: its poles decay
// to a hundredth within about 20 samples at the cut-offs used here.
constexpr size_t kLowPassGlide = 44;

struct Setting {
  int mode, width, centre;
  bool operator<(const Setting& o) const {
    return std::tie(mode, width, centre) < std::tie(o.mode, o.width, o.centre);
  }
};

// A redesign before poll `chunk`. A press of a mode button sets the mode
// and then the bandwidth, as the main window does.
struct Redesign {
  int chunk;
  Setting to;
  bool modeButton;
};

struct Case {
  const char* name;
  Setting start;
  std::vector<Redesign> redesigns;
};

const Setting kUsb{3, 2400, 1400};

std::vector<Case> Cases() {
  std::vector<Case> cases = {
      {"same values, bandwidth button",
       kUsb,
       {{kFirstRedesign, kUsb, false}, {kFirstRedesign + 3, kUsb, false}}},
      {"same values, mode button",
       kUsb,
       {{kFirstRedesign, kUsb, true}, {kFirstRedesign + 3, kUsb, true}}},
      {"another bandwidth",
       kUsb,
       {{kFirstRedesign, {3, 3000, 1700}, false}, {kFirstRedesign + 5, {3, 1800, 1100}, false}}},
      {"another shift", kUsb, {{kFirstRedesign, {3, 2400, 1250}, false}}},
      // CW upper has its own order: the filter grows and shrinks again
      // before the longer one has run through a filter length.
      {"CW upper and back",
       kUsb,
       {{kFirstRedesign, {1, 2400, 1400}, true}, {kFirstRedesign + 2, kUsb, true}}},
      {"AM and back",
       kUsb,
       {{kFirstRedesign, {4, 2400, 0}, true}, {kFirstRedesign + 2, kUsb, true}}},
      {"LSB", kUsb, {{kFirstRedesign, {2, 2400, 1400}, true}}},
      // FM: a steady carrier is silence; the FM audio filter keeps it so.
      {"FM, another bandwidth", {5, 10000, 0}, {{kFirstRedesign, {5, 6000, 0}, false}}},
      // Into FM: the discriminator and the FM audio filter go on from the
      // signal's past, as if FM had been running all along.
      {"USB into FM", kUsb, {{kFirstRedesign, {5, 10000, 0}, true}}},
      {"CW upper into FM", {1, 1000, 1000}, {{kFirstRedesign, {5, 10000, 0}, true}}},
      {"AM into FM and back",
       {4, 6000, 0},
       {{kFirstRedesign, {5, 6000, 0}, true}, {kFirstRedesign + 5, {4, 6000, 0}, true}}},
      {"FM, USB and FM again",
       {5, 10000, 0},
       {{kFirstRedesign, kUsb, true}, {kFirstRedesign + 5, {5, 10000, 0}, true}}},
  };
  // A drag of the shift slider: a redesign every poll, closer together than
  // the longest filters are long.
  Case drag{"shift drag", kUsb, {}};
  for (int i = 1; i <= 12; ++i)
    drag.redesigns.push_back({kFirstRedesign + i - 1, {3, 2400, 1400 - 15 * i}, false});
  cases.push_back(drag);
  return cases;
}

// One run: for every frame the chain's audio (the output block, before the
// playback low-pass, at 32-bit scale), the played sample, and how many
// redesigns had come before its poll.
struct Run {
  std::vector<double> audio;
  std::vector<double> played;
  std::vector<int> redesignsBefore;
};

Run Receive(MemorySoundBackend& snd, int* sizes, const Setting& start,
            const std::vector<Redesign>& redesigns) {
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  e->StopSound();  // the test polls and plays itself
  e->SetAudioVol(10);
  e->SetDemodMode(start.mode);
  e->SetBandwidth(start.width, start.centre);
  e->ReopenDevices();
  e->StartCapture();
  snd.takeWritten();

  Run r;
  size_t next = 0;
  std::vector<int16_t> frames(2 * kChunk);
  for (int c = 0, t = 0; c < kChunks; ++c) {
    for (; next < redesigns.size() && redesigns[next].chunk == c; ++next) {
      const Setting& to = redesigns[next].to;
      if (redesigns[next].modeButton) e->SetDemodMode(to.mode);
      e->SetBandwidth(to.width, to.centre);
    }
    for (int k = 0; k < kChunk; ++k, ++t) {
      const double ph = kTwoPi * kToneHz * t / 44100.0;
      frames[2 * k] = int16_t(std::lround(kToneAmp * std::cos(ph)));
      frames[2 * k + 1] = int16_t(std::lround(kToneAmp * std::sin(ph)));
    }
    snd.pushCapture(frames);
    const int n = e->PollSound();
    snd.advancePlayFrames(kChunk);
    const std::vector<int16_t> w = snd.takeWritten();
    if (w.size() != 2 * size_t(n)) return Run();  // the writer skipped: no run to compare
    for (int k = 0; k < n; ++k) {
      r.audio.push_back(e->outputBlock()[k]);
      r.played.push_back(w[2 * size_t(k)]);
      r.redesignsBefore.push_back(int(next));
    }
  }
  e->CloseDevices();
  return r;
}

// A switch into FM: the new mode with the filter designed for it, in the
// same poll as the mode buttons make it, or with a poll between the two as
// a caller that sets them one by one may. Before it the receiver ran a
// while in FM on a weaker signal (the discriminator has a history of its
// own) and then in the mode switched from.
struct FmSwitch {
  const char* name;
  Setting from;
  double carrierHz;  // where the mode switched from hears it
  bool modulated;    // swings 2 kHz at 400 Hz, or a steady carrier
  // A poll comes between the mode and its filter: the new mode runs one
  // block on the taps of the mode left.
  bool pollBetween;
};

const Setting kFm{5, 10000, 0};
constexpr int kFmFirst = 10;     // polls in FM before the other mode
constexpr int kSwitchPoll = 90;  // the switch into FM
constexpr int kSwitchPolls = 130;
constexpr int kSettled = 10;  // polls at the end of a mode that show its steady level
// The signal is heard at about a third of full scale, well below the AGC's
// threshold, so that a spike has room to show.
constexpr double kSwitchAmp = 400.0;
// The earlier FM session heard the signal 40 dB weaker (another station, or
// the band's noise).
constexpr double kWeakAmp = 4.0;

std::vector<FmSwitch> FmSwitches() {
  std::vector<FmSwitch> v;
  const struct {
    const char* name;
    Setting from;
    double carrierHz;
  } froms[] = {
      {"CW lower", {0, 1000, 1000}, 1000.0}, {"CW upper", {1, 1000, 1000}, -1000.0},
      {"LSB", {2, 2400, 1400}, 1000.0},      {"USB", {3, 2400, 1400}, -1000.0},
      {"AM", {4, 6000, 0}, -1000.0},         {"IMD", {6, 2400, 1400}, -1000.0},
  };
  for (const auto& f : froms)
    for (bool modulated : {false, true})
      for (bool between : {false, true})
        v.push_back({f.name, f.from, f.carrierHz, modulated, between});
  return v;
}

// Played samples (16-bit) and the AGC's gain after each poll.
struct SwitchRun {
  std::vector<double> played;
  std::vector<size_t> pollEnd;  // played.size() after each poll
  std::vector<double> gain;
};

SwitchRun ReceiveSwitch(MemorySoundBackend& snd, int* sizes, const FmSwitch& sw) {
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, sizes, 50, 5000);
  e->StopSound();
  e->SetAudioVol(10);
  e->set_agc(1, 0.1, false);  // AGC on, fast: a spike shows as a dip of its gain
  e->SetDemodMode(kFm.mode);
  e->SetBandwidth(kFm.width, kFm.centre);
  e->ReopenDevices();
  e->StartCapture();
  snd.takeWritten();

  SwitchRun r;
  std::vector<int16_t> frames(2 * kChunk);
  double phase = 0.0;
  for (int c = 0, t = 0; c < kSwitchPolls; ++c) {
    const Setting* to = c == kFmFirst ? &sw.from : c == kSwitchPoll ? &kFm : nullptr;
    const bool designLater = to == &kFm && sw.pollBetween;
    if (to) e->SetDemodMode(to->mode);
    if (to && !designLater) e->SetBandwidth(to->width, to->centre);
    for (int k = 0; k < kChunk; ++k, ++t) {
      const double swing = sw.modulated ? 2000.0 * std::sin(kTwoPi * 400.0 * t / 44100.0) : 0.0;
      phase += kTwoPi * (sw.carrierHz + swing) / 44100.0;
      const double amp = c < kFmFirst ? kWeakAmp : kSwitchAmp;
      frames[2 * k] = int16_t(std::lround(amp * std::cos(phase)));
      frames[2 * k + 1] = int16_t(std::lround(amp * std::sin(phase)));
    }
    snd.pushCapture(frames);
    const int n = e->PollSound();
    snd.advancePlayFrames(kChunk);
    const std::vector<int16_t> w = snd.takeWritten();
    if (w.size() != 2 * size_t(n)) return SwitchRun();
    if (designLater) e->SetBandwidth(to->width, to->centre);
    for (int k = 0; k < n; ++k) r.played.push_back(w[2 * size_t(k)]);
    r.pollEnd.push_back(r.played.size());
    r.gain.push_back(e->gainState());
  }
  e->CloseDevices();
  return r;
}

double PeakOf(const SwitchRun& r, int fromPoll, int toPoll) {
  double peak = 0.0;
  for (size_t j = r.pollEnd[size_t(fromPoll) - 1]; j < r.pollEnd[size_t(toPoll) - 1]; ++j)
    peak = std::max(peak, std::fabs(r.played[j]));
  return peak;
}

}  // namespace

class TstFilterContinuity : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void redesignKeepsTheToneOnTheIdealOutput_data();
  void redesignKeepsTheToneOnTheIdealOutput();
  void switchIntoFmStaysWithinTheSteadyLevels_data();
  void switchIntoFmStaysWithinTheSteadyLevels();

 private:
  MemorySound sound_;
};

void TstFilterContinuity::init() {
  sound_.snd.clearFailures();
  sound_.snd.takeWritten();
}

void TstFilterContinuity::redesignKeepsTheToneOnTheIdealOutput_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<bool>("best");
  const std::vector<Case> cases = Cases();
  for (bool best : {false, true})
    for (size_t i = 0; i < cases.size(); ++i)
      QTest::addRow("%s, %s", cases[i].name, best ? "Best" : "Lower") << int(i) << best;
}

// The ideal output after a redesign is that of an engine built with the
// new setting, fed the same tone from the start (and so long settled). From
// the first redesign on, the chain's audio lies within the ripple of it at
// every sample: the new taps start on the true history. So does the played
// audio, but for one thing: where the old and the new ideal differ, the
// playback low-pass, which keeps its state, glides from one to the other
// within its time constant instead of jumping. There, for a moment, the
// played audio may stray as far as the two ideals lie apart, no farther.
void TstFilterContinuity::redesignKeepsTheToneOnTheIdealOutput() {
  QFETCH(int, index);
  QFETCH(bool, best);
  const Case c = Cases()[size_t(index)];
  // The options dialog's "Best" and "Lower" orders {CW, SSB, AM-FM}.
  int sizes[3] = {240, 240, 200};
  if (best) sizes[0] = 1000, sizes[1] = 640, sizes[2] = 340;

  MemorySoundBackend& snd = sound_.snd;
  const Run got = Receive(snd, sizes, c.start, c.redesigns);
  std::map<Setting, Run> ideals;
  std::vector<const Run*> idealOf;  // by the number of redesigns done
  for (size_t i = 0; i <= c.redesigns.size(); ++i) {
    const Setting s = i ? c.redesigns[i - 1].to : c.start;
    if (!ideals.count(s)) ideals.emplace(s, Receive(snd, sizes, s, {}));
    idealOf.push_back(&ideals.at(s));
    QVERIFY(!idealOf.back()->played.empty());
  }
  QVERIFY(!got.played.empty());
  QCOMPARE(got.played.size(), idealOf[0]->played.size());

  const size_t from = size_t(kFirstRedesign - 1) * kChunk;  // the first poll reads nothing
  const std::vector<double>& before = idealOf[0]->played;
  double level = 0.0;
  for (size_t j = from / 2; j < from; ++j) level = std::max(level, std::fabs(before[j]));
  const double tol = kLsb + kRipple * level;
  const double audioTol = tol * 65536.0;  // the audio is at 32-bit scale

  size_t change = from;  // the frame of the last redesign
  double apart = 0.0;    // how far the ideals before and after it lie apart
  for (size_t j = from; j < got.played.size(); ++j) {
    const int done = got.redesignsBefore[j];
    const Run& want = *idealOf[size_t(done)];
    if (done != got.redesignsBefore[j - 1]) {
      const Run& was = *idealOf[size_t(got.redesignsBefore[j - 1])];
      change = j;
      apart = 0.0;
      for (size_t i = j - 5; i < j + 5; ++i)
        apart = std::max(apart, std::fabs(want.played[i] - was.played[i]));
    }
    const double audioOff = std::fabs(got.audio[j] - want.audio[j]);
    const double allowed = tol + (j - change < kLowPassGlide ? apart : 0.0);
    const double off = std::fabs(got.played[j] - want.played[j]);
    if (audioOff > audioTol || off > allowed)
      QFAIL(
          qPrintable(QStringLiteral("%1 ms after redesign %2 (tone level %3): the audio is %4 "
                                    "off the ideal (%5 allowed), the played sample %6 (%7 allowed)")
                         .arg((j - change) / 44.1, 0, 'f', 2)
                         .arg(done)
                         .arg(level)
                         .arg(audioOff / 65536.0, 0, 'f', 1)
                         .arg(audioTol / 65536.0, 0, 'f', 1)
                         .arg(off)
                         .arg(allowed, 0, 'f', 1)));
  }
}

void TstFilterContinuity::switchIntoFmStaysWithinTheSteadyLevels_data() {
  QTest::addColumn<int>("index");
  QTest::addColumn<bool>("best");
  const std::vector<FmSwitch> cases = FmSwitches();
  for (bool best : {false, true})
    for (size_t i = 0; i < cases.size(); ++i)
      QTest::addRow("%s, %s, %s%s", cases[i].name, cases[i].modulated ? "FM signal" : "carrier",
                    best ? "Best" : "Lower", cases[i].pollBetween ? ", poll between" : "")
          << int(i) << best;
}

// From every mode into FM: the played audio goes from the steady level of
// the mode left to that of FM, never beyond both, and the AGC, which held
// its gain before the switch, holds it through it. A discriminator that
// went on from the history of an earlier FM session read one huge phase
// step there: a sample at full scale, then the AGC's recovery.
void TstFilterContinuity::switchIntoFmStaysWithinTheSteadyLevels() {
  QFETCH(int, index);
  QFETCH(bool, best);
  const FmSwitch sw = FmSwitches()[size_t(index)];
  int sizes[3] = {240, 240, 200};
  if (best) sizes[0] = 1000, sizes[1] = 640, sizes[2] = 340;

  const SwitchRun r = ReceiveSwitch(sound_.snd, sizes, sw);
  QVERIFY(!r.played.empty());
  const double before = PeakOf(r, kSwitchPoll - kSettled, kSwitchPoll);
  const double after = PeakOf(r, kSwitchPolls - kSettled, kSwitchPolls);
  const double peak = PeakOf(r, kSwitchPoll, kSwitchPolls);
  const double gainBefore = r.gain[size_t(kSwitchPoll) - 1];
  const double gainLeast = *std::min_element(r.gain.begin() + kSwitchPoll, r.gain.end());
  qInfo("levels: before %.0f, FM %.0f; peak after the switch %.0f; AGC gain %.4f, least %.4f",
        before, after, peak, gainBefore, gainLeast);
  QVERIFY2(before > 1000.0, "the mode switched from hears the signal");
  QVERIFY2(gainBefore > 0.999, "the AGC holds its gain before the switch");
  // 5 % above the louder steady level, and the last bits of the 16-bit
  // conversion.
  QVERIFY2(peak <= 1.05 * std::max(before, after) + kLsb, "a spike beyond both steady levels");
  QVERIFY2(gainLeast > 0.999, "the AGC dipped");
}

QTEST_GUILESS_MAIN(TstFilterContinuity)
#include "tst_filtercontinuity.moc"
