/*
 * Lets one sound configuration through at a time: Admit opens an apply, Applied ends it and starts
 * the settle timer, whose timeout hands the newest kept configuration to replay_.
 */
#include "SoundSetupCoalescer.h"

#include <utility>

SoundSetupCoalescer::SoundSetupCoalescer(std::function<void(const SoundParms&)> replay,
                                         QObject* parent)
    : QObject(parent), replay_(std::move(replay)) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &SoundSetupCoalescer::Settled);
}

bool SoundSetupCoalescer::Admit(const SoundParms& parms) {
  if (applying_ || settle_.isActive()) {
    kept_ = parms;
    return false;
  }
  applying_ = true;
  return true;
}

void SoundSetupCoalescer::Applied() {
  applying_ = false;
  settle_.start();
}

bool SoundSetupCoalescer::IsIdle() const { return !applying_ && !kept_ && !settle_.isActive(); }

void SoundSetupCoalescer::Settled() {
  if (!kept_) return;
  const SoundParms parms = std::move(*kept_);
  // Moving out leaves the optional filled, so it is emptied here, before replay_ can keep a newer
  // one through Admit.
  kept_.reset();
  replay_(parms);
}
