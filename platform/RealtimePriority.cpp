/*
 * Moves threads to round-robin scheduling, trying kPriority first and then whatever lower priority
 * RLIMIT_RTPRIO permits. To catch threads a library starts, the caller takes processThreads before
 * the library call and passes that list to raiseThreadsSince afterwards. No state is kept between
 * calls; outside Linux nothing is raised and the list is empty.
 */
#include "RealtimePriority.h"

#ifdef __linux__
#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>

#ifdef __linux__
namespace {

// Thread `tid` of this process; 0 is the calling thread alone.
bool setRoundRobin(int priority, int tid = 0) {
  sched_param p{};
  p.sched_priority = priority;
  return sched_setscheduler(tid, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0;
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

namespace {
bool raiseThread(int tid) {
#ifdef __linux__
  if (setRoundRobin(RealtimePriority::kPriority, tid)) return true;
  // A privileged process is granted any priority; otherwise only up to the
  // limit.
  const int limit = limitPriority();
  // With a limit of 1 this retries at 1; a limit of 3 would only repeat the refused request.
  return limit > 0 && limit < RealtimePriority::kPriority && setRoundRobin(limit, tid);
#else
  (void)tid;
  return false;
#endif
}
}  // namespace

bool RealtimePriority::raiseCurrentThread() { return raiseThread(0); }

std::vector<int> RealtimePriority::processThreads() {
  std::vector<int> ids;
#ifdef __linux__
  if (DIR* d = opendir("/proc/self/task")) {
    while (const dirent* e = readdir(d)) {
      // "." and ".." convert to 0 and are dropped below.
      const int id = std::atoi(e->d_name);
      if (id > 0) ids.push_back(id);
    }
    closedir(d);
  }
  // readdir promises no order, and raiseThreadsSince searches this list by bisection.
  std::sort(ids.begin(), ids.end());
#endif
  return ids;
}

void RealtimePriority::raiseThreadsSince(const std::vector<int>& before) {
  // An empty `before` raises every thread, the caller included.
  for (int id : processThreads())
    if (!std::binary_search(before.begin(), before.end(), id)) raiseThread(id);
}

bool RealtimePriority::currentThreadIsRealtime() {
#ifdef __linux__
  // The kernel reports the reset flag within the policy, so a raised thread would match neither
  // value unmasked.
  const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
  return policy == SCHED_RR || policy == SCHED_FIFO;
#else
  return false;
#endif
}
