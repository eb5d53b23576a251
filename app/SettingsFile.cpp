#include "SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

const char* const kKeyNames[SettingsFile::KeyCount] = {
    "default_vfo_step",      "default_device_alsa",       "default_device_alsa_out",
    "default_sample_rate",   "default_volume",            "default_agc_flag",
    "default_gain_db",       "default_agcParameters",     "default_center_frqs",
    "default_band",          "default_vfo_frqs",          "default_bandwidths",
    "default_mods",          "default_scale_flag",        "default_Ypos",
    "default_chan_conf",     "default_swap_usb_lsb",      "default_filter_size",
    "default_card_latency",  "default_card_buffer_polls", "default_graph_bg",
};

// One expression per key: the key, "=", an optional quote, the value up to
// the next quote, an optional quote. Searched anywhere in a line.
const QList<QRegularExpression>& KeyExpressions() {
  static const QList<QRegularExpression> expressions = [] {
    QList<QRegularExpression> list;
    for (const char* name : kKeyNames) {
      QRegularExpression re(QString::fromLatin1(name) + QStringLiteral("=\"?([^\"]*)\"?"));
      re.optimize();
      list.append(re);
    }
    return list;
  }();
  return expressions;
}

}  // namespace

const char* const SettingsFile::Header = "[sdr_tq_settings]";

QString SettingsFile::KeyName(Key key) {
  if (key < 0 || key >= KeyCount) return QString();
  return QString::fromLatin1(kKeyNames[key]);
}

QStringList SettingsFile::Parse(const QByteArray& text) {
  QStringList values;
  for (int k = 0; k < KeyCount; ++k) values.append(QString());

  const QList<QRegularExpression>& expressions = KeyExpressions();
  const QByteArray data = text.left(MaxFileBytes);
  qsizetype start = 0;
  while (start < data.size()) {
    qsizetype end = data.indexOf('\n', start);
    if (end < 0) end = data.size();
    qsizetype len = end - start;
    if (len > 0 && data.at(end - 1) == '\r') --len;  // CR LF line ends
    if (len > MaxLineChars) len = MaxLineChars;
    const QByteArrayView raw(data.constData() + start, len);
    start = end + 1;
    // Every key begins with "default_": other lines need no matching.
    if (!raw.contains(QByteArrayView("default_"))) continue;
    const QString line = QString::fromLocal8Bit(raw);

    for (int k = 0; k < KeyCount; ++k) {
      const QRegularExpressionMatch m = expressions.at(k).match(line);
      if (m.hasMatch()) values[k] = m.captured(1);
    }
  }
  return values;
}

bool SettingsFile::Read(const QString& path, QStringList* values) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  const QByteArray data = file.read(MaxFileBytes);
  file.close();
  *values = Parse(data);
  return true;
}

QByteArray SettingsFile::Format(const QStringList& values) {
  QString text = QString::fromLatin1(Header) + QLatin1Char('\n');
  for (int k = 0; k < KeyCount; ++k) {
    text += QString::fromLatin1(kKeyNames[k]) + QLatin1Char('=') + values.value(k) +
            QLatin1Char('\n');
  }
  return text.toLocal8Bit();
}

SettingsFile::SettingsFile(const QString& path) : path_(path), out_(path) {}

SettingsFile::~SettingsFile() {
  if (out_.isOpen()) out_.cancelWriting();
}

bool SettingsFile::BeginWrite() {
  // A settings file made read-only by its owner stays as it is.
  const QFileInfo info(path_);
  if (info.exists() && (!info.isFile() || !info.isWritable())) return false;
  out_.setDirectWriteFallback(false);
  // Unbuffered: a buffered QSaveFile accepts every byte into memory, and the
  // write that fails on a full disk then happens inside commit(), which
  // does not count that failure and replaces the old file with a short one.
  return out_.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered);
}

bool SettingsFile::Commit(const QStringList& values) {
  if (!out_.isOpen()) return false;
  const QByteArray text = Format(values);
  // Every byte on the disk, or the old file stays.
  const bool written = out_.write(text) == text.size() && out_.flush() &&
                       out_.error() == QFileDevice::NoError && fsync(out_.handle()) == 0;
  if (!written) {
    out_.cancelWriting();
    out_.commit();  // discards the temporary file
    return false;
  }
  if (!out_.commit()) return false;
  RemoveLeftovers();
  return true;
}

void SettingsFile::RemoveLeftovers() const {
  // A save killed between linking its temporary file and renaming it over
  // the settings file leaves "<name>.XXXXXX" behind.
  const QFileInfo info(path_);
  QDir folder = info.absoluteDir();
  const QRegularExpression leftover(
      QRegularExpression::anchoredPattern(QRegularExpression::escape(info.fileName()) +
                                          QStringLiteral("\\.[A-Za-z0-9]{6}")));
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QString& name : names) {
    if (leftover.match(name).hasMatch()) folder.remove(name);
  }
}
