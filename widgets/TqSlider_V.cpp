/*
 * Fixes the orientation as vertical, so the top cap serves as the base's first cap.
 */
#include "TqSlider_V.h"

TqSlider_V::TqSlider_V(int maximum, int x, int y, QPixmap top_cap, QPixmap track,
                       QPixmap bottom_cap, QPixmap thumb, QPixmap hover_thumb, QWidget* parent)
    : TqSliderBase(Qt::Vertical, maximum, x, y, top_cap, track, bottom_cap, thumb, hover_thumb,
                   parent) {}
