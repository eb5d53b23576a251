#pragma once

#include <QString>

// Which Windows the program runs on, reduced to the versions whose system
// mixer is known: "6.0", "6.1", "5.2", "5.1", "5.0", or "0.0" for anything
// else. Outside Windows the answer is always "0.0".
class WinVersion {
 public:
  static QString GetWinVersion();

  // The mapping from what Windows reports to the version text; `ok` is
  // false when the version query failed.
  static QString FromVersionInfo(bool ok, unsigned platformId, unsigned major, unsigned minor);
};
