#include "TqProgBarSlowH.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

TqProgBarSlowH::TqProgBarSlowH(int x, int y, QPixmap on, QPixmap off, QWidget* parent)
    : QWidget(parent), m_on(on), m_off(off) {
  move(x, y);
  setFixedSize(m_off.size());
  // The empty picture covers the whole bar: without transparency in it,
  // nothing beneath needs painting first.
  setAttribute(Qt::WA_OpaquePaintEvent, !m_off.hasAlphaChannel());
  m_fullWidth = m_on.width();
  m_onHeight = m_on.height();
  m_drawnWidth = 0;
}

void TqProgBarSlowH::setValue(int value, int maxValue) {
  if (value < 0) value = 0;
  const double perPixel = double(maxValue) / double(m_fullWidth);
  const double w = std::trunc(double(value) / perPixel);
  const int drawn = w >= m_fullWidth ? m_fullWidth : int(w);
  if (drawn == m_drawnWidth) return;
  // Only the strip between the old and the new end changes.
  update(QRect(QPoint(std::min(drawn, m_drawnWidth), 0),
               QPoint(std::max(drawn, m_drawnWidth) - 1, m_onHeight - 1)));
  m_drawnWidth = drawn;
}

void TqProgBarSlowH::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  const QRect r = event->rect();
  p.drawPixmap(r, m_off, r);
  // A source width of 0 would make QPainter draw the whole picture: an idle
  // processor would show a full bar.
  const QRect on = QRect(0, 0, m_drawnWidth, m_onHeight) & r;
  if (m_drawnWidth > 0 && !on.isEmpty()) p.drawPixmap(on, m_on, on);
}
