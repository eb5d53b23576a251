/*
 * A picture slider that works in either orientation by doing its arithmetic along one axis and
 * converting through Length, Breadth, Along and At. Mouse, wheel and SetValue input all end in
 * SetPosition, which places the thumb, refreshes the region used for hit tests, requests a repaint
 * and emits SendValue. Positions are indices counted from the left or top; IndexOf turns them into
 * values, so a vertical slider has its maximum at the top.
 */
#include "TqSliderBase.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

TqSliderBase::TqSliderBase(Qt::Orientation orientation, int maximum, int x, int y,
                           QPixmap first_cap, QPixmap track, QPixmap second_cap, QPixmap thumb,
                           QPixmap hover_thumb, QWidget* parent)
    : QWidget(parent),
      LastValue(0),
      m_vertical(orientation == Qt::Vertical),
      m_firstCap(first_cap),
      m_track(track),
      m_secondCap(second_cap),
      m_thumb(thumb),
      m_hoverThumb(hover_thumb),
      m_maximum(qMax(0, maximum)) {
  move(x, y);
  const int length = Length(m_firstCap) + Length(m_track) + Length(m_secondCap);
  const QPoint size = At(length, Breadth(m_track));
  setFixedSize(size.x(), size.y());

  m_crossOffset = (Breadth(m_track) - Breadth(m_thumb)) / 2;
  m_travel = Length(m_track) - Length(m_thumb);
  m_start = Length(m_firstCap);
  m_end = m_start + m_travel;
  // A maximum of 0 or a track no longer than the thumb (a picture that
  // failed to load) leaves nothing to divide by: the thumb then stays at
  // the start instead of the program crashing.
  m_halfStep = m_maximum > 0 ? (Length(m_track) / m_maximum) / 2 : 0;

  m_thumbPos = m_start;
  m_dragOffset = 0;
  m_value = 0;
  m_wheelEnabled = true;
  m_rightClickEnabled = true;

  // An opaque thumb gets the shape left after its corner colour is cut away.
  if (m_thumb.mask().isNull()) m_thumb.setMask(m_thumb.createHeuristicMask(true));
  if (m_hoverThumb.mask().isNull()) m_hoverThumb.setMask(m_hoverThumb.createHeuristicMask(true));

  // Hit tests use the mask's shape, so a press on a cut-away corner counts as beside the thumb.
  m_thumbRegion = QRegion(m_thumb.mask()).translated(At(m_thumbPos, m_crossOffset));

  ShowThumb(m_thumb);
  update();
  // Moves a vertical thumb from the top, where m_thumbPos was just set, to the bottom, where value
  // 0 lies.
  SetValue(0);
}

// Its own inverse, so it converts both ways: with a vertical maximum of 100, value 30 is index 70
// and index 70 is value 30.
int TqSliderBase::IndexOf(int value) const { return m_vertical ? m_maximum - value : value; }

int TqSliderBase::Length(const QPixmap& picture) const {
  return m_vertical ? picture.height() : picture.width();
}

int TqSliderBase::Breadth(const QPixmap& picture) const {
  return m_vertical ? picture.width() : picture.height();
}

int TqSliderBase::Along(const QPoint& p) const { return m_vertical ? p.y() : p.x(); }

QPoint TqSliderBase::At(int along, int across) const {
  return m_vertical ? QPoint(across, along) : QPoint(along, across);
}

void TqSliderBase::SetValue(int value) {
  if (value < 0) value = 0;
  if (value > m_maximum) value = m_maximum;
  SetPosition(IndexOf(value), true);
}

void TqSliderBase::MouseWheelEvent(bool enabled) { m_wheelEnabled = enabled; }

void TqSliderBase::MouseRightButtonEvent(bool enabled) { m_rightClickEnabled = enabled; }

