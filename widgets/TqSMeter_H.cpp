#include "TqSMeter_H.h"

#include <QPainter>

#include "SMeterScale.h"

TqSMeter_H::TqSMeter_H(int x, int y, QPixmap bar, QPixmap peak, QPixmap background,
                       QWidget* parent)
    : QWidget(parent), bar_(bar), peak_(peak), background_(background) {
  move(x, y);
  setFixedSize(background_.size());
  barWidth_ = 0;
  barHeight_ = bar_.height();
  step_ = SMeterScale::SegmentPixels;
  peakPosition_ = 0;
  decayPeriod_ = 3;
  hold_ = 30;
  holdCounter_ = 0;
  level_ = 0;
}

void TqSMeter_H::setValue(int v) {
  if (v < 0) v = 0;

  // Rise at once, fall one unit per reading (a reading equal to the level
  // also lowers it).
  if (v > level_)
    level_ = v;
  else if (level_ > 0)
    --level_;

  // Two units of level per 4-pixel segment; 64-bit so absurd readings
  // cannot overflow.
  const long long wide = static_cast<long long>(level_ / SMeterScale::UnitsPerSegment) * step_;
  const int x = wide > 1000000 ? 1000000 : static_cast<int>(wide);

  if (peakPosition_ < x) {
    peakPosition_ = x;
    holdCounter_ = -hold_;
  }
  if (holdCounter_ > decayPeriod_) {
    peakPosition_ -= step_;
    holdCounter_ = 1;
  } else {
    ++holdCounter_;
  }

  barWidth_ = x;
  update();
}

void TqSMeter_H::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap(0, 0, background_);
  if (barWidth_ > 0) {
    const int w = barWidth_ < bar_.width() ? barWidth_ : bar_.width();
    p.drawPixmap(QRect(0, 0, w, barHeight_), bar_, QRect(0, 0, w, barHeight_));
  }
  p.drawPixmap(peakPosition_, 0, peak_);
}
