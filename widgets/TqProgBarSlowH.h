#pragma once

#include <QPixmap>
#include <QWidget>

class QPaintEvent;

// A horizontal picture bar: the empty picture with as much of the filled one
// drawn over it, from the left, as the value asks for.
class TqProgBarSlowH : public QWidget {
  Q_OBJECT

 public:
  TqProgBarSlowH(int x, int y, QPixmap on, QPixmap off, QWidget* parent);

  int DrawnWidth() const { return m_drawnWidth; }

 public slots:
  // maxValue must be greater than 0.
  void setValue(int value, int maxValue);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap m_on;
  QPixmap m_off;
  int m_drawnWidth = 0;
  int m_onHeight = 0;
  int m_fullWidth = 0;
};
