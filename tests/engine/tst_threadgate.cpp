#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include "ThreadGate.h"

namespace {
using Clock = std::chrono::steady_clock;
constexpr int64_t kLongUs = 60 * 1000000;  // a wait no wake should need to end

double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}
}  // namespace

class TstThreadGate : public QObject {
  Q_OBJECT
 private slots:
  void wakeEndsTheWait_data();
  void wakeEndsTheWait();
  void waitWithoutWakeEndsInTime();
};

// A wake given after the waiter took its ticket ends the wait, whether the
// waiter was asleep by then or only about to sleep: none is lost between a
// look at the state and the sleep.
void TstThreadGate::wakeEndsTheWait_data() {
  QTest::addColumn<bool>("wakeBeforeSleep");
  QTest::newRow("woken while asleep") << false;
  QTest::newRow("woken before it sleeps") << true;
}

void TstThreadGate::wakeEndsTheWait() {
  QFETCH(bool, wakeBeforeSleep);
  ThreadGate gate;
  std::atomic<bool> ticketTaken{false}, mayWait{false};
  double waited = -1.0;
  std::thread waiter([&] {
    const uint32_t ticket = gate.ticket();
    ticketTaken.store(true);
    while (!mayWait.load()) std::this_thread::yield();
    const auto start = Clock::now();
    while (gate.ticket() == ticket && SecondsSince(start) < 30.0) gate.wait(ticket, kLongUs);
    waited = SecondsSince(start);
  });
  while (!ticketTaken.load()) std::this_thread::yield();
  if (wakeBeforeSleep) gate.wake();
  mayWait.store(true);
  if (!wakeBeforeSleep) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    gate.wake();
  }
  waiter.join();
  QVERIFY2(waited >= 0.0 && waited < 30.0, qPrintable(QString::number(waited)));
}

// Without a wake the wait ends when its time is up.
void TstThreadGate::waitWithoutWakeEndsInTime() {
  ThreadGate gate;
  const auto start = Clock::now();
  gate.wait(gate.ticket(), 20000);
  QVERIFY(SecondsSince(start) < 30.0);
}

QTEST_MAIN(TstThreadGate)
#include "tst_threadgate.moc"
