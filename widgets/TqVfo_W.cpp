/*
 * Lays out the knob under its step buttons and connects them. A button release or SelectStep ends
 * in Latch, which passes the chosen button to TqPanelKit::Select and the number to the knob. Wheel
 * steps come back through the knob's signal and leave as SendValue_W. No copy of the step is kept
 * here, so GetStep asks the knob.
 */
#include "TqVfo_W.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "TqButton_Left4.h"
#include "TqPanelKit.h"
#include "TqVfo.h"

TqVfo_W::TqVfo_W(int x, int y, QWidget* parent) : QWidget(parent) {
  move(x, y);

  m_knob = new TqVfo(0, 0, QPixmap(":pic/vfo.png"), this);

  m_step1 = TqPanelKit::MakeButton(this, "b_1");
  connect(m_step1, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step1);
  m_step10 = TqPanelKit::MakeButton(this, "b_10");
  connect(m_step10, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step10);
  m_step100 = TqPanelKit::MakeButton(this, "b_100");
  connect(m_step100, &TqButton_Left4::Release_Lift_Button_tq, this, &TqVfo_W::set_step100);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(2, 1, 2, 1);
  buttons->setSpacing(4);
  buttons->addWidget(m_step1);
  buttons->addWidget(m_step10);
  buttons->addWidget(m_step100);

  auto* box = new QVBoxLayout;
  box->setContentsMargins(2, 1, 2, 1);
  box->setSpacing(3);
  box->addLayout(buttons);
  box->addWidget(m_knob, 0, Qt::AlignCenter);
  setLayout(box);

  connect(m_knob, &TqVfo::SendValue, this, &TqVfo_W::SendValue_W);

  // The size hint counts only what the layout already holds, so this follows the last addWidget.
  setFixedSize(box->sizeHint());

  // Comes last because Latch uses the knob and all three buttons; the panel thus starts at step 1.
  set_step1();
}

TqButton_Left4* TqVfo_W::StepButton(int step) const {
  switch (step) {
    case 1:
      return m_step1;
    case 10:
      return m_step10;
    case 100:
      return m_step100;
    default:
      return nullptr;
  }
}

int TqVfo_W::GetStep() const { return m_knob->GetStep(); }

void TqVfo_W::SelectStep(int step) {
  switch (step) {
    case 1:
      set_step1();
      break;
    case 10:
      set_step10();
      break;
    case 100:
      set_step100();
      break;
    default:
      break;
  }
}

void TqVfo_W::Latch(TqButton_Left4* on, int step) {
  TqButton_Left4* const group[] = {m_step1, m_step10, m_step100};
  TqPanelKit::Select(group, 3, on);
  m_knob->SetStep(step);
}

void TqVfo_W::set_step1() { Latch(m_step1, 1); }
void TqVfo_W::set_step10() { Latch(m_step10, 10); }
void TqVfo_W::set_step100() { Latch(m_step100, 100); }
