#include "TqVfo.h"

#include <QPainter>
#include <QWheelEvent>

#include <cmath>

TqVfo::TqVfo(int x, int y, QPixmap knob, QWidget* parent) : QWidget(parent), m_knob(knob) {
  move(x, y);
  setFixedSize(m_knob.size());
}

void TqVfo::SetStep(int step) { m_step = step; }

void TqVfo::wheelEvent(QWheelEvent* event) {
  // A horizontal wheel reports on the other axis.
  const QPoint d = event->angleDelta();
  const int delta = d.y() != 0 ? d.y() : d.x();

  // Touchpads mark the start and the end of a scroll gesture with events
  // that carry no rotation; they are not turns of the knob and must not
  // retune.
  if (delta == 0 && (event->phase() == Qt::ScrollBegin || event->phase() == Qt::ScrollEnd)) {
    event->accept();
    return;
  }

  m_angle += delta / 20;
  // One step per event, whatever the size of the turn: fine wheels and
  // coarse ones tune at the same rate per click.
  emit SendValue(delta > 0 ? m_step : -m_step);
  update();
  event->accept();
}

void TqVfo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.save();
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // Turn the picture about its centre, which stays in place.
  p.rotate(m_angle);
  const int cx = width() / 2;
  const int cy = height() / 2;
  const double a = m_angle * 0.017453292519943295;
  p.translate(cx * std::cos(a) + cy * std::sin(a) - cx, cy * std::cos(a) - cx * std::sin(a) - cy);
  p.drawPixmap(0, 0, m_knob);
  p.restore();
}
