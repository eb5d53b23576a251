#ifndef TQBUTTON_LEFT4_H
#define TQBUTTON_LEFT4_H

#include <QPixmap>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// Latching picture button: every completed left click flips it between
// "off" and "on". Four pictures: resting and pressed, for each latch state.
// The widget mask (the resting picture's shape) decides what is a hit.
class TqButton_Left4 : public QWidget
{
    Q_OBJECT

public:
    explicit TqButton_Left4(QWidget *parent = nullptr);

    // Read-outs for owners and tests; the widget itself never needs them.
    bool isLatchedOn() const { return !m_latchedOff; }
    QPixmap currentPixmap() const { return m_current; }

public slots:
    void SetupButton_tq(QPixmap release_off, QPixmap press_on, QPixmap release_on,
                        QPixmap press_off, int x, int y);
    void Release_Button_tq();
    void Press_Button_tq();

protected slots:
    void slot_Press_Button_4();
    void slot_Release_Button_4();

signals:
    void Press_Lift_Button_tq();
    void Release_Lift_Button_tq();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void showPicture(const QPixmap &picture);
    const QPixmap &restingPicture() const;
    const QPixmap &pressedPicture() const;

    QPixmap m_releaseOn;
    QPixmap m_pressOn;
    QPixmap m_releaseOff;
    QPixmap m_pressOff;
    QPixmap m_current;
    bool m_noPress = true;
    bool m_latchedOff = true;
    bool m_pointerInside = true;
};

#endif // TQBUTTON_LEFT4_H
