#include "TqButton_Left4.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

TqButton_Left4::TqButton_Left4(QWidget *parent)
    : QWidget(parent)
{
    // Made here so that the button's own reaction always runs before any
    // slot an owner connects to the same signals later.
    connect(this, &TqButton_Left4::Press_Lift_Button_tq, this, &TqButton_Left4::slot_Press_Button_4);
    connect(this, &TqButton_Left4::Release_Lift_Button_tq, this, &TqButton_Left4::slot_Release_Button_4);
}

void TqButton_Left4::SetupButton_tq(QPixmap release_off, QPixmap press_on, QPixmap release_on,
                                    QPixmap press_off, int x, int y)
{
    m_releaseOff = release_off;
    m_pressOn = press_on;
    m_releaseOn = release_on;
    m_pressOff = press_off;

    setFixedSize(m_releaseOff.width(), m_releaseOff.height());
    move(x, y);

    const QBitmap shape = m_releaseOff.mask();
    if (!shape.isNull())
        setMask(shape);
    else
        setMask(QRegion(m_releaseOff.rect()));

    showPicture(restingPicture());
}

void TqButton_Left4::Release_Button_tq()
{
    m_latchedOff = true;
    showPicture(m_releaseOff);
}

void TqButton_Left4::Press_Button_tq()
{
    m_latchedOff = false;
    showPicture(m_releaseOn);
}

void TqButton_Left4::slot_Press_Button_4()
{
    showPicture(m_latchedOff ? m_pressOn : m_pressOff);
}

void TqButton_Left4::slot_Release_Button_4()
{
    if (m_latchedOff) {
        m_latchedOff = false;
        showPicture(m_releaseOn);
    } else {
        m_latchedOff = true;
        showPicture(m_releaseOff);
    }
}

const QPixmap &TqButton_Left4::restingPicture() const
{
    return m_latchedOff ? m_releaseOff : m_releaseOn;
}

const QPixmap &TqButton_Left4::pressedPicture() const
{
    return m_latchedOff ? m_pressOn : m_pressOff;
}

void TqButton_Left4::mousePressEvent(QMouseEvent *event)
{
    if (mask().contains(event->position().toPoint()) && event->button() == Qt::LeftButton) {
        emit Press_Lift_Button_tq();
        m_noPress = false;
        m_pointerInside = true;
    }
}

void TqButton_Left4::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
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

void TqButton_Left4::mouseMoveEvent(QMouseEvent *event)
{
    if (m_noPress)
        return;
    const bool inside = mask().contains(event->position().toPoint());
    if (!inside && m_pointerInside) {
        showPicture(restingPicture());
        m_pointerInside = false;
    } else if (inside && !m_pointerInside) {
        showPicture(pressedPicture());
        m_pointerInside = true;
    }
}

void TqButton_Left4::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_current);
    if (!isEnabled())
        painter.fillRect(0, 0, m_current.width(), m_current.height(), QColor(150, 150, 150, 100));
}

void TqButton_Left4::showPicture(const QPixmap &picture)
{
    m_current = picture;
    update();
}
