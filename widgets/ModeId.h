#pragma once

#include "DemodMode.h"

// The mode button id that the band memories keep: 0 CWL, 1 CWU, 2 LSB,
// 3 USB, 4 AM, 5 FM, 6 IMD, 7 PSK, 8 RTTY, 9 USER.
using ModeId = int;

namespace ModeIds {
constexpr ModeId Count = 10;

constexpr bool IsValid(ModeId id) { return id >= 0 && id < Count; }

// Ids 0 to 6 demodulate as the same number; PSK, RTTY and USER as CW upper.
constexpr DemodMode ToDemodMode(ModeId id) {
  return id <= DemodModes::Imd ? id : DemodModes::CwUpper;
}
}  // namespace ModeIds
