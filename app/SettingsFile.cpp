#include "SettingsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>  // rename
#include <cstdlib>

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
    "default_vfo_step",
    "default_device_alsa",
    "default_device_alsa_out",
    "default_sample_rate",
    "default_volume",
    "default_agc_flag",
    "default_gain_db",
    "default_agcParameters",
    "default_center_frqs",
    "default_band",
    "default_vfo_frqs",
    "default_bandwidths",
    "default_mods",
    "default_scale_flag",
    "default_Ypos",
    "default_chan_conf",
    "default_swap_usb_lsb",
    "default_filter_size",
    "default_card_latency",
    "default_card_buffer_polls",
    "default_graph_bg",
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

// The folder part of an absolute path in bytes ("/" for a file at the root).
QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash > 0 ? path.left(slash) : QByteArray("/");
}

// The file that `path` names once every link is followed as the system
// follows it: the folders by their real path, a link in the last part by
// its target, taken relative to the real folder the link is in. The target
// need not exist yet. Empty when a folder is missing or the links loop.
QByteArray RealTarget(const QString& path) {
  QByteArray current = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  for (int depth = 0; depth < 40; ++depth) {
    char* folder = realpath(FolderOf(current).constData(), nullptr);
    if (!folder) return QByteArray();
    QByteArray full(folder);
    std::free(folder);
    if (!full.endsWith('/')) full += '/';
    full += current.mid(current.lastIndexOf('/') + 1);
    struct stat link {};
    if (lstat(full.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) return full;
    char target[PATH_MAX];
    const ssize_t n = readlink(full.constData(), target, sizeof target);
    if (n <= 0 || n >= ssize_t(sizeof target)) return QByteArray();
    current = QByteArray(target, n);
    if (!current.startsWith('/')) current = FolderOf(full) + '/' + current;
  }
  return QByteArray();
}

}  // namespace

const char* const SettingsFile::Header = "[sdr_tq_settings]";

QString SettingsFile::KeyName(Key key) {
  if (key < 0 || key >= KeyCount) return QString();
  return QString::fromLatin1(kKeyNames[key]);
}

QList<QByteArray> SettingsFile::ParseBytes(const QByteArray& text) {
  QList<QByteArray> values(KeyCount);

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
    // One character per byte, so that a value comes back as the very bytes
    // it was read from. The keys, "=" and the quote are ASCII, which no
    // byte of a longer character in the local encoding can be taken for.
    const QString line = QString::fromLatin1(raw);

    for (int k = 0; k < KeyCount; ++k) {
      const QRegularExpressionMatch m = expressions.at(k).match(line);
      if (m.hasMatch()) values[k] = m.captured(1).toLatin1();
    }
  }
  return values;
}

QString SettingsFile::Decode(const QByteArray& bytes) { return QString::fromLocal8Bit(bytes); }

QStringList SettingsFile::Parse(const QByteArray& text) {
  QStringList values;
  for (const QByteArray& bytes : ParseBytes(text)) values.append(Decode(bytes));
  return values;
}

SettingsFile::ReadResult SettingsFile::Read(const QString& path, QList<QByteArray>* values) {
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (stat(name.constData(), &info) != 0) return NoFile;
  if (!S_ISREG(info.st_mode)) return NotRegular;
  // Not waiting, should a FIFO have taken the file's place since the look.
  const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NoFile;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return NotRegular;
  }
  QFile file;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return NoFile;
  }
  const QByteArray data = file.read(MaxFileBytes);
  file.close();
  *values = ParseBytes(data);
  return Loaded;
}

QByteArray SettingsFile::Format(const QStringList& values, const QList<QByteArray>& asRead) {
  QByteArray text = QByteArray(Header) + '\n';
  for (int k = 0; k < KeyCount; ++k) {
    const QString value = values.value(k);
    const QByteArray read = asRead.value(k);
    text += kKeyNames[k];
    text += '=';
    text += !read.isEmpty() && Decode(read) == value ? read : value.toLocal8Bit();
    text += '\n';
  }
  return text;
}

SettingsFile::SettingsFile(const QString& path) : path_(path) {}

SettingsFile::~SettingsFile() { Discard(); }

void SettingsFile::Discard() {
  DiscardTemp();
  if (in_place_ >= 0) close(in_place_);
  in_place_ = -1;
}

void SettingsFile::DiscardTemp() {
  if (temp_.isOpen()) temp_.close();
  if (temp_made_) QFile::remove(temp_.fileName());
  temp_made_ = false;
}

