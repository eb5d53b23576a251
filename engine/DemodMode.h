#pragma once

// The demodulator number the engine, the spectrum display, the bandwidth
// panel and the passband sketch act on. Numbers above 6 give silence.
using DemodMode = int;

namespace DemodModes {
constexpr DemodMode CwLower = 0;
constexpr DemodMode CwUpper = 1;
constexpr DemodMode Lsb = 2;
constexpr DemodMode Usb = 3;
constexpr DemodMode Am = 4;
constexpr DemodMode Fm = 5;
constexpr DemodMode Imd = 6;

// AM and FM use both sides of the carrier; every other mode one side.
constexpr bool IsCentred(DemodMode mode) { return mode == Am || mode == Fm; }

// The one-sided modes, by the side of the carrier they keep before the
// sideband swap of a reversed I/Q wiring.
constexpr bool IsLowerSideband(DemodMode mode) { return mode == CwLower || mode == Lsb; }
constexpr bool IsUpperSideband(DemodMode mode) {
  return mode == CwUpper || mode == Usb || mode == Imd;
}
}  // namespace DemodModes
