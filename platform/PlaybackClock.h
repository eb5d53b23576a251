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
// heard meanwhile is lost, and the delay stays what it was.
//
// Looping play is a stream whose writer keeps a lead over the position, so
// the position runs from the moment of play, as a hardware cursor does,
// through however long the device takes to start (a sound server can take
// seconds to draw from a new stream): the device's first frames are those
// the position has reached by then, and what would have played meanwhile is
// lost. Were the position to stand instead, the writer would run ahead by
// as long, and that delay would stay for the rest of the stream. The
// device's first frames are heard only after the silence it has queued, so
// the position stands for that long: the writer's lead takes in the
// device's queue, whatever the server made of the size it was asked for,
// instead of the device reading into what the writer has yet to write. A one-shot
// sound is heard whole: its position stands until the device takes its
// first frames, and behind what it has queued.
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
  void play(double now, bool looping);  // plays on from the current position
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
  bool anchored_ = false;  // the position runs with the time
  bool started_ = false;   // the device has taken frames since play
  int64_t anchorFrame_ = 0;
  double anchorTime_ = 0.0;  // when anchorFrame_ is heard
};
