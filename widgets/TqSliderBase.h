#pragma once

#include <QPixmap>
#include <QRegion>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QWheelEvent;

// Picture slider along one axis: first cap, track, second cap and a thumb
// with a hover form shown while it is grabbed. The value runs from 0 to the
// maximum; the thumb sits on the pixel position of the value.
//
// The thumb is placed by a position index counted from the first cap. A
// horizontal slider uses the value itself (0 at the left); a vertical one
// uses maximum - value, so that the maximum is at the top.
class TqSliderBase : public QWidget {
  Q_OBJECT

 public:
  // The value last sent by SendValue; owners read it directly.
  int LastValue;

  // Read-outs for owners and tests.
  int thumbPosition() const { return m_thumbPos; }
  bool hoverThumbShown() const { return m_shownThumb.cacheKey() == m_hoverThumb.cacheKey(); }

 public slots:
  void SetValue(int value);
  void MouseWheelEvent(bool enabled);
  void MouseRightButtonEvent(bool enabled);

 signals:
  void SendValue(int value);
  void MouseDragThumb(bool pressed);

 protected:
  TqSliderBase(Qt::Orientation orientation, int maximum, int x, int y, QPixmap first_cap,
               QPixmap track, QPixmap second_cap, QPixmap thumb, QPixmap hover_thumb,
               QWidget* parent);

  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void SetPosition(int index, bool normalThumb);
  void DragTo(int c);
  void ShowThumb(const QPixmap& picture);

  // Value <-> position index; the mapping is its own inverse.
  int IndexOf(int value) const;
  // Size along the travel and across it.
  int Length(const QPixmap& picture) const;
  int Breadth(const QPixmap& picture) const;
  // The pointer coordinate along the travel.
  int Along(const QPoint& p) const;
  // A widget point from a coordinate along the travel and one across it.
  QPoint At(int along, int across) const;

  const bool m_vertical;
  QPixmap m_shownThumb;
  QPixmap m_firstCap;
  QPixmap m_track;
  QPixmap m_secondCap;
  QPixmap m_thumb;
  QPixmap m_hoverThumb;
  QRegion m_thumbRegion;
  int m_maximum;
  int m_thumbPos;
  int m_dragOffset;
  int m_crossOffset;
  int m_travel;
  int m_start;
  int m_end;
  int m_halfStep;
  int m_value;
  bool m_wheelEnabled;
  bool m_rightClickEnabled;
};
