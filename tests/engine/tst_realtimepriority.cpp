#include <QtTest>

#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "RealtimePriority.h"
#include "engine_test_util.h"

using namespace enginetest;

namespace {

struct Sched {
  int policy = -1;  // -1: no such thread
  int priority = 0;
};

Sched SchedOf(pid_t tid) {
  Sched s;
  sched_param p{};
  s.policy = sched_getscheduler(tid);
  if (s.policy >= 0) s.policy &= ~SCHED_RESET_ON_FORK;
  if (sched_getparam(tid, &p) == 0) s.priority = p.sched_priority;
  return s;
}

// The id of the process's thread named `name`, as /proc shows it; 0 if none.
pid_t ThreadId(const std::string& name) {
  pid_t id = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return id;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string n;
    std::getline(comm, n);
    if (n == name) {
      id = std::atoi(e->d_name);
      break;
    }
  }
  closedir(d);
  return id;
}

// The scheduling of the process's thread named `name`.
Sched ThreadSched(const std::string& name) {
  const pid_t id = ThreadId(name);
  return id ? SchedOf(id) : Sched{};
}

// How often thread `tid` of this process has gone to sleep or been
// preempted so far.
long Switches(pid_t tid) {
  std::ifstream status("/proc/self/task/" + std::to_string(tid) + "/status");
  long total = 0;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      total += std::atol(line.substr(line.find(':') + 1).c_str());
  return total;
}

// The calling thread's scheduling, after `body` ran on a thread of its own.
template <class Body>
Sched OnThread(Body body) {
  Sched s;
  std::thread([&] {
    body();
    s = SchedOf(0);
  }).join();
  return s;
}

// Whether this process may raise a thread at all (root, or a real-time grant).
bool Grantable() {
  rlimit rl{};
  getrlimit(RLIMIT_RTPRIO, &rl);
  return geteuid() == 0 || rl.rlim_cur > 0;
}

// While alive, the calling thread stands as an unprivileged user does: no
// CAP_SYS_NICE in its effective set (threads it starts inherit that), and the
// process's RLIMIT_RTPRIO at `limit`. Both come back afterwards. Applied
// false when the limit cannot be set (above an unprivileged hard limit).
class Unprivileged {
 public:
  explicit Unprivileged(rlim_t limit) {
    getrlimit(RLIMIT_RTPRIO, &saved_);
    hdr_.version = _LINUX_CAPABILITY_VERSION_3;
    hdr_.pid = 0;
    capsRead_ = syscall(SYS_capget, &hdr_, caps_) == 0;
    if (capsRead_) {
      __user_cap_data_struct dropped[2];
      std::memcpy(dropped, caps_, sizeof dropped);
      dropped[CAP_TO_INDEX(CAP_SYS_NICE)].effective &= ~CAP_TO_MASK(CAP_SYS_NICE);
      syscall(SYS_capset, &hdr_, dropped);
    }
    rlimit rl = saved_;
    rl.rlim_cur = limit;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < limit) rl.rlim_max = limit;
    applied = setrlimit(RLIMIT_RTPRIO, &rl) == 0;
  }
  ~Unprivileged() {
    setrlimit(RLIMIT_RTPRIO, &saved_);
    if (capsRead_) syscall(SYS_capset, &hdr_, caps_);
  }
  bool applied = false;

 private:
  rlimit saved_{};
  __user_cap_header_struct hdr_{};
  __user_cap_data_struct caps_[2]{};
  bool capsRead_ = false;
};

template <class Pred>
bool WaitFor(Pred pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A complex tone at the input, 441 frames a call.
std::vector<int16_t> ToneChunk(int64_t* next) {
  std::vector<int16_t> v(2 * 441);
  for (int k = 0; k < 441; ++k, ++*next) {
    const double ph = kTwoPi * 1000.0 * double(*next) / 44100.0;
    v[2 * k] = int16_t(std::lround(8000.0 * std::cos(ph)));
    v[2 * k + 1] = int16_t(std::lround(8000.0 * std::sin(ph)));
  }
  return v;
}

int g_sizes[3] = {240, 240, 200};

}  // namespace

