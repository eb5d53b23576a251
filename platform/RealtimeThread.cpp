#include "RealtimeThread.h"

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

bool RealtimeThread::request(int priority) {
#ifdef __linux__
  struct rlimit limit {};
  // Without a capability the kernel refuses anything above the limit; with
  // one the limit does not apply, so a limit of 0 still gets the attempt.
  if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur > 0 && limit.rlim_cur < rlim_t(priority))
    priority = int(limit.rlim_cur);
  if (priority < 1) return false;
  struct sched_param p {};
  p.sched_priority = priority;
  // Pid 0 is the calling thread. Children started from it (the mixer
  // launcher) do not inherit the class.
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0;
#else
  (void)priority;
  return false;
#endif
}

void RealtimeThread::requestOnce() {
  static thread_local bool asked = false;
  if (asked) return;
  asked = true;
  request(kCallbackPriority);
}
