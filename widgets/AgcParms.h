#pragma once

// What the gain control of the receiver is told, always as a whole:
// AGC on (0 or 1), release rate, and the +10 dB audio gain.
struct AgcParms {
  int agcOn = 0;
  double release = 0.01;
  bool gain10dB = false;

  // Release speed index: 0 FAST, 1 MED, 2 SLOW.
  static constexpr int SpeedCount = 3;
  static constexpr bool IsValidSpeed(int speed) { return speed >= 0 && speed < SpeedCount; }
  static constexpr double ReleaseOfSpeed(int speed) {
    return speed == 0 ? 0.1 : (speed == 1 ? 0.04 : 0.01);
  }
};
