#pragma once

#include <QString>

// One whole sound configuration: the nine values the options dialog sends
// with DevChanged, in its order.
struct SoundParms {
  QString dev;
  QString dev_out;
  QString rate;
  bool chan_conf = false;
  bool swap_usb_lsb = false;
  int* f_sizes = nullptr;
  int latency = 0;
  int card_buffer_polls = 0;
  bool disp_bg = false;
};
