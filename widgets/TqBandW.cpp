/*
 * A click runs that button's slot, which calls SelectBand with a fixed index; SelectBand reads the
 * band's four remembered texts, emits them in one signal and then puts the radio group in order.
 * The setters write into the entry of CurrentBand, except SetBandVfo, which is told its band. The
 * Load and Get methods exchange a whole list at a time as one text through BandListText. Loading
 * emits nothing, so loaded values go out only with the next SelectBand.
 */
#include "TqBandW.h"

#include <QLayout>

#include "TqButton_Left4.h"
#include "TqPanelKit.h"

namespace {
// The position in this table is the band index; the handler table in the constructor and the lists
// in the band memory use the same order.
const char* const kStems[BandMemory::BandCount] = {
    "b1-8", "b3-5", "b5-3", "b7",  "b10",  "b14",  "b18", "b21",
    "b24",  "b28",  "b50",  "b70", "b144", "b430", "b0",
};

// Empty text, text that is not a whole number and a number beyond the int range all give 0, so an
// unreadable entry selects preset 0 or mode 0.
int decimal(const QString& text) {
  bool ok = false;
  const int v = text.toInt(&ok, 10);
  return ok ? v : 0;
}
}  // namespace

TqBandW::TqBandW(int x, int y, QWidget* parent)
    : QWidget(parent), m_memory(BandMemory::Defaults()) {
  move(x, y);
  CurrentBand = 0;

  using Slot = void (TqBandW::*)();
  // Must stay in the order of kStems: entry i is connected to the button drawn from stem i.
  const Slot handlers[BandMemory::BandCount] = {
      &TqBandW::set_b1_8, &TqBandW::set_b3_5, &TqBandW::set_b5_3, &TqBandW::set_b7,
      &TqBandW::set_b10,  &TqBandW::set_b14,  &TqBandW::set_b18,  &TqBandW::set_b21,
      &TqBandW::set_b24,  &TqBandW::set_b28,  &TqBandW::set_b50,  &TqBandW::set_b70,
      &TqBandW::set_b144, &TqBandW::set_b430, &TqBandW::set_b0,
  };
  for (int band = 0; band < BandMemory::BandCount; ++band) {
    auto* b = TqPanelKit::MakeButton(this, QLatin1String(kStems[band]));
    // The button connected its own toggle in its constructor, so it has already flipped when the
    // handler runs.
    connect(b, &TqButton_Left4::Release_Lift_Button_tq, this, handlers[band]);
    m_buttons[band] = b;
  }

  // Nothing is connected yet, so this first report reaches no receiver.
  set_b1_8();

  QLayout* box =
      TqPanelKit::SetTitledLayout(this, QStringLiteral(":pic/band.png"),
                                  TqPanelKit::Columns(m_buttons, BandMemory::BandCount, 3));

  setFixedSize(box->sizeHint());
}

TqButton_Left4* TqBandW::Button(int band) const {
  return BandMemory::IsValidBand(band) ? m_buttons[band] : nullptr;
}

void TqBandW::SelectBand(int band) {
  if (!BandMemory::IsValidBand(band)) return;

  // Taken before CurrentBand moves, so that receivers learn which band is being left. Selecting
  // the current band again reports the same index twice over.
  const int previous = CurrentBand;
  // Set before the emission: a receiver that calls SetBandMode or SetBandBandwidth meanwhile
  // writes to the new band's entry.
  CurrentBand = band;

  // Copies: receivers write into the memory during the emission.
  const QString centre = m_memory.centreFrqs.at(band);
  const QString offset = m_memory.vfoFrqs.at(band);
  const int bandwidthIndex = decimal(m_memory.bandwidths.at(band));
  const int modeId = decimal(m_memory.mods.at(band));

  emit SendBand(centre, offset, previous, bandwidthIndex, modeId);

  // Reads CurrentBand again rather than the argument, so the buttons follow the last selection if
  // a receiver selected another band during the emission. It also relights the current band's
  // button after a click has toggled it off.
  TqPanelKit::Select(m_buttons, BandMemory::BandCount, m_buttons[CurrentBand]);
}

void TqBandW::SetNewCenterFrq(QString text) { m_memory.centreFrqs[CurrentBand] = text; }

// The explicit index allows the offset of the previous band to be stored after CurrentBand has
// moved on.
void TqBandW::SetBandVfo(int offsetHz, int band) {
  if (!BandMemory::IsValidBand(band)) return;
  m_memory.vfoFrqs[band] = QString::number(offsetHz);
}

void TqBandW::SetBandMode(int modeId) { m_memory.mods[CurrentBand] = QString::number(modeId); }

void TqBandW::SetBandBandwidth(QString presetIndex) {
  m_memory.bandwidths[CurrentBand] = presetIndex;
}

QString TqBandW::GetCenterFrqs() const { return BandListText::Join(m_memory.centreFrqs); }
QString TqBandW::GetBandwidths() const { return BandListText::Join(m_memory.bandwidths); }
QString TqBandW::GetMods() const { return BandListText::Join(m_memory.mods); }

// Not const: the live offset is first written into the current band's entry, so the joined text
// includes tuning that was never stored by SetBandVfo.
QString TqBandW::GetVfoFrqs(int currentOffsetHz) {
  m_memory.vfoFrqs[CurrentBand] = QString::number(currentOffsetHz);
  return BandListText::Join(m_memory.vfoFrqs);
}

void TqBandW::LoadCenterFrqs(QString text) { BandListText::Load(m_memory.centreFrqs, text); }
void TqBandW::LoadBandwidths(QString text) { BandListText::Load(m_memory.bandwidths, text); }
void TqBandW::LoadVfoFrqs(QString text) { BandListText::Load(m_memory.vfoFrqs, text); }
void TqBandW::LoadMods(QString text) { BandListText::Load(m_memory.mods, text); }

void TqBandW::set_b1_8() { SelectBand(0); }
void TqBandW::set_b3_5() { SelectBand(1); }
void TqBandW::set_b5_3() { SelectBand(2); }
void TqBandW::set_b7() { SelectBand(3); }
void TqBandW::set_b10() { SelectBand(4); }
void TqBandW::set_b14() { SelectBand(5); }
void TqBandW::set_b18() { SelectBand(6); }
void TqBandW::set_b21() { SelectBand(7); }
void TqBandW::set_b24() { SelectBand(8); }
void TqBandW::set_b28() { SelectBand(9); }
void TqBandW::set_b50() { SelectBand(10); }
void TqBandW::set_b70() { SelectBand(11); }
void TqBandW::set_b144() { SelectBand(12); }
void TqBandW::set_b430() { SelectBand(13); }
void TqBandW::set_b0() { SelectBand(14); }
