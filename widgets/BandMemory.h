#pragma once

#include <QString>
#include <QStringList>

// The settings-file form of one band-memory list: the entries in band order
// joined with "|#|", no quoting.
namespace BandListText {
inline const QString Separator = QStringLiteral("|#|");

inline QString Join(const QStringList& entries) { return entries.join(Separator); }

// Part k of the text replaces entry k; entries without a part keep their
// values and parts beyond the list's length are ignored, so the list never
// changes length.
inline void Load(QStringList& entries, const QString& text) {
  const QStringList parts = text.split(Separator, Qt::KeepEmptyParts, Qt::CaseSensitive);
  for (int k = 0; k < entries.size() && k < parts.size(); ++k) entries[k] = parts.at(k);
}
}  // namespace BandListText

// Per band: the front end's centre frequency (Hz, text), the bandwidth preset
// index, the tuning offset (Hz, text, negative below the centre) and the mode
// id. The current band lives with the band panel.
struct BandMemory {
  static constexpr int BandCount = 15;

  QStringList centreFrqs;
  QStringList bandwidths;
  QStringList vfoFrqs;
  QStringList mods;

  static bool IsValidBand(int band) { return band >= 0 && band < BandCount; }

  static BandMemory Defaults() {
    BandMemory m;
    m.centreFrqs = QStringList{"1800000",  "3500000",  "5300000",   "7000000",   "10000000",
                               "14000000", "18000000", "21000000",  "24000000",  "28000000",
                               "50000000", "70000000", "144000000", "430000000", "0"};
    for (int i = 0; i < BandCount; ++i) {
      m.bandwidths << QStringLiteral("4");
      m.vfoFrqs << QStringLiteral("0");
      m.mods << QStringLiteral("0");
    }
    return m;
  }
};
