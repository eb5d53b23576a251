#include "TqButton_Left2.h"

#include <QBitmap>
#include <QMouseEvent>
#include <QPainter>

TqButton_Left2::TqButton_Left2(QWidget *parent)
    : QWidget(parent)
{
    connect(this, &TqButton_Left2::Press_Lift_Button_tq, this, &TqButton_Left2::slot_Press_Button_2);
    connect(this, &TqButton_Left2::Release_Lift_Button_tq, this, &TqButton_Left2::slot_Release_Button_2);
}

void TqButton_Left2::SetupButton_tq(QPixmap released, QPixmap pressed, int x, int y)
{
    m_released = released;
    m_pressed = pressed;

    setFixedSize(m_released.width(), m_released.height());
    move(x, y);

    const QBitmap shape = m_released.mask();
    if (!shape.isNull())
        setMask(shape);
    else
        setMask(QRegion(m_released.rect()));

    showPicture(m_released);
}

void TqButton_Left2::slot_Press_Button_2()
{
    showPicture(m_pressed);
}

void TqButton_Left2::slot_Release_Button_2()
{
    showPicture(m_released);
}

void TqButton_Left2::mousePressEvent(QMouseEvent *event)
{
    if (mask().contains(event->position().toPoint()) && event->button() == Qt::LeftButton) {
        emit Press_Lift_Button_tq();
        m_noPress = false;
        m_pointerInside = true;
    }
}

void TqButton_Left2::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool pressing = !m_noPress;
    if (pressing && mask().contains(event->position().toPoint())) {
        emit Release_Lift_Button_tq();
    } else if (pressing && m_pointerInside) {
        // Released outside without a move across the edge first: do not
        // leave the button looking held.
        showPicture(m_released);
    }
    m_noPress = true;
}

void TqButton_Left2::mouseMoveEvent(QMouseEvent *event)
{
    if (m_noPress)
        return;
    const bool inside = mask().contains(event->position().toPoint());
    if (!inside && m_pointerInside) {
        showPicture(m_released);
        m_pointerInside = false;
    } else if (inside && !m_pointerInside) {
        showPicture(m_pressed);
        m_pointerInside = true;
    }
}

void TqButton_Left2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_current);
    if (!isEnabled())
        painter.fillRect(0, 0, m_current.width(), m_current.height(), QColor(150, 150, 150, 100));
}

void TqButton_Left2::showPicture(const QPixmap &picture)
{
    m_current = picture;
    update();
}
