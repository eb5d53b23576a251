/*
 * Keeps a latch that a completed click flips and that owners set through Press_Button_tq and
 * Release_Button_tq, which emit no signal. The base fetches pictures through the two overrides,
 * which choose by the latch.
 */
#include "TqButton_Left4.h"

TqButton_Left4::TqButton_Left4(QWidget* parent) : TqButtonBase(parent) {
  // Made here so that the button's own reaction always runs before any
  // slot an owner connects to the same signals later.
  connect(this, &TqButton_Left4::Press_Lift_Button_tq, this, &TqButton_Left4::slot_Press_Button_4);
  connect(this, &TqButton_Left4::Release_Lift_Button_tq, this,
          &TqButton_Left4::slot_Release_Button_4);
}

void TqButton_Left4::SetupButton_tq(QPixmap release_off, QPixmap press_on, QPixmap release_on,
                                    QPixmap press_off, int x, int y) {
  m_releaseOff = release_off;
  m_pressOn = press_on;
  m_releaseOn = release_on;
  m_pressOff = press_off;
  // The latch is left alone: size and mask come from the off picture, while Place shows the one
  // for the current state.
  Place(m_releaseOff, x, y);
}

void TqButton_Left4::Release_Button_tq() {
  m_latchedOff = true;
  showPicture(m_releaseOff);
}

void TqButton_Left4::Press_Button_tq() {
  m_latchedOff = false;
  showPicture(m_releaseOn);
}

// The latch flips only on release, so a click cancelled outside the mask changes nothing.
void TqButton_Left4::slot_Press_Button_4() { showPicture(pressedPicture()); }

void TqButton_Left4::slot_Release_Button_4() {
  if (m_latchedOff) {
    m_latchedOff = false;
    showPicture(m_releaseOn);
  } else {
    m_latchedOff = true;
    showPicture(m_releaseOff);
  }
}

const QPixmap& TqButton_Left4::restingPicture() const {
  return m_latchedOff ? m_releaseOff : m_releaseOn;
}

const QPixmap& TqButton_Left4::pressedPicture() const {
  return m_latchedOff ? m_pressOn : m_pressOff;
}
