#pragma once
// How long the DSP thread sleeps between two polls of the capture buffer.
// The sound system hands captured frames over in chunks, one every few
// milliseconds; a poll before the next chunk finds nothing. The pacer learns
// the chunk size from what the polls find (the median of the latest
// non-empty polls, so that an odd half or double chunk does not mislead it)
// and, after a poll that found frames, sleeps until the next chunk can have
// arrived, a little less, so that the wake-ups creep ahead of the chunks
// and an empty poll now and then re-aligns them. After an empty poll it
// looks again after one millisecond (or a quarter chunk, if less). Every
// sixteenth sleep is half as long, a probe: should it find less than a
// chunk, the chunks seen so far were two taken together by late polls, and
// the pacer starts learning afresh. A chunk
// that comes early (the sound system sometimes hands over two at once)
// waits for the poll after at most one chunk's time; nothing is ever left
// behind, since every poll takes all that has arrived.

#include <cstdint>

class CapturePacer {
 public:
  static constexpr int kRetryUs = 1000;  // after an empty poll, and until a chunk is seen
  static constexpr int kMinWaitUs = 200;
  static constexpr int kHistory = 15;     // non-empty polls the chunk size is taken from
  static constexpr int kProbeEvery = 16;  // non-empty polls between two probes

  // Forgets what it learnt (new devices, new rate). `maxWaitUs` bounds every
  // sleep, so that the audio already written lasts longer than any sleep.
  void Reset(int sampleRate, int maxWaitUs);

  // The time, in microseconds, from the start of a poll that took `frames`
  // new frames to the start of the next one (the poll's own time included).
  int NextWaitUs(int frames);

  // The chunk size in frames learnt so far; 0 before any non-empty poll.
  int ChunkFrames() const;

 private:
  int rate_ = 44100;
  int maxWaitUs_ = 25000;
  int recent_[kHistory] = {};
  int count_ = 0;  // entries of recent_ in use
  int next_ = 0;   // where the next one goes
  int sinceProbe_ = 0;
  bool probing_ = false;  // the last sleep was a probe's half chunk
};
