#pragma once

#include <QPixmap>

#include "TqButtonBase.h"

// Momentary picture button: shown pressed only while the left button holds
// it. The widget mask (the released picture's shape) decides what is a hit.
class TqButton_Left2 : public TqButtonBase {
  Q_OBJECT

 public:
  explicit TqButton_Left2(QWidget* parent = nullptr);

 public slots:
  void SetupButton_tq(QPixmap released, QPixmap pressed, int x, int y);

 private slots:
  void slot_Press_Button_2();
  void slot_Release_Button_2();

 protected:
  const QPixmap& restingPicture() const override { return m_released; }
  const QPixmap& pressedPicture() const override { return m_pressed; }

 private:
  QPixmap m_released;
  QPixmap m_pressed;
};
