#pragma once

#include "TqSliderBase.h"

// Horizontal picture slider: left cap, track, right cap and a thumb with a
// hover form shown while it is grabbed. The value runs from 0 (left) to the
// maximum (right); the thumb sits on the pixel position of the value.
class TqSlider_H : public TqSliderBase {
  Q_OBJECT

 public:
  TqSlider_H(int maximum, int x, int y, QPixmap left_cap, QPixmap track, QPixmap right_cap,
             QPixmap thumb, QPixmap hover_thumb, QWidget* parent = nullptr);
};
