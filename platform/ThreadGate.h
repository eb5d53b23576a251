#pragma once
// A place where one thread sleeps until another wakes it, or a time has
// passed, without either of them taking a lock: the waker only counts and
// asks the system to wake the sleepers, so a sleeper at real-time priority
// never waits on a normal thread that was preempted while holding
// something. The waiter takes a ticket before it looks at the state it
// waits on; a wake given after the ticket ends the wait at once, so none is
// lost between the look and the sleep.

#include <atomic>
#include <cstdint>

class ThreadGate {
 public:
  uint32_t ticket() const { return count_.load(std::memory_order_acquire); }
  // Sleeps until wake() is called after `ticket` was taken, or `us`
  // microseconds have passed. May return early; callers look again.
  void wait(uint32_t ticket, int64_t us) const;
  // Ends every wait under an older ticket.
  void wake();

 private:
  std::atomic<uint32_t> count_{0};
};
