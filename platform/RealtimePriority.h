#pragma once
// Real-time scheduling for the threads that feed the sound device. At normal
// priority such a thread waits its turn behind every busy process on the
// machine; under load that wait outlasts the device's queue and the device
// plays silence. A thread raised here runs round-robin at a modest
// real-time priority, ahead of every normal thread and below the sound
// servers' own threads.
//
// The system grants it to a privileged process, or to one whose
// RLIMIT_RTPRIO allows a real-time priority (the highest it allows is used
// when that is lower than ours). Where it is refused the thread runs on as
// it was: a normal desktop user often has no such grant, and the receiver
// plays as before without a word. Threads the raised one starts, and
// processes, begin at normal priority.
//
// A raised thread must block regularly: one that kept a core would starve
// every normal thread on it. Nor may it wait on a thread at normal priority,
// or it waits as long as that one does, and spins where it polls: PortAudio's
// stream callbacks, through the ALSA PulseAudio plugin, write under the lock
// of the plugin's own thread, so they are raised together with the threads
// the sound library starts for their stream, or not at all.

#include <vector>

class RealtimePriority {
 public:
  static constexpr int kPriority = 3;

  // Raises the calling thread; true if it now runs at real-time priority.
  static bool raiseCurrentThread();

  // The ids of this process's threads, in rising order.
  static std::vector<int> processThreads();
  // Raises the threads of this process that are not in `before` (taken
  // with processThreads): those a call in between started.
  static void raiseThreadsSince(const std::vector<int>& before);

  // Whether the calling thread runs at real-time priority.
  static bool currentThreadIsRealtime();
};
