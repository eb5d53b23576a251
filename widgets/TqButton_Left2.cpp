/*
 * Swaps between two pictures by answering the base's press and release signals.
 */
#include "TqButton_Left2.h"

TqButton_Left2::TqButton_Left2(QWidget* parent) : TqButtonBase(parent) {
  connect(this, &TqButton_Left2::Press_Lift_Button_tq, this, &TqButton_Left2::slot_Press_Button_2);
  connect(this, &TqButton_Left2::Release_Lift_Button_tq, this,
          &TqButton_Left2::slot_Release_Button_2);
}

void TqButton_Left2::SetupButton_tq(QPixmap released, QPixmap pressed, int x, int y) {
  m_released = released;
  m_pressed = pressed;
  // Both pictures must be stored by now, because Place calls restingPicture() to show one.
  Place(m_released, x, y);
}

void TqButton_Left2::slot_Press_Button_2() { showPicture(m_pressed); }

void TqButton_Left2::slot_Release_Button_2() { showPicture(m_released); }
