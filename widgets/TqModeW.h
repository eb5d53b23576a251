#pragma once

#include <QWidget>

#include "ModeId.h"

class TqButton_Left4;

// The mode panel: ten latching picture buttons in a radio group. A choice is
// reported as the demodulator number and the button id; the selection itself
// lives only in the buttons' latch states.
class TqModeW : public QWidget {
  Q_OBJECT

 public:
  TqModeW(int x, int y, QWidget* parent);

  void SelectMode(int id);

  // The button of a mode id, for owners and tests; nullptr outside 0..9.
  TqButton_Left4* Button(int id) const;

 signals:
  void SendMode(int mod, int mod_identif);

 private slots:
  void set_cwl_mode();
  void set_cwu_mode();
  void set_usb_mode();
  void set_lsb_mode();
  void set_am_mode();
  void set_fm_mode();
  void set_imd_mode();
  void set_psk_mode();
  void set_rtty_mode();
  void set_user_mode();

 private:
  TqButton_Left4* m_cwl;
  TqButton_Left4* m_cwu;
  TqButton_Left4* m_usb;
  TqButton_Left4* m_lsb;
  TqButton_Left4* m_am;
  TqButton_Left4* m_fm;
  TqButton_Left4* m_imd;
  TqButton_Left4* m_psk;
  TqButton_Left4* m_rtty;
  TqButton_Left4* m_user;
};