class TstRealtimePriority : public QObject {
  Q_OBJECT
 private slots:
  void grantFollowsTheLimit_data();
  void grantFollowsTheLimit();
  void threadsStartedByARaisedOneRunNormally();
  void threadsStartedByACallAreRaised();
  void dspThreadRaisedWhereGranted();
  void refusedReceiverPlaysOnQuietly();
  void dspThreadWithoutWorkSleeps_data();
  void dspThreadWithoutWorkSleeps();

 private:
  MemorySound sound_;
};

// Unprivileged, the thread gets our priority or the lower one the limit
// allows; with no grant it stays a normal thread and says so.
void TstRealtimePriority::grantFollowsTheLimit_data() {
  QTest::addColumn<int>("limit");
  QTest::addColumn<int>("policy");
  QTest::addColumn<int>("priority");
  QTest::newRow("no grant") << 0 << int(SCHED_OTHER) << 0;
  QTest::newRow("lower limit") << 1 << int(SCHED_RR) << 1;
  QTest::newRow("limit at ours") << RealtimePriority::kPriority << int(SCHED_RR)
                                 << RealtimePriority::kPriority;
  QTest::newRow("higher limit") << 99 << int(SCHED_RR) << RealtimePriority::kPriority;
}

void TstRealtimePriority::grantFollowsTheLimit() {
  QFETCH(int, limit);
  QFETCH(int, policy);
  QFETCH(int, priority);
  bool applied = false, raised = false, realtime = false;
  const Sched s = OnThread([&] {
    Unprivileged user{rlim_t(limit)};
    applied = user.applied;
    raised = RealtimePriority::raiseCurrentThread();
    realtime = RealtimePriority::currentThreadIsRealtime();
  });
  if (!applied) QSKIP("this user's hard RLIMIT_RTPRIO is below the case's limit");
  QCOMPARE(s.policy, policy);
  QCOMPARE(s.priority, priority);
  QCOMPARE(raised, policy != SCHED_OTHER);
  QCOMPARE(realtime, raised);
}

// Whatever a raised thread starts (a library's worker, a process) begins at
// normal priority: only the threads that feed the device are raised.
void TstRealtimePriority::threadsStartedByARaisedOneRunNormally() {
  if (!Grantable()) QSKIP("this user may not raise a thread");
  Sched child;
  bool raised = false;
  const Sched parent = OnThread([&] {
    raised = RealtimePriority::raiseCurrentThread();
    std::thread([&] { child = SchedOf(0); }).join();
  });
  QVERIFY(raised);
  QCOMPARE(parent.policy, int(SCHED_RR));
  QCOMPARE(child.policy, int(SCHED_OTHER));
}

