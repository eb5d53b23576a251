/*
 * Follows a left click from press to release, testing each position against the widget mask.
 * m_noPress is false while a press is held, and m_pointerInside remembers the side of the mask's
 * edge last seen, so pictures change only on a crossing. The picture after a press or a completed
 * click is left to the concrete button's slots.
 */
#include "TqButtonBase.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

TqButtonBase::TqButtonBase(QWidget* parent) : QWidget(parent) {}

void TqButtonBase::Place(const QPixmap& shape, int x, int y) {
  setFixedSize(shape.width(), shape.height());
  move(x, y);

  // A picture without transparency has no mask; the full rectangle is then set explicitly, since
  // the hit tests ask mask() and an empty region contains no point.
  const QBitmap bits = shape.mask();
  if (!bits.isNull())
    setMask(bits);
  else
    setMask(QRegion(shape.rect()));

  showPicture(restingPicture());
}

void TqButtonBase::mousePressEvent(QMouseEvent* event) {
  if (mask().contains(event->position().toPoint()) && event->button() == Qt::LeftButton) {
    emit Press_Lift_Button_tq();
    m_noPress = false;
    m_pointerInside = true;
  }
}

void TqButtonBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool pressing = !m_noPress;
  if (pressing && mask().contains(event->position().toPoint())) {
    emit Release_Lift_Button_tq();
  } else if (pressing && m_pointerInside) {
    // Released outside without a move across the edge first: the
    // pressed picture must not stay up on a cancelled click.
    showPicture(restingPicture());
  }
  m_noPress = true;
}

void TqButtonBase::mouseMoveEvent(QMouseEvent* event) {
  if (m_noPress) return;
  const bool inside = mask().contains(event->position().toPoint());
  if (!inside && m_pointerInside) {
    showPicture(restingPicture());
    m_pointerInside = false;
  } else if (inside && !m_pointerInside) {
    showPicture(pressedPicture());
    m_pointerInside = true;
  }
}

void TqButtonBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, m_current);
  if (!isEnabled())
    painter.fillRect(0, 0, m_current.width(), m_current.height(), QColor(150, 150, 150, 100));
}

void TqButtonBase::showPicture(const QPixmap& picture) {
  m_current = picture;
  update();
}
