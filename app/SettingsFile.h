#pragma once
// The receiver's settings file: a header line and 21 "key=value" lines.
// This class knows the keys, how a file is parsed into their values and how
// the values are written; which control each value belongs to is the main
// window's business (MainWinSdr::ReadSettings / WriteSettings).
//
// Writing goes through a temporary file that replaces the old one only when
// it is complete, so a failed or interrupted write never loses the previous
// settings. The temporary is hidden and named ".sdr_tq_settings.saving-"
// plus six letters or digits, a name no user gives a file, so that the
// leftovers of a killed save can be told from the user's own files.
// Where a replacement could not be the same file again (no temporary can be
// made in its folder, the owner or group cannot be given back, the file has
// a second name), the file is written in place instead: what the user may
// write is saved, and the file keeps its inode, owner, group, mode and
// names. A crash in the middle of that write may mix the old and the new
// values, but never leaves the file empty.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

class SettingsFile {
 public:
  // The keys, in the order they are written.
  enum Key {
    VfoStep,
    DeviceAlsa,
    DeviceAlsaOut,
    SampleRate,
    Volume,
    AgcFlag,
    GainDb,
    AgcParameters,
    CenterFrqs,
    Band,
    VfoFrqs,
    Bandwidths,
    Mods,
    ScaleFlag,
    Ypos,
    ChanConf,
    SwapUsbLsb,
    FilterSize,
    CardLatency,
    CardBufferPolls,
    GraphBg,
    KeyCount
  };

  static const char* const Header;  // "[sdr_tq_settings]"
  static QString KeyName(Key key);

  // A real file is a few hundred bytes; anything beyond these limits is not
  // a settings file and is ignored rather than read into memory.
  static constexpr qint64 MaxFileBytes = 1 << 20;
  static constexpr int MaxLineChars = 64 * 1024;

  // The bytes of every key's value found in `text` (KeyCount entries, empty
  // when a key is missing). A key is found anywhere in a line, its value
  // optionally quoted; a later line replaces an earlier value of the same key.
  static QList<QByteArray> ParseBytes(const QByteArray& text);
  // A value as text, in the local 8-bit encoding.
  static QString Decode(const QByteArray& bytes);
  // ParseBytes, each value decoded.
  static QStringList Parse(const QByteArray& text);

  enum ReadResult {
    Loaded,      // `values` holds the file's values
    NoFile,      // nothing there, or not readable: the defaults stand
    NotRegular,  // a folder, a FIFO or a device: refused without opening it
  };
  // Reads and parses the file; `values` is untouched unless it was read.
  // Only a regular file is opened: opening a FIFO would wait for a writer.
  static ReadResult Read(const QString& path, QList<QByteArray>* values);

  // The complete file text for the given values (KeyCount entries). A value
  // that equals what `asRead` decodes to is written as those bytes, so that
  // what the receiver did not change comes back byte for byte, even where
  // the bytes were no valid text.
  static QByteArray Format(const QStringList& values,
                           const QList<QByteArray>& asRead = QList<QByteArray>());

  // Writing in two steps, so the caller gathers the values only once the file
  // is known to be writable.
  enum WriteStart {
    Ready,     // the new text can be written: beside the old file, or over it
    NoFolder,  // no settings folder: nothing is kept, which is no error
    Failed,    // the folder or the file refuses to be written
  };
  explicit SettingsFile(const QString& path);
  ~SettingsFile();  // an uncommitted write is discarded; the old file stays
  WriteStart BeginWrite();
  // True once every byte of the new file is on the disk and it replaced the
  // old one (or the old file holds it); then the leftover temporaries of
  // killed saves are removed. On any failure found before the first byte is
  // written the old file stays as it was. `asRead` as for Format.
  bool Commit(const QStringList& values, const QList<QByteArray>& asRead = QList<QByteArray>());

  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

 private:
  bool MakeTemp(const struct stat* like);
  bool ReplaceByRename(const QByteArray& text);
  bool WriteInPlace(const QByteArray& text);
  void Discard();
  void DiscardTemp();
  void RemoveLeftovers() const;

  QString path_;
  QString target_;  // path_ with symbolic links followed: the file written
  QFile temp_;
  bool temp_made_ = false;  // temp_ names a file this object created
  int in_place_ = -1;       // the old file, open for writing it in place
};
