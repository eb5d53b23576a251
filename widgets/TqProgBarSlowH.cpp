#include "TqProgBarSlowH.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

TqProgBarSlowH::TqProgBarSlowH(int x, int y, QPixmap on, QPixmap off, QWidget *parent)
    : QWidget(parent)
    , m_on(on)
    , m_off(off)
{
    move(x, y);
    setFixedSize(m_off.size());
    m_fullWidth = m_on.width();
    m_onHeight = m_on.height();
    m_drawnWidth = 0;
}

void TqProgBarSlowH::setValue(int value, int maxValue)
{
    if (value < 0)
        value = 0;
    const double perPixel = double(maxValue) / double(m_fullWidth);
    const double w = std::trunc(double(value) / perPixel);
    m_drawnWidth = w >= m_fullWidth ? m_fullWidth : int(w);
    update();
}

void TqProgBarSlowH::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_off);
    // A source width of 0 would make QPainter draw the whole picture: an idle
    // processor would show a full bar.
    if (m_drawnWidth > 0)
        p.drawPixmap(0, 0, m_on, 0, 0, m_drawnWidth, m_onHeight);
}