SettingsFile::WriteStart SettingsFile::BeginWrite() {
  if (!QFileInfo::exists(QFileInfo(path_).absolutePath())) return NoFolder;

  // A link is followed and its target written, so the link stays a link;
  // the file written is the one the next start reads.
  const QByteArray target = RealTarget(path_);
  if (target.isEmpty()) return Failed;
  target_ = QFile::decodeName(target);

  struct stat old_file {};
  if (stat(target.constData(), &old_file) != 0) return MakeTemp(nullptr) ? Ready : Failed;
  if (!S_ISREG(old_file.st_mode)) return Failed;
  // Renaming over the old file would replace it whatever its permissions
  // say; a file the system will not let us write stays as it is. Not
  // waiting, should a FIFO have taken the file's place since the look.
  in_place_ = open(target.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in_place_ < 0) return Failed;
  if (fstat(in_place_, &old_file) != 0 || !S_ISREG(old_file.st_mode)) {
    Discard();
    return Failed;
  }
  // A file with one name is replaced when a temporary beside it can take
  // its owner, group and mode; any other is written where it is.
  if (old_file.st_nlink == 1 && MakeTemp(&old_file)) {
    close(in_place_);
    in_place_ = -1;
  }
  return Ready;
}

bool SettingsFile::MakeTemp(const struct stat* like) {
  // 0666 less the umask, as for any new file, unless it stands in for an
  // old one, whose owner, group and mode it must then have.
  const QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                         QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
  const QFileInfo info(target_);
  const QString prefix = info.absolutePath() + QLatin1Char('/') + TempPrefix(info.fileName());
  for (int attempt = 0; attempt < 16; ++attempt) {
    temp_.setFileName(prefix + RandomSuffix());
    // Unbuffered: every failed write shows in write()'s own result.
    if (temp_.open(
            QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Text | QIODevice::Unbuffered,
            permissions)) {
      temp_made_ = true;
      if (!like) return true;
      // The owner and group first, as a change of owner may clear the mode's
      // set-id bits; only root gives a file away, and others only to groups
      // they are in.
      const int fd = temp_.handle();
      struct stat made {};
      if (fchown(fd, like->st_uid, like->st_gid) == 0 && fchmod(fd, like->st_mode & 07777) == 0 &&
          fstat(fd, &made) == 0 && made.st_uid == like->st_uid && made.st_gid == like->st_gid &&
          (made.st_mode & 07777) == (like->st_mode & 07777))
        return true;
      DiscardTemp();
      return false;
    }
    // Only a name already taken is worth another try.
    if (!QFileInfo::exists(temp_.fileName())) break;
  }
  return false;
}

bool SettingsFile::Commit(const QStringList& values, const QList<QByteArray>& asRead) {
  const QByteArray text = Format(values, asRead);
  const bool written = in_place_ >= 0 ? WriteInPlace(text) : ReplaceByRename(text);
  Discard();
  if (written) RemoveLeftovers();
  return written;
}

bool SettingsFile::ReplaceByRename(const QByteArray& text) {
  if (!temp_made_ || !temp_.isOpen()) return false;
  // Every byte on the disk before the rename, or the old file stays.
  bool written = temp_.write(text) == text.size() && temp_.flush() &&
                 temp_.error() == QFileDevice::NoError && fsync(temp_.handle()) == 0;
  temp_.close();
  written = written && temp_.error() == QFileDevice::NoError &&
            rename(QFile::encodeName(temp_.fileName()).constData(),
                   QFile::encodeName(target_).constData()) == 0;
  if (!written) return false;
  temp_made_ = false;  // it is the settings file now
  // The rename is on the disk only once the folder is: a power cut before
  // that would bring back the old file, or none. A folder that cannot be
  // synced (some file systems refuse) still holds the whole new file.
  const int folder =
      open(FolderOf(QFile::encodeName(target_)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool SettingsFile::WriteInPlace(const QByteArray& text) {
  // What could stop the write halfway stops it before the first byte: a
  // file-size limit below the new length, or no room on the disk for it.
  rlimit limit{};
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      rlim_t(text.size()) > limit.rlim_cur)
    return false;
  if (fallocate(in_place_, FALLOC_FL_KEEP_SIZE, 0, off_t(text.size())) != 0 &&
      errno != EOPNOTSUPP && errno != ENOSYS)
    return false;
  // The whole text in one write from the start, then the file cut to its
  // length, then synced. Cut last, the file is never empty nor shorter than
  // the new text: a crash between write and cut leaves the new text and
  // then the end of the old one, whose whole lines take their keys back to
  // the old values (two saves mixed, every value whole); cut first, the
  // same crash would leave no settings at all.
  qint64 done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(in_place_, text.constData() + done, size_t(text.size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return ftruncate(in_place_, off_t(text.size())) == 0 && fsync(in_place_) == 0;
}

void SettingsFile::RemoveLeftovers() const {
  // A save killed between making its temporary and the rename leaves it
  // behind. Only files of our own naming go, and only old ones: a young one
  // may be the save of another receiver sharing the folder.
  const QFileInfo info(target_);
  QDir folder = info.absoluteDir();
  const QRegularExpression leftover(
      QRegularExpression::anchoredPattern(QRegularExpression::escape(TempPrefix(info.fileName())) +
                                          QStringLiteral("[A-Za-z0-9]{%1}").arg(kSuffixChars)));
  const QDateTime now = QDateTime::currentDateTime();
  const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
  for (const QFileInfo& entry : entries) {
    if (!leftover.match(entry.fileName()).hasMatch()) continue;
    if (entry.lastModified().secsTo(now) < kLeftoverAgeSeconds) continue;
    folder.remove(entry.fileName());
  }
}
