#include "CapturePacer.h"

#include <algorithm>

void CapturePacer::Reset(int sampleRate, int maxWaitUs) {
  rate_ = sampleRate > 0 ? sampleRate : 44100;
  maxWaitUs_ = std::max(kMinWaitUs, maxWaitUs);
  count_ = 0;
  next_ = 0;
  sinceProbe_ = 0;
  probing_ = false;
}

int CapturePacer::ChunkFrames() const {
  if (count_ == 0) return 0;
  int sorted[kHistory];
  std::copy(recent_, recent_ + count_, sorted);
  std::nth_element(sorted, sorted + count_ / 2, sorted + count_);
  return sorted[count_ / 2];
}

int CapturePacer::NextWaitUs(int frames) {
  if (frames > 0) {
    if (probing_ && frames * 4 < ChunkFrames() * 3) {
      // The probe found less than the chunks seen so far: those were
      // bunched chunks, taken together because the polls came too late.
      count_ = 0;
      next_ = 0;
    }
    probing_ = false;
    recent_[next_] = frames;
    next_ = (next_ + 1) % kHistory;
    count_ = std::min(count_ + 1, int(kHistory));
  }
  const int chunk = ChunkFrames();
  if (chunk == 0) return std::min(kRetryUs, maxWaitUs_);
  const int64_t chunkUs = int64_t(chunk) * 1000000 / rate_;
  int64_t wait;
  if (frames == 0) {
    // A probe that found nothing looks again in quarter chunks: with long
    // chunks, millisecond retries would cost more polls than probing saves.
    wait = probing_ ? chunkUs / 4 : std::min<int64_t>(kRetryUs, chunkUs / 4);
  } else {
    // A little less than a chunk: the next poll comes just after the next
    // chunk when this one found its chunk late, else just before it; then
    // an empty poll looks again soon. The lead stays well below the retry
    // interval, so that not every chunk costs an empty poll.
    wait = chunkUs - std::min<int64_t>(chunkUs / 20, kRetryUs / 4);
    if (++sinceProbe_ >= kProbeEvery) {
      // Polls that always come a chunk late find two chunks each time and
      // would take them for one: now and then look after half the time.
      sinceProbe_ = 0;
      probing_ = true;
      wait /= 2;
    }
  }
  return int(std::clamp<int64_t>(wait, kMinWaitUs, maxWaitUs_));
}
