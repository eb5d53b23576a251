#ifndef TQSLIDER_V_H
#define TQSLIDER_V_H

#include <QPixmap>
#include <QRegion>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;
class QWheelEvent;

// Vertical picture slider: top cap, track, bottom cap and a thumb with a
// hover form shown while it is grabbed. The value runs from 0 (bottom) to
// the maximum (top); the thumb sits on the pixel position of the value.
class TqSlider_V : public QWidget
{
    Q_OBJECT

public:
    TqSlider_V(int maximum, int x, int y, QPixmap top_cap, QPixmap track, QPixmap bottom_cap,
               QPixmap thumb, QPixmap hover_thumb, QWidget *parent = nullptr);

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
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // index 0 is the top (the maximum value), index maximum the bottom.
    void SetPosition(int index, bool normalThumb);
    void DragTo(int c);
    void ShowThumb(const QPixmap &picture);

    QPixmap m_shownThumb;
    QPixmap m_topCap;
    QPixmap m_track;
    QPixmap m_bottomCap;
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

#endif // TQSLIDER_V_H
