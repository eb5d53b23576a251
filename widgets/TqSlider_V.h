#pragma once

#include "TqSliderBase.h"

// Vertical picture slider: top cap, track, bottom cap and a thumb with a
// hover form shown while it is grabbed. The value runs from 0 (bottom) to
// the maximum (top); the thumb sits on the pixel position of the value.
class TqSlider_V : public TqSliderBase {
  Q_OBJECT

 public:
  TqSlider_V(int maximum, int x, int y, QPixmap top_cap, QPixmap track, QPixmap bottom_cap,
             QPixmap thumb, QPixmap hover_thumb, QWidget* parent = nullptr);
};
