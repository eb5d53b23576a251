#pragma once
// Horizontal S-meter: a segmented bar uncovered from the left in proportion
// to the level, and a peak marker that holds, then creeps back. It has no
// timer of its own: rise, fall and decay all advance with the readings.

#include <QPixmap>
#include <QWidget>

#include "SMeterScale.h"

class TqSMeter_H : public QWidget {
  Q_OBJECT
 public:
  TqSMeter_H(int x, int y, QPixmap bar, QPixmap peak, QPixmap background, QWidget* parent);

  int Level() const { return level_; }
  int BarWidth() const { return barWidth_; }
  int PeakPosition() const { return peakPosition_; }
  int HoldCounter() const { return holdCounter_; }

 public slots:
  void setValue(int v);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect BarRect(int barWidth) const;   // the part of the bar picture shown
  QRect PeakRect(int position) const;  // the marker at a position

  QPixmap bar_;
  QPixmap peak_;
  QPixmap background_;
  int barWidth_ = 0;
  int barHeight_ = 0;
  int step_ = SMeterScale::SegmentPixels;  // pixels per two units of level; also the peak's fall
  int peakPosition_ = 0;
  int decayPeriod_ = 3;  // the hold counter must exceed it before the peak falls
  int hold_ = 30;        // a new peak restarts the counter at minus this
  int holdCounter_ = 0;
  int level_ = 0;
};
