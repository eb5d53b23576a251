/*
 * Combines preset, fine slider, shift slider and mode into one passband width and centre.
 * SelectBandwidth sets the width and hands over to SetDemodMode, which derives the centre from
 * mode and shift slider; UpdateBandwidth then feeds the sketch, the signal and the labels. The
 * fine slider enters this path at SetDemodMode, the shift slider and SetSwap at UpdateBandwidth.
 * The flag m_busy keeps the slider reset inside a preset selection from counting as a fine
 * adjustment.
 */
#include "TqBandwidthW.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "DemodMode.h"
#include "TqButton_Left4.h"
#include "TqGraphBandwidth.h"
#include "TqPanelKit.h"
#include "TqSlider_H.h"

namespace {
// The position is the preset index, shared with the handler table and with the numbers in the
// set_bw slots.
const char* const kStems[BandwidthPresets::Count] = {
    "bw250", "bw500", "bw1k", "bw18k", "bw24k", "bw3k", "bw6k", "bw10k", "bw15k", "bw25k",
};

TqSlider_H* makeSlider(int maximum, QWidget* parent) {
  return new TqSlider_H(maximum, 0, 0, QPixmap(":pic/sld_left.png"), QPixmap(":pic/sld_track.png"),
                        QPixmap(":pic/sld_right.png"), QPixmap(":pic/tumb.png"),
                        QPixmap(":pic/tumb_over.png"), parent);
}
}  // namespace

TqBandwidthW::TqBandwidthW(int x, int y, QWidget* parent) : QWidget(parent) {
  move(x, y);
  QFont f = font();
  f.setPointSize(8);
  setFont(f);

  using Slot = void (TqBandwidthW::*)();
  const Slot handlers[BandwidthPresets::Count] = {
      &TqBandwidthW::set_bw250, &TqBandwidthW::set_bw500, &TqBandwidthW::set_bw1k,
      &TqBandwidthW::set_bw18k, &TqBandwidthW::set_bw24k, &TqBandwidthW::set_bw3k,
      &TqBandwidthW::set_bw6k,  &TqBandwidthW::set_bw10k, &TqBandwidthW::set_bw15k,
      &TqBandwidthW::set_bw25k,
  };
  for (int i = 0; i < BandwidthPresets::Count; ++i) {
    auto* b = TqPanelKit::MakeButton(this, QLatin1String(kStems[i]));
    connect(b, &TqButton_Left4::Release_Lift_Button_tq, this, handlers[i]);
    m_presetButtons[i] = b;
  }

  // At 50, its maximum, the fine slider leaves the preset's width unchanged.
  m_fine = makeSlider(50, this);
  connect(m_fine, &TqSlider_H::SendValue, this, &TqBandwidthW::finetune_bw);

  m_bandwidthLabel = new QLabel(QStringLiteral("Bandwidth"));
  m_sketch = new TqGraphBandwidth(this);

  // Centred modes subtract 200 from this slider, so 200 is their zero and 400 means +200 Hz; the
  // other modes take the value as it is.
  m_shift = makeSlider(400, this);
  connect(m_shift, &TqSlider_H::SendValue, this, &TqBandwidthW::shift_bw);

  m_bandwidth = 2400;
  m_shiftHz = 200;
  m_centre = 1200;
  m_mode = DemodModes::Lsb;
  m_presetWidth = 2400;

  m_shiftLabel = new QLabel(QStringLiteral("Shift"));

  QHBoxLayout* columns = TqPanelKit::Columns(m_presetButtons, BandwidthPresets::Count, 2);
  auto* right = new QVBoxLayout;
  right->setContentsMargins(1, 0, 1, 0);
  right->setSpacing(columns->spacing());
  right->addWidget(m_sketch, 0, Qt::AlignCenter);
  right->addWidget(m_shiftLabel, 0, Qt::AlignCenter);
  right->addWidget(m_shift);
  right->addWidget(m_bandwidthLabel, 0, Qt::AlignCenter);
  right->addWidget(m_fine);
  columns->addLayout(right);
  columns->setAlignment(right, Qt::AlignBottom);

  QLayout* box = TqPanelKit::SetTitledLayout(this, QStringLiteral(":pic/bandwidth.png"), columns);
  setFixedSize(box->sizeHint());

  // Has to precede the first SelectBandwidth, which reads its width from this table.
  m_presets.Fill();

  // No receiver is connected yet: these two reports only set the labels
  // and the sketch.
  m_swap = false;
  m_presetIndex = BandwidthPresets::DefaultIndex;
  SelectBandwidth(BandwidthPresets::DefaultIndex, m_mode, false);
  m_busy = false;
  // In the LSB mode set above, a width of 2400 now gives a centre of 1200 + 200 = 1400 Hz.
  m_shift->SetValue(200);
}

