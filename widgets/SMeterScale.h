#pragma once

#include <cmath>

// How the S-meter bar turns readings into pixels, and so where a signal
// level lands on it. The bar (TqSMeter_H) and the picture tool that draws
// the scale under it share these numbers, so the scale's marks sit where the
// bar really reaches those levels.
struct SMeterScale {
  // The bar grows by one segment of SegmentPixels per UnitsPerSegment
  // reading units.
  static constexpr int SegmentPixels = 4;
  static constexpr int UnitsPerSegment = 2;

  // A reading unit is 10 ln(rms), i.e. 20 / ln(10) / 10 = 0.8686 dB.
  static constexpr double Ln10 = 2.302585092994045684;
  static constexpr double DbPerUnit = 2.0 / Ln10;
  static constexpr double PixelsPerDb =
      double(SegmentPixels) / UnitsPerSegment / DbPerUnit;  // 2.30 px

  static constexpr int DbPerSUnit = 6;
  static constexpr int S9Pixel = 112;  // reading 56
  static constexpr int Width = 200;    // the bar and scale pictures

  // Pixel of a level `db` above S9 (below S9 when negative), to the
  // nearest pixel.
  static int PixelOfDbOverS9(double db) { return int(std::lround(S9Pixel + db * PixelsPerDb)); }
  // Pixel of S-unit s (1 to 9).
  static int PixelOfSUnit(int s) { return PixelOfDbOverS9(double((s - 9) * DbPerSUnit)); }
};
