#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

#include "SoundParms.h"

// Decides when a sound configuration from the options dialog is applied.
//
// Applying one holds the GUI thread for tens of milliseconds (the engine
// pauses, the devices close and reopen), and sometimes for hundreds (the
// sound library starts anew). Input that arrives meanwhile is delivered
// right after, back to back: a wheel turned over the rate box delivers one
// change per notch, each of which would hold the GUI thread again, so the
// changes would play out one by one long after the user stopped, at rates
// the dialog never got to show.
//
// A change that finds the receiver settled is applied at once, inside the
// dialog's signal. One that comes while an apply runs, or within kSettleMs
// after one (the input that queued meanwhile), is only kept as the newest;
// the one it supersedes is dropped. When the settle time has passed, the
// newest kept one is applied, and the same rule holds after it.
class SoundSetupCoalescer : public QObject {
  Q_OBJECT

 public:
  // Input that queued while an apply held the GUI thread is delivered
  // within a fraction of a millisecond after it; this leaves room for a
  // busy machine and adds little to the wait for the last change.
  static constexpr int kSettleMs = 10;

  // `replay` is called with a kept configuration when its turn comes; it
  // is expected to go through Admit and Applied like any other.
  explicit SoundSetupCoalescer(std::function<void(const SoundParms&)> replay,
                               QObject* parent = nullptr);

  // Whether `parms` is to be applied now. If so, the caller applies it and
  // then calls Applied. If not, it is kept, in place of any kept before.
  bool Admit(const SoundParms& parms);
  // The apply that Admit allowed is over.
  void Applied();

  // Nothing is being applied, kept or waited for.
  bool IsIdle() const;

 private:
  void Settled();

  std::function<void(const SoundParms&)> replay_;
  std::optional<SoundParms> kept_;
  bool applying_ = false;
  QTimer settle_;
};
