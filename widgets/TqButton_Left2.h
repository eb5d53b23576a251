#ifndef TQBUTTON_LEFT2_H
#define TQBUTTON_LEFT2_H

#include <QPixmap>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

// Momentary picture button: shown pressed only while the left button holds
// it. The widget mask (the released picture's shape) decides what is a hit.
class TqButton_Left2 : public QWidget
{
    Q_OBJECT

public:
    explicit TqButton_Left2(QWidget *parent = nullptr);

    QPixmap currentPixmap() const { return m_current; }

public slots:
    void SetupButton_tq(QPixmap released, QPixmap pressed, int x, int y);

private slots:
    void slot_Press_Button_2();
    void slot_Release_Button_2();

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

    QPixmap m_released;
    QPixmap m_pressed;
    QPixmap m_current;
    bool m_noPress = true;
    bool m_pointerInside = true;
};

#endif // TQBUTTON_LEFT2_H
