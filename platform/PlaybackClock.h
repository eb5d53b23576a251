#pragma once
// PlaybackClock: the play position of a looping playback buffer that a
// sound server drains through a queue of its own.
//
// A stream callback takes frames from the ring well before they are heard:
// what it has taken sits in the device's and the server's buffers first. The
// position a DirectSound-style caller wants is the frame being heard now. So
// the clock keeps two positions: where the callback reads next, and the
// frame being played, which runs with the time from the moment the device
// said the latest callback's first frame would be heard. Like the play
// cursor of a hardware buffer it keeps running at the sample rate whatever
// the callbacks do; it never runs backwards on its own.
//
// When the device falls behind that time (the server stopped taking frames
// for a while and played silence instead), the next callback reads on from
// where the time has got to, not from where it stopped: what would have been
// heard meanwhile is lost, and the delay stays what it was. A device that is
// slow to start after play is not behind: the position waits for its first
// frames.
//
// Moving the play position (`seek`) moves the read position by the same
// amount, as on a looping hardware buffer: what is already queued still
// plays, and the device goes on from the new place.
//
// Positions are frame offsets into the ring. Times are seconds on one
// monotonic clock of the caller's choice. Thread-safe: the callback thread
// takes while the caller's thread reads and seeks; each call holds a short
// spin lock and never blocks otherwise.

#include <atomic>
#include <cstdint>

class PlaybackClock {
 public:
  // `lostAfter`: how far (seconds) the device may fall behind the time
  // before the frames are counted lost; smaller differences are taken as
  // the jitter of the device's own timing report.
  PlaybackClock(uint32_t ringFrames, double rate, double lostAfter = 0.010);

  // Callback side. The device wants `frames` frames, the first of which it
  // will play `delay` seconds after `now` (the time the device has queued
  // before them). Gives the ring offset to copy from (the copy may wrap at
  // the end of the ring). False, and nothing taken, while not playing.
  bool take(uint32_t frames, double now, double delay, uint32_t* offset);

  // Caller side.
  void play(double now);  // plays on from the current position
  void stop(double now);  // holds the position at the frame being played
  // A one-shot play reached the end of the ring: it stops, and the next play
  // starts from the beginning.
  void finish();
  bool playing() const;
  uint32_t position(double now);  // ring offset of the frame being played
  void seek(uint32_t frame, double now);
  uint32_t readPosition() const;  // where the next take starts

 private:
  void lock() const;
  void unlock() const;
  int64_t estimate(double now) const;  // caller holds the lock
  int64_t framesSince(double t) const;  // caller holds the lock
  uint32_t wrap(int64_t frame) const;

  const int64_t ring_;
  const double rate_;
  const double lostAfter_;
  mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  bool playing_ = false;
  int64_t read_ = 0;    // unwrapped index of the next frame to take
  int64_t played_ = 0;  // unwrapped index of the frame last reported played
  bool anchored_ = false;  // the device has taken frames since play
  int64_t anchorFrame_ = 0;
  double anchorTime_ = 0.0;  // when anchorFrame_ is heard
  double queued_ = 0.0;      // the device's queue ahead of its latest take
};
