#include "TqSlider_V.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

TqSlider_V::TqSlider_V(int maximum, int x, int y, QPixmap top_cap, QPixmap track, QPixmap bottom_cap,
                       QPixmap thumb, QPixmap hover_thumb, QWidget *parent)
    : QWidget(parent)
    , LastValue(0)
    , m_topCap(top_cap)
    , m_track(track)
    , m_bottomCap(bottom_cap)
    , m_thumb(thumb)
    , m_hoverThumb(hover_thumb)
    , m_maximum(qMax(0, maximum))
{
    move(x, y);
    setFixedSize(m_track.width(), m_topCap.height() + m_track.height() + m_bottomCap.height());

    m_crossOffset = (m_track.width() - m_thumb.width()) / 2;
    m_travel = m_track.height() - m_thumb.height();
    m_start = m_topCap.height();
    m_end = m_start + m_travel;
    // A maximum of 0 or a track no longer than the thumb (a picture that
    // failed to load) leaves nothing to divide by: the thumb then stays at
    // the start instead of the program crashing.
    m_halfStep = m_maximum > 0 ? (m_track.height() / m_maximum) / 2 : 0;

    m_thumbPos = m_start;
    m_dragOffset = 0;
    m_value = 0;
    m_wheelEnabled = true;
    m_rightClickEnabled = true;

    // An opaque thumb gets the shape left after its corner colour is cut away.
    if (m_thumb.mask().isNull())
        m_thumb.setMask(m_thumb.createHeuristicMask(true));
    if (m_hoverThumb.mask().isNull())
        m_hoverThumb.setMask(m_hoverThumb.createHeuristicMask(true));

    m_thumbRegion = QRegion(m_thumb.mask()).translated(m_crossOffset, m_thumbPos);

    ShowThumb(m_thumb);
    update();
    SetValue(0);
}

void TqSlider_V::SetValue(int value)
{
    if (value < 0)
        value = 0;
    if (value > m_maximum)
        value = m_maximum;
    SetPosition(m_maximum - value, true);
}

void TqSlider_V::MouseWheelEvent(bool enabled)
{
    m_wheelEnabled = enabled;
}

void TqSlider_V::MouseRightButtonEvent(bool enabled)
{
    m_rightClickEnabled = enabled;
}

void TqSlider_V::SetPosition(int index, bool normalThumb)
{
    if (m_maximum > 0 && m_travel > 0)
        m_thumbPos = int(unsigned(index * m_travel) / unsigned(m_maximum)) + m_start;
    else
        m_thumbPos = m_start;
    m_thumbRegion = QRegion(m_thumb.mask()).translated(m_crossOffset, m_thumbPos);
    ShowThumb(normalThumb ? m_thumb : m_hoverThumb);
    const int value = m_maximum - index;
    emit SendValue(value);
    m_value = value;
    LastValue = value;
}

void TqSlider_V::DragTo(int c)
{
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

void TqSlider_V::ShowThumb(const QPixmap &picture)
{
    m_shownThumb = picture;
    update(m_crossOffset, m_start, m_thumb.width(), m_track.height());
}

void TqSlider_V::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const int c = p.y();
    if (event->button() == Qt::LeftButton) {
        emit MouseDragThumb(true);
        if (m_thumbRegion.contains(p)) {
            m_dragOffset = c - m_thumbPos - m_halfStep;
            ShowThumb(m_hoverThumb);
        } else {
            m_dragOffset = m_thumb.height() / 2 - m_halfStep;
            DragTo(c);
        }
    } else if (event->button() == Qt::RightButton && m_rightClickEnabled) {
        SetPosition(m_maximum / 2, false);
    }
}

void TqSlider_V::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        ShowThumb(m_thumb);
        emit MouseDragThumb(false);
    } else if (event->button() == Qt::RightButton && m_rightClickEnabled) {
        ShowThumb(m_thumb);
    }
}

void TqSlider_V::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton)
        DragTo(event->position().toPoint().y());
}

void TqSlider_V::wheelEvent(QWheelEvent *event)
{
    if (!m_wheelEnabled)
        return;
    const QPoint angle = event->angleDelta();
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    m_value = m_value + delta / 120;
    SetValue(m_value);
}

void TqSlider_V::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_topCap);
    painter.drawPixmap(0, m_topCap.height(), m_track);
    painter.drawPixmap(0, m_topCap.height() + m_track.height(), m_bottomCap);
    painter.drawPixmap(m_crossOffset, m_thumbPos, m_shownThumb);
}
