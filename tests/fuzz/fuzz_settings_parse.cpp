// Fuzz target: the settings file parser and the band list loader on any
// bytes. Besides not crashing, the parser always yields one value per key,
// and what the writer makes of those values reads back the same.

#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "BandMemory.h"
#include "SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray text(reinterpret_cast<const char*>(data), qsizetype(size));
  const QStringList values = SettingsFile::Parse(text);
  if (values.size() != SettingsFile::KeyCount) std::abort();

  // A written file parses back to what was written, as long as no value
  // holds what the format cannot carry (line ends, quotes, another key).
  bool writable = true;
  for (const QString& v : values)
    if (v.contains(QLatin1Char('\n')) || v.contains(QLatin1Char('\r')) ||
        v.contains(QLatin1Char('"')) || v.contains(QChar(0xfffd)) ||
        v.contains(QLatin1String("default_")))
      writable = false;
  if (writable && SettingsFile::Parse(SettingsFile::Format(values)) != values) std::abort();

  // Every value loaded as a band list keeps the list at fifteen entries.
  for (const QString& v : values) {
    QStringList entries;
    for (int i = 0; i < BandMemory::BandCount; ++i) entries << QStringLiteral("0");
    BandListText::Load(entries, v);
    if (entries.size() != BandMemory::BandCount) std::abort();
    (void)BandListText::Join(entries);
  }
  return 0;
}
