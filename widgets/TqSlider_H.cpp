/*
 * Fixes the base slider's orientation as horizontal and forwards every other argument unchanged,
 * in order.
 */
#include "TqSlider_H.h"

TqSlider_H::TqSlider_H(int maximum, int x, int y, QPixmap left_cap, QPixmap track,
                       QPixmap right_cap, QPixmap thumb, QPixmap hover_thumb, QWidget* parent)
    : TqSliderBase(Qt::Horizontal, maximum, x, y, left_cap, track, right_cap, thumb, hover_thumb,
                   parent) {}