TqButton_Left4* TqBandwidthW::PresetButton(int index) const {
  return BandwidthPresets::IsValidIndex(index) ? m_presetButtons[index] : nullptr;
}

void TqBandwidthW::SelectBandwidth(int index, int mode, bool store) {
  // Only a hand-edited settings file can bring an index outside the ten
  // presets; such a selection is ignored.
  if (!BandwidthPresets::IsValidIndex(index)) return;

  m_presetIndex = index;
  // Raised before the slider moves, because its signal can reach finetune_bw within the call.
  // Without the flag an extra report would go out, still with the old mode and with store false.
  m_busy = true;
  m_fine->SetValue(50);  // finetune_bw ignores this reset while busy
  m_bandwidth = m_presetWidth = m_presets.Width(index);
  m_busy = false;

  // Does the rest of the work for the new width too: the centre depends on it, and the single
  // report of this selection is sent from there.
  SetDemodMode(mode, store);

  // A click on the preset already on has just toggled it off; this turns
  // it on again.
  TqPanelKit::Select(m_presetButtons, BandwidthPresets::Count, m_presetButtons[m_presetIndex]);
}

void TqBandwidthW::SetDemodMode(int mode, bool store) {
  m_mode = mode;
  // A centred passband lies around 0 Hz and the slider moves it either way. In the other modes the
  // shift is the distance of the near edge from 0 Hz: width 2400 and slider 200 give centre 1400,
  // so the band runs from 200 to 2600.
  if (DemodModes::IsCentred(mode)) {
    m_centre = 0;
    m_shiftHz = m_shift->LastValue - 200;
  } else {
    m_centre = m_bandwidth / 2;
    m_shiftHz = m_shift->LastValue;
  }
  UpdateBandwidth(store);
}

// Swapping changes only the sketch; width and centre are reported again with the same numbers.
void TqBandwidthW::SetSwap(bool swap) {
  m_swap = swap;
  UpdateBandwidth(false);
}

// The width is unchanged, so m_centre still holds and only the shift is worked out anew.
void TqBandwidthW::shift_bw(int value) {
  m_shiftHz = DemodModes::IsCentred(m_mode) ? value - 200 : value;
  UpdateBandwidth(false);
}

void TqBandwidthW::finetune_bw(int value) {
  if (m_busy) return;
  // Counted from the preset's width, not from the current one, so repeated slider moves do not add
  // up. With a step of 12 Hz, a value of 40 gives 10 * 12 = 120 Hz less than the preset.
  m_bandwidth = m_presets.Width(m_presetIndex) + (value - 50) * m_presets.FineStep(m_presetIndex);
  // Goes through SetDemodMode because half the new width enters the centre in the modes that are
  // not centred.
  SetDemodMode(m_mode, false);
}

void TqBandwidthW::UpdateBandwidth(bool store) {
  const int s = m_centre + m_shiftHz;
  m_sketch->SetPassband(m_bandwidth, s, m_mode, m_presetWidth, m_swap);
  // The index travels as text, the form in which TqBandW takes it for its bandwidth memory.
  emit SendBandwidth(m_bandwidth, s, QStringLiteral("%1").arg(m_presetIndex), store);
  m_bandwidthLabel->setText(QStringLiteral("Bandwidth %1Hz").arg(m_bandwidth));
  m_shiftLabel->setText(QStringLiteral("Shift %1Hz").arg(s));
}

// The preset slots keep the current mode and pass store as true, unlike the two sliders and
// SetSwap, which report with false.
void TqBandwidthW::set_bw250() { SelectBandwidth(0, m_mode, true); }
void TqBandwidthW::set_bw500() { SelectBandwidth(1, m_mode, true); }
void TqBandwidthW::set_bw1k() { SelectBandwidth(2, m_mode, true); }
void TqBandwidthW::set_bw18k() { SelectBandwidth(3, m_mode, true); }
void TqBandwidthW::set_bw24k() { SelectBandwidth(4, m_mode, true); }
void TqBandwidthW::set_bw3k() { SelectBandwidth(5, m_mode, true); }
void TqBandwidthW::set_bw6k() { SelectBandwidth(6, m_mode, true); }
void TqBandwidthW::set_bw10k() { SelectBandwidth(7, m_mode, true); }
void TqBandwidthW::set_bw15k() { SelectBandwidth(8, m_mode, true); }
void TqBandwidthW::set_bw25k() { SelectBandwidth(9, m_mode, true); }
