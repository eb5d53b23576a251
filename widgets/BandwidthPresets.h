#pragma once

#include <QStringList>

// The ten preset bandwidths of the bandwidth panel, as decimal texts in Hz,
// index 0 (250 Hz) to 9 (25 kHz).
class BandwidthPresets {
 public:
  static constexpr int Count = 10;
  static constexpr int DefaultIndex = 4;

  BandwidthPresets() = default;

  void Fill() {
    m_texts = QStringList{"250",  "500",  "1000",  "1800",  "2400",
                          "3000", "6000", "10000", "15000", "25000"};
  }

  static bool IsValidIndex(int index) { return index >= 0 && index < Count; }

  int Size() const { return m_texts.size(); }
  QString Text(int index) const { return m_texts.at(index); }
  int Width(int index) const { return m_texts.at(index).toInt(); }

  // Hz per unit of the fine slider: fifty units span from one preset down
  // to the next lower one; the narrowest preset moves 1 Hz per unit.
  int FineStep(int index) const { return index > 0 ? (Width(index) - Width(index - 1)) / 50 : 1; }

 private:
  QStringList m_texts;
};
