#pragma once

#include <QPixmap>
#include <QWidget>

class QPaintEvent;
class QWheelEvent;

// The tuning knob: a picture that turns under the mouse wheel. Every wheel
// event sends one tuning step, signed by the direction of the turn.
class TqVfo : public QWidget {
  Q_OBJECT

 public:
  TqVfo(int x, int y, QPixmap knob, QWidget* parent);

  void SetStep(int step);
  int GetStep() const { return m_step; }
  int GetAngle() const { return m_angle; }

 signals:
  void SendValue(int value);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_knob;
  int m_angle = 0;  // degrees, never wrapped
  int m_step = 1;   // Hz per wheel event
};