// What a sound library starts while a stream opens (its own thread) is
// raised; threads that were there before stay as they were.
void TstRealtimePriority::threadsStartedByACallAreRaised() {
  if (!Grantable()) QSKIP("this user may not raise a thread");
  std::atomic<bool> done{false};
  std::atomic<pid_t> earlierTid{0}, laterTid{0};
  auto park = [&](std::atomic<pid_t>* tid) {
    tid->store(pid_t(syscall(SYS_gettid)));
    while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  std::thread earlier(park, &earlierTid);
  while (earlierTid.load() == 0) std::this_thread::yield();
  const std::vector<int> before = RealtimePriority::processThreads();
  QVERIFY(std::is_sorted(before.begin(), before.end()));
  QVERIFY(std::binary_search(before.begin(), before.end(), int(earlierTid.load())));
  std::thread later(park, &laterTid);  // the "library's" thread
  while (laterTid.load() == 0) std::this_thread::yield();
  RealtimePriority::raiseThreadsSince(before);
  const Sched raised = SchedOf(laterTid.load());
  const Sched kept = SchedOf(earlierTid.load());
  const Sched caller = SchedOf(0);
  done.store(true);
  earlier.join();
  later.join();
  QCOMPARE(raised.policy, int(SCHED_RR));
  QCOMPARE(raised.priority, RealtimePriority::kPriority);
  QCOMPARE(kept.policy, int(SCHED_OTHER));
  QCOMPARE(caller.policy, int(SCHED_OTHER));
}

void TstRealtimePriority::dspThreadRaisedWhereGranted() {
  if (!Grantable()) QSKIP("this user may not raise a thread");
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  QVERIFY(WaitFor([] { return ThreadSched("tq-dsp").policy == SCHED_RR; }, 2000));
  const Sched s = ThreadSched("tq-dsp");
  QVERIFY(s.priority >= 1 && s.priority <= RealtimePriority::kPriority);
  e->StopSound();
}

// An ordinary user with no real-time grant: the receiver plays as before,
// its DSP thread at normal priority, and nothing is said on the terminal.
void TstRealtimePriority::refusedReceiverPlaysOnQuietly() {
  Unprivileged user(0);
  QVERIFY(user.applied);
  MemorySoundBackend& snd = sound_.snd;
  snd.takeWritten();
  StdoutCapture out;
  StderrCapture err;
  EnginePtr e = NewEngine();
  e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  e->SetDemodMode(2);
  e->SetBandwidth(2400, 1400);
  // Input at its own pace, 10 ms a step, until a second of loud audio was
  // written (at most 5 s).
  int64_t next = 0;
  int loud = 0;
  for (int i = 0; i < 500 && loud < 2 * 44100; ++i) {
    snd.advanceTime(441 / 44100.0);  // the device delivers at its own pace
    snd.pushCapture(ToneChunk(&next));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int16_t v : snd.takeWritten()) loud += std::abs(int(v)) > 1000;
  }
  const bool played = loud >= 2 * 44100;
  const Sched dsp = ThreadSched("tq-dsp");
  e->StopSound();
  e.reset();
  const std::string said = out.text() + err.text();
  QVERIFY(played);
  QCOMPARE(dsp.policy, int(SCHED_OTHER));
  QCOMPARE(QString::fromStdString(said), QString());
}

// A DSP thread with nothing to do sleeps until it is given work: at
// real-time priority, an engine that looked every millisecond whether it
// had any would cost the machine a thousand wake-ups a second, and a few
// dozen such engines would crowd out the threads that feed the devices.
void TstRealtimePriority::dspThreadWithoutWorkSleeps_data() {
  QTest::addColumn<int>("state");
  QTest::newRow("before any set-up") << 0;
  QTest::newRow("sound stopped") << 1;
  QTest::newRow("capture refused to start") << 2;
}

void TstRealtimePriority::dspThreadWithoutWorkSleeps() {
  QFETCH(int, state);
  MemorySoundBackend& snd = sound_.snd;
  EnginePtr e = NewEngine();
  if (state == 1) {
    e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
    e->StopSound();
  } else if (state == 2) {
    snd.failAlways(MemorySoundBackend::Op::CaptureStart, SOUND_ERR_GENERIC);
    e->SetupSound("0", "0", "44100", false, false, g_sizes, 50, 5000);
  }
  pid_t dsp = 0;
  WaitFor([&] { return (dsp = ThreadId("tq-dsp")) > 0; }, 5000);  // named as it starts
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long before = Switches(dsp);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const long woke = Switches(dsp) - before;
  snd.clearFailures();
  e.reset();
  QVERIFY(dsp > 0);
  QVERIFY2(woke < 50, qPrintable(QString("%1 wake-ups in 0.5 s").arg(woke)));
}

QTEST_MAIN(TstRealtimePriority)
#include "tst_realtimepriority.moc"
