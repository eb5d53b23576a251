#pragma once
// PlaybackClock: the play position of a looping playback buffer whose frames
// a stream callback takes from the ring on its own schedule.
//
// The position is where the device takes frames from the ring: like the
// play cursor of a hardware buffer, it marks what the device has fetched,
// not what is being heard (that lies one device queue later). A writer that
// keeps its lead over this position keeps it over the reader, whatever queue
// the sound server made of the size it was asked for; measured against the
// heard frame instead, the lead over the reader shrank by that queue and the
// reader ran into ring regions not yet written.
//
// Between two callbacks the position runs with the time from the latest
// take, never past what that take fetched: when a callback comes late the
// position waits for it instead of running ahead of the reader. Until the
// device's first take after Play it stands where play began (nothing has
// been fetched, so a writer's moves meanwhile cost nothing that is heard).
//
// Moving the play position (`seek`) moves the reader by the same amount, as
// on a looping hardware buffer: what is already queued still plays, and the
// device goes on from the new place.
//
// Threads: one callback thread takes; one caller at a time plays, stops,
// seeks and reads the position. Neither ever waits for the other: the
// caller publishes its request (play epoch, flags, the frame the play
// started from, moved by the seeks since) as one atomic word; the callback publishes what it took
// through a sequence counter that only the caller re-reads, so the callback
// never waits and never retries.
//
// Positions are frame offsets into the ring; inside, frames are counted
// unwrapped from the ring's start, as the ring counts its writer's. Times
// are seconds on one monotonic clock of the caller's choice.

#include <atomic>
#include <cstdint>

class PlaybackClock {
 public:
  PlaybackClock(uint32_t ringFrames, double rate);

  // Callback side. The device wants `frames` frames now. Gives the frame to
  // copy from, unwrapped (its ring offset is `at` modulo the ring, and it
  // counts on by the frames taken and the moves of the position), and
  // whether the play loops. False, and nothing taken, while not playing.
  bool take(uint32_t frames, double now, int64_t* at, bool* looping = nullptr);
  // A one-shot play ran into the end of the ring: it stops, and the next
  // play starts from the beginning.
  void finish();

  // Caller side.
  // Plays on from the current position. A looping play given the time
  // runs from then, as a hardware cursor does, through however long the
  // device takes to start: its first take reads on from where the time has
  // got to. Without a time, or for a one-shot play, the position stands
  // until the device's first take.
  void play(bool looping, double now = -1.0);
  void stop(double now);  // holds the position where the device has got to
  bool playing();
  uint32_t position(double now);  // ring offset the device takes next
  int64_t frame(double now);      // the same frame, unwrapped
  void seek(uint32_t frame, double now);

 private:
  enum class State { Stopped, Playing };
  struct Take {
    uint16_t epoch = 0;
    int64_t start = 0;  // frames taken in this play before the latest take
    uint32_t frames = 0;
    double time = 0.0;
  };

  uint32_t wrap(int64_t frame) const;
  double framesBetween(double from, double to) const;  // whole frames played in between
  void publishRequest();
  Take latestTake() const;
  int64_t streamFrames(double now);  // frames the device has taken in this play
  void noteFinish();

  const int64_t ring_;
  const double rate_;

  // Caller's side: written by the caller only.
  State state_ = State::Stopped;
  bool looping_ = true;
  uint16_t epoch_ = 0;  // counts plays
  int64_t origin_ = 0;  // ring position (unwrapped) of the play's frame 0
  int64_t floor_ = 0;   // the position never runs back within a play
  // When a running play began (negative: it stands until the first take);
  // read by the callback for its first take.
  std::atomic<double> runFrom_{-1.0};
  std::atomic<uint64_t> request_{0};

  // Callback's side: written by the callback only.
  uint16_t takeEpoch_ = 0;
  int64_t taken_ = 0;
  std::atomic<uint32_t> seq_{0};
  std::atomic<uint16_t> pubEpoch_{0};
  std::atomic<int64_t> pubStart_{0};
  std::atomic<uint32_t> pubFrames_{0};
  std::atomic<double> pubTime_{0.0};
  std::atomic<uint16_t> finished_{0};  // epoch of the one-shot play that ended
};
