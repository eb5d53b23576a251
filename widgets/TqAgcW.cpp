/*
 * Keeps the AGC switch, the release speed and the gain choice of a button panel, and sends them
 * together. Button clicks and SetAgcParms both end in SelectSpeed, which presses the chosen speed
 * button, releases the others and emits SendAgcParms. The flags must therefore be updated before
 * that call, and a change to one setting sends the other two along as they stand.
 */
#include "TqAgcW.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "TqButton_Left4.h"

namespace {
// The stem `off` names the release_off and press_off pictures, `on` the other two. Passing two
// different stems lets a button change its label with its state.
TqButton_Left4* makeButton(QWidget* panel, const QString& off, const QString& on) {
  auto* b = new TqButton_Left4(panel);
  b->SetupButton_tq(
      QPixmap(":pic/" + off + "_release_off.png"), QPixmap(":pic/" + on + "_press_on.png"),
      QPixmap(":pic/" + on + "_release_on.png"), QPixmap(":pic/" + off + "_press_off.png"), 0, 0);
  return b;
}

// Text that does not parse becomes 0, which SetAgcParms takes as a flag that is off or as the fast
// speed.
int decimal(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok ? v : 0;
}
}  // namespace

TqAgcW::TqAgcW(QWidget* parent) : QWidget(parent) {
  m_agc = makeButton(this, "agc", "agc");
  connect(m_agc, &TqButton_Left4::Release_Lift_Button_tq, this, &TqAgcW::set_agc);
  m_fast = makeButton(this, "fast", "fast");
  connect(m_fast, &TqButton_Left4::Release_Lift_Button_tq, this, &TqAgcW::set_fast);
  m_med = makeButton(this, "med", "med");
  connect(m_med, &TqButton_Left4::Release_Lift_Button_tq, this, &TqAgcW::set_med);
  m_slow = makeButton(this, "slow", "slow");
  connect(m_slow, &TqButton_Left4::Release_Lift_Button_tq, this, &TqAgcW::set_slow);
  // The gain button reads 0dB while off and +10dB while on.
  m_gain = makeButton(this, "0db", "10db");
  connect(m_gain, &TqButton_Left4::Release_Lift_Button_tq, this, &TqAgcW::set_gain_db);

  auto* title = new QLabel;
  title->setPixmap(QPixmap(":pic/agc.png"));

  auto* box = new QVBoxLayout;
  box->setContentsMargins(1, 1, 1, 1);
  box->setSpacing(1);
  box->addWidget(title);
  box->addWidget(m_gain);
  box->addWidget(m_agc);
  box->addWidget(m_fast);
  box->addWidget(m_med);
  box->addWidget(m_slow);
  setLayout(box);

  // Taken only after all the widgets are in the box, so the hint covers the whole column.
  setFixedSize(box->sizeHint());

  // The engine keeps its own defaults until the first real choice.
  m_slow->Press_Button_tq();
}

TqButton_Left4* TqAgcW::SpeedButton(int s) const {
  switch (s) {
    case 0:
      return m_fast;
    case 1:
      return m_med;
    case 2:
      return m_slow;
    default:
      return nullptr;
  }
}

// The message goes out from the one pass that matches s, so a valid speed sends it once. Speed 1
// with AGC on and the gain off sends 1, 0.04 and false.
void TqAgcW::SelectSpeed(int s) {
  speed = s;
  for (int k = 0; k < AgcParms::SpeedCount; ++k) {
    TqButton_Left4* button = SpeedButton(k);
    if (k == s) {
      button->Press_Button_tq();
      emit SendAgcParms(agcOn ? 1 : 0, AgcParms::ReleaseOfSpeed(k), gain10dB);
    } else {
      button->Release_Button_tq();
    }
  }
}

void TqAgcW::SetAgcParms(QString agcFlag, QString speedText, QString gainFlag) {
  // Only the value 1 switches the flag on; other numbers count as off.
  agcOn = decimal(agcFlag) == 1;
  if (agcOn)
    m_agc->Press_Button_tq();
  else
    m_agc->Release_Button_tq();

  gain10dB = decimal(gainFlag) == 1;
  if (gain10dB)
    m_gain->Press_Button_tq();
  else
    m_gain->Release_Button_tq();

  // Comes last because it sends the two flags set above: the texts "1", "2" and "0" send 1, 0.01
  // and false.
  SelectSpeed(decimal(speedText));
}

// The button's own toggle has already flipped its latch; the flag follows it.
void TqAgcW::set_agc() {
  agcOn = !agcOn;
  SelectSpeed(speed);
}

void TqAgcW::set_fast() { SelectSpeed(0); }
void TqAgcW::set_med() { SelectSpeed(1); }
void TqAgcW::set_slow() { SelectSpeed(2); }

void TqAgcW::set_gain_db() {
  gain10dB = !gain10dB;
  // Selecting the current speed again is what sends the changed gain; the release rate is repeated
  // unchanged.
  SelectSpeed(speed);
}
