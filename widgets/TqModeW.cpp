/*
 * Builds a panel of mode buttons and keeps one of them latched at a time. A button's
 * Release_Lift_Button_tq signal leads to its slot, which passes a fixed id to SelectMode; that
 * walks the ids in order, reports the chosen one through SendMode and forces the latches to match.
 * Button maps an id to its widget for both the layout and the selection, so the ids in the slots
 * must agree with its cases.
 */
#include "TqModeW.h"

#include <QLayout>

#include "TqButton_Left4.h"
#include "TqPanelKit.h"

TqModeW::TqModeW(int x, int y, QWidget* parent) : QWidget(parent) {
  move(x, y);

  m_cwl = TqPanelKit::MakeButton(this, "cwl");
  connect(m_cwl, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_cwl_mode);
  m_cwu = TqPanelKit::MakeButton(this, "cwu");
  connect(m_cwu, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_cwu_mode);
  m_lsb = TqPanelKit::MakeButton(this, "lsb");
  connect(m_lsb, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_lsb_mode);
  m_usb = TqPanelKit::MakeButton(this, "usb");
  connect(m_usb, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_usb_mode);
  m_am = TqPanelKit::MakeButton(this, "am");
  connect(m_am, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_am_mode);
  m_fm = TqPanelKit::MakeButton(this, "fm");
  connect(m_fm, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_fm_mode);
  m_imd = TqPanelKit::MakeButton(this, "imd");
  connect(m_imd, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_imd_mode);
  m_psk = TqPanelKit::MakeButton(this, "psk");
  connect(m_psk, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_psk_mode);
  m_rtty = TqPanelKit::MakeButton(this, "rtty");
  connect(m_rtty, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_rtty_mode);
  m_user = TqPanelKit::MakeButton(this, "user");
  connect(m_user, &TqButton_Left4::Release_Lift_Button_tq, this, &TqModeW::set_user_mode);

  // Filled across in id order: CW-L, LSB, AM, IMD, RTTY on the left and
  // CW-U, USB, FM, PSK, USER on the right.
  TqButton_Left4* buttons[ModeIds::Count];
  // Button only returns what the lines above have stored, so this loop must come after the last
  // MakeButton.
  for (int id = 0; id < ModeIds::Count; ++id) buttons[id] = Button(id);
  QLayout* box = TqPanelKit::SetTitledLayout(this, QStringLiteral(":pic/mode.png"),
                                             TqPanelKit::Columns(buttons, ModeIds::Count, 2));

  // Needs all the button pointers set. Nothing outside can have connected to SendMode yet, so this
  // emission reaches no owner and the call serves only to latch CW-L.
  SelectMode(0);

  setFixedSize(box->sizeHint());
}

TqButton_Left4* TqModeW::Button(int id) const {
  switch (id) {
    case 0:
      return m_cwl;
    case 1:
      return m_cwu;
    case 2:
      return m_lsb;
    case 3:
      return m_usb;
    case 4:
      return m_am;
    case 5:
      return m_fm;
    case 6:
      return m_imd;
    case 7:
      return m_psk;
    case 8:
      return m_rtty;
    case 9:
      return m_user;
    default:
      return nullptr;
  }
}

// An id outside the range matches no pass of the loop: the whole group is released and nothing is
// sent.
void TqModeW::SelectMode(int id) {
  // Receivers of SendMode run inside the emission and may look at the
  // buttons: those below the chosen id are already off, the rest not yet
  // updated.
  for (int k = 0; k < ModeIds::Count; ++k) {
    // Used below without a null check, so ModeIds::Count must not exceed the cases in Button.
    TqButton_Left4* button = Button(k);
    if (k == id) {
      emit SendMode(ModeIds::ToDemodMode(k), k);
      button->Press_Button_tq();
    } else {
      button->Release_Button_tq();
    }
  }
}

void TqModeW::set_cwl_mode() { SelectMode(0); }
void TqModeW::set_cwu_mode() { SelectMode(1); }
// USB is 3 and LSB is 2, so these two slots stand out of id order.
void TqModeW::set_usb_mode() { SelectMode(3); }
void TqModeW::set_lsb_mode() { SelectMode(2); }
void TqModeW::set_am_mode() { SelectMode(4); }
void TqModeW::set_fm_mode() { SelectMode(5); }
void TqModeW::set_imd_mode() { SelectMode(6); }
void TqModeW::set_psk_mode() { SelectMode(7); }
void TqModeW::set_rtty_mode() { SelectMode(8); }
void TqModeW::set_user_mode() { SelectMode(9); }
