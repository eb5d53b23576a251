#include "RealtimePriority.h"

#ifdef __linux__
#include <sched.h>
#include <sys/resource.h>
#endif

#include <algorithm>

#ifdef __linux__
namespace {

bool setRoundRobin(int priority) {
  sched_param p{};
  p.sched_priority = priority;
  // Pid 0 is the calling thread alone.
  return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0;
}

// The highest priority RLIMIT_RTPRIO lets an unprivileged thread ask for.
int limitPriority() {
  rlimit rl{};
  if (getrlimit(RLIMIT_RTPRIO, &rl) != 0) return 0;
  if (rl.rlim_cur == RLIM_INFINITY) return RealtimePriority::kPriority;
  return static_cast<int>(std::min<rlim_t>(rl.rlim_cur, RealtimePriority::kPriority));
}

}  // namespace
#endif

bool RealtimePriority::raiseCurrentThread() {
#ifdef __linux__
  if (setRoundRobin(kPriority)) return true;
  // A privileged process is granted any priority; otherwise only up to the
  // limit.
  const int limit = limitPriority();
  return limit > 0 && limit < kPriority && setRoundRobin(limit);
#else
  return false;
#endif
}

bool RealtimePriority::currentThreadIsRealtime() {
#ifdef __linux__
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
#else
  return false;
#endif
}
