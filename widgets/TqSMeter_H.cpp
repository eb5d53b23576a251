#include "TqSMeter_H.h"

#include <QPaintEvent>
#include <QPainter>

#include "SMeterScale.h"

TqSMeter_H::TqSMeter_H(int x, int y, QPixmap bar, QPixmap peak, QPixmap background, QWidget* parent)
    : QWidget(parent), bar_(bar), peak_(peak), background_(background) {
  move(x, y);
  setFixedSize(background_.size());
  // The scale picture covers the whole meter: with no transparency in it,
  // nothing beneath needs painting first at each reading.
  setAttribute(Qt::WA_OpaquePaintEvent, !background_.hasAlphaChannel());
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
  const int oldPeakPosition = peakPosition_;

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

  // Repaint only what changed: the strip between the old and the new end
  // of the bar, and the marker's old and new place.
  const QRect oldBar = BarRect(barWidth_);
  const QRect oldPeak = PeakRect(oldPeakPosition);
  barWidth_ = x;
  const QRect newBar = BarRect(barWidth_);
  if (newBar != oldBar)
    update(QRect(QPoint(qMin(oldBar.right(), newBar.right()) + 1, 0),
                 QPoint(qMax(oldBar.right(), newBar.right()), barHeight_ - 1)));
  if (peakPosition_ != oldPeakPosition) {
    update(oldPeak);
    update(PeakRect(peakPosition_));
  }
}

QRect TqSMeter_H::BarRect(int barWidth) const {
  const int w = barWidth < bar_.width() ? barWidth : bar_.width();
  return QRect(0, 0, w > 0 ? w : 0, barHeight_);
}

QRect TqSMeter_H::PeakRect(int position) const { return QRect(QPoint(position, 0), peak_.size()); }

void TqSMeter_H::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect r = event->rect();
  p.drawPixmap(r, background_, r);
  const QRect bar = BarRect(barWidth_) & r;
  if (!bar.isEmpty()) p.drawPixmap(bar, bar_, bar);
  p.drawPixmap(peakPosition_, 0, peak_);
}
