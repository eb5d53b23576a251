/*
 * Counts wakes in one atomic word that doubles as a Linux futex; on other systems the waiter
 * sleeps at most a millisecond at a time.
 */
#include "ThreadGate.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#else
#include <algorithm>
#include <chrono>
#include <thread>
#endif

namespace {
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
                  std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the counter's own word");
}  // namespace

void ThreadGate::wait(uint32_t ticket, int64_t us) const {
  if (us <= 0 || count_.load(std::memory_order_acquire) != ticket) return;
#ifdef __linux__
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(us / 1000000);
  ts.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  // The kernel compares the word with the ticket again before sleeping, so a wake since the check
  // above ends the call at once.
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&count_), FUTEX_WAIT_PRIVATE, ticket, &ts,
          nullptr, 0);
#else
  // Without a wait on the word: short sleeps, looking in between.
  std::this_thread::sleep_for(std::chrono::microseconds(std::min<int64_t>(us, 1000)));
#endif
}

void ThreadGate::wake() {
  // The count must change before the system call, or a woken thread could find its ticket still
  // current.
  count_.fetch_add(1, std::memory_order_acq_rel);
#ifdef __linux__
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&count_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
#endif
}
