#include "SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>  // rename
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ".sdr_tq_settings.saving-" and six letters or digits.
constexpr int kSuffixChars = 6;
QString TempPrefix(const QString& fileName) {
  return QLatin1Char('.') + fileName + QStringLiteral(".saving-");
}
QString RandomSuffix() {
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString suffix;
  for (int i = 0; i < kSuffixChars; ++i)
    suffix += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
  return suffix;
}

// A save takes milliseconds; a temporary older than this was left by one
// that was killed.
constexpr qint64 kLeftoverAgeSeconds = 60;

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

SettingsFile::SettingsFile(const QString& path) : path_(path) {}

SettingsFile::~SettingsFile() { Discard(); }

void SettingsFile::Discard() {
  if (temp_.isOpen()) temp_.close();
  if (temp_made_) QFile::remove(temp_.fileName());
  temp_made_ = false;
}

SettingsFile::WriteStart SettingsFile::BeginWrite() {
  QFileInfo info(path_);
  if (!QFileInfo::exists(info.absolutePath())) return NoFolder;

  // A link is followed and its target replaced, so the link stays a link.
  for (int depth = 0; depth < 32 && info.isSymLink(); ++depth)
    info.setFile(info.symLinkTarget());
  if (info.isSymLink()) return Failed;  // a loop of links
  target_ = info.absoluteFilePath();

  // 0666 less the umask, as for any new file, unless the old file has its
  // own permissions.
  const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner |
                                         QFile::ReadGroup | QFile::WriteGroup |
                                         QFile::ReadOther | QFile::WriteOther;
  struct stat old_file {};
  const bool replacing = stat(QFile::encodeName(target_).constData(), &old_file) == 0;
  if (replacing) {
    if (!S_ISREG(old_file.st_mode)) return Failed;
    // Renaming over the old file would replace it whatever its permissions
    // say; a file the system will not let us write stays as it is.
    QFile old(target_);
    if (!old.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly))
      return Failed;
    old.close();
  }

  const QString prefix = info.absolutePath() + QLatin1Char('/') + TempPrefix(info.fileName());
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_.setFileName(prefix + RandomSuffix());
    // Unbuffered: every failed write shows in write()'s own result.
    if (temp_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text |
                       QIODevice::Unbuffered,
                   permissions)) {
      temp_made_ = true;
      if (replacing && fchmod(temp_.handle(), old_file.st_mode & 07777) != 0) {
        Discard();
        return Failed;
      }
      return Ready;
    }
    // Only a name already taken is worth another try.
    if (!QFileInfo::exists(temp_.fileName())) break;
  }
  return Failed;
}

bool SettingsFile::Commit(const QStringList& values) {
  if (!temp_made_ || !temp_.isOpen()) return false;
  const QByteArray text = Format(values);
  // Every byte on the disk before the rename, or the old file stays.
  bool written = temp_.write(text) == text.size() && temp_.flush() &&
                 temp_.error() == QFileDevice::NoError && fsync(temp_.handle()) == 0;
  temp_.close();
  written = written && temp_.error() == QFileDevice::NoError &&
            rename(QFile::encodeName(temp_.fileName()).constData(),
                   QFile::encodeName(target_).constData()) == 0;
  if (!written) {
    Discard();
    return false;
  }
  temp_made_ = false;  // it is the settings file now
  RemoveLeftovers();
  return true;
}

void SettingsFile::RemoveLeftovers() const {
  // A save killed between making its temporary and the rename leaves it
  // behind. Only files of our own naming go, and only old ones: a young one
  // may be the save of another receiver sharing the folder.
  const QFileInfo info(target_);
  QDir folder = info.absoluteDir();
  const QRegularExpression leftover(QRegularExpression::anchoredPattern(
      QRegularExpression::escape(TempPrefix(info.fileName())) +
      QStringLiteral("[A-Za-z0-9]{%1}").arg(kSuffixChars)));
  const QDateTime now = QDateTime::currentDateTime();
  const QFileInfoList entries =
      folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!leftover.match(entry.fileName()).hasMatch()) continue;
    if (entry.lastModified().secsTo(now) < kLeftoverAgeSeconds) continue;
    folder.remove(entry.fileName());
  }
}
