#pragma once

#include <QPixmap>

#include "TqButtonBase.h"

// Latching picture button: every completed left click flips it between
// "off" and "on". Four pictures: resting and pressed, for each latch state.
// The widget mask (the resting picture's shape) decides what is a hit.
class TqButton_Left4 : public TqButtonBase {
  Q_OBJECT

 public:
  explicit TqButton_Left4(QWidget* parent = nullptr);

  // Read-out for owners and tests; the widget itself never needs it.
  bool isLatchedOn() const { return !m_latchedOff; }

 public slots:
  void SetupButton_tq(QPixmap release_off, QPixmap press_on, QPixmap release_on, QPixmap press_off,
                      int x, int y);
  void Release_Button_tq();
  void Press_Button_tq();

 protected slots:
  void slot_Press_Button_4();
  void slot_Release_Button_4();

 protected:
  const QPixmap& restingPicture() const override;
  const QPixmap& pressedPicture() const override;

 private:
  QPixmap m_releaseOn;
  QPixmap m_pressOn;
  QPixmap m_releaseOff;
  QPixmap m_pressOff;
  bool m_latchedOff = true;
};