// Rounds down: with maximum 50, travel 180 and start 10, index 11 gives 1980 / 50 = 39 and the
// thumb sits at 49. The index must lie in 0..m_maximum, since the division is unsigned. An
// unchanged index is still reported, so a receiver that calls SetValue back causes another
// emission.
void TqSliderBase::SetPosition(int index, bool normalThumb) {
  if (m_maximum > 0 && m_travel > 0)
    m_thumbPos = int(unsigned(index * m_travel) / unsigned(m_maximum)) + m_start;
  else
    m_thumbPos = m_start;
  m_thumbRegion = QRegion(m_thumb.mask()).translated(At(m_thumbPos, m_crossOffset));
  ShowThumb(normalThumb ? m_thumb : m_hoverThumb);
  const int value = IndexOf(index);
  // Sent before the fields are stored: a receiver that reads LastValue here still gets the
  // previous value.
  emit SendValue(value);
  m_value = value;
  LastValue = value;
}

void TqSliderBase::DragTo(int c) {
  // The wanted thumb start plus half a step. The range tests that follow also keep t - m_start
  // from going negative before the unsigned division.
  const int t = c - m_dragOffset;
  if (t < m_start)
    SetPosition(0, false);
  else if (t > m_end)
    SetPosition(m_maximum, false);
  else if (m_travel <= 0)
    SetPosition(0, false);
  else
    SetPosition(int(unsigned((t - m_start) * m_maximum) / unsigned(m_travel)), false);
}

// The strip holds both the old and the new place of the thumb, so callers need not invalidate the
// old one.
void TqSliderBase::ShowThumb(const QPixmap& picture) {
  m_shownThumb = picture;
  // Only the strip the thumb travels along needs repainting.
  const QPoint corner = At(m_start, m_crossOffset);
  const QPoint size = At(Length(m_track), Breadth(m_thumb));
  update(corner.x(), corner.y(), size.x(), size.y());
}

void TqSliderBase::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  const int c = Along(p);
  if (event->button() == Qt::LeftButton) {
    emit MouseDragThumb(true);
    if (m_thumbRegion.contains(p)) {
      // The half step offsets the rounding down in SetPosition. With a track of 200, a thumb of
      // 20, maximum 50 and start 10, it is 2. At index 11 the thumb is at 49; a pointer that has
      // not moved gives t = 51 and 41 * 50 / 180 = 11, while without it 39 * 50 / 180 = 10 would
      // slip back one.
      m_dragOffset = c - m_thumbPos - m_halfStep;
      ShowThumb(m_hoverThumb);
    } else {
      m_dragOffset = Length(m_thumb) / 2 - m_halfStep;
      DragTo(c);
    }
  } else if (event->button() == Qt::RightButton && m_rightClickEnabled) {
    // This is an index, not a value: with maximum 5 it is 2, which a vertical slider reports as 3.
    SetPosition(m_maximum / 2, false);
  }
}

void TqSliderBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    ShowThumb(m_thumb);
    emit MouseDragThumb(false);
  } else if (event->button() == Qt::RightButton && m_rightClickEnabled) {
    ShowThumb(m_thumb);
  }
}

void TqSliderBase::mouseMoveEvent(QMouseEvent* event) {
  // An exact comparison: holding a second button as well suspends the drag.
  if (event->buttons() == Qt::LeftButton) DragTo(Along(event->position().toPoint()));
}

void TqSliderBase::wheelEvent(QWheelEvent* event) {
  if (!m_wheelEnabled) return;
  const QPoint angle = event->angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  // 120 is one notch of a standard wheel. The sum may pass either end; SetValue clamps it and
  // SetPosition stores the clamped value back.
  m_value = m_value + delta / 120;
  SetValue(m_value);
}

void TqSliderBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_firstCap);
  painter.drawPixmap(At(Length(m_firstCap), 0), m_track);
  painter.drawPixmap(At(Length(m_firstCap) + Length(m_track), 0), m_secondCap);
  painter.drawPixmap(At(m_thumbPos, m_crossOffset), m_shownThumb);
}
