#pragma once
// Real-time scheduling for the threads that feed the sound device. On a busy
// machine a thread of the normal class can wake tens of milliseconds late
// and the device's queue runs dry; a real-time thread runs before every
// normal one. The system grants it to root, to a process with CAP_SYS_NICE,
// or up to RLIMIT_RTPRIO; elsewhere the request fails and the thread runs
// on as it was.
//
// The priorities stay below the sound server's own threads (PulseAudio and
// PipeWire ask for 5 and up), which must run before their clients.

class RealtimeThread {
 public:
  static constexpr int kCallbackPriority = 4;
  static constexpr int kDspPriority = 3;

  // Asks real-time (round-robin) scheduling for the calling thread at the
  // priority, or at the highest RLIMIT_RTPRIO allows when that is lower.
  // Returns whether it was granted. One system call; never blocks.
  static bool request(int priority);

  // For a stream callback: the first call in a thread asks, later calls in
  // the same thread do nothing.
  static void requestOnce();
};
