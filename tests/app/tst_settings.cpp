// The settings file: how lines are read, how the file is written (never
// losing the old one), and how the main window replays it at start-up.

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "MainWinSdrProbe.h"
#include "MessageBoxRecorder.h"
#include "SettingsFile.h"
#include "StdoutCapture.h"
#include "TqGraphBandwidth.h"
#include "TqSlider_H.h"

namespace {

QString part(const QString& list, int k) { return list.split(QStringLiteral("|#|")).value(k); }

// All nine sound keys; `drop` leaves one out, `replace` changes one value.
QByteArray soundKeys(const QString& drop = QString(), const QString& replaceKey = QString(),
                     const QString& replaceValue = QString()) {
  const QList<QPair<QString, QString>> keys = {{"default_device_alsa", "Memory Capture"},
                                               {"default_device_alsa_out", "Memory Playback"},
                                               {"default_sample_rate", "48000"},
                                               {"default_chan_conf", "1"},
                                               {"default_swap_usb_lsb", "0"},
                                               {"default_filter_size", "3"},
                                               {"default_card_latency", "100"},
                                               {"default_card_buffer_polls", "3000"},
                                               {"default_graph_bg", "1"}};
  QByteArray text = "[sdr_tq_settings]\n";
  for (const auto& kv : keys) {
    if (kv.first == drop) continue;
    const QString value = kv.first == replaceKey ? replaceValue : kv.second;
    text += (kv.first + "=" + value + "\n").toUtf8();
  }
  return text;
}

// A settings folder that cannot take a new file. Either a 16 kB tmpfs is
// mounted over the folder (needs root) and filled up, or this process gets a
// file-size limit of 64 bytes, below any settings file.
class FullDisk {
 public:
  FullDisk(const QString& folder, bool tmpfs) : folder_(folder), tmpfs_(tmpfs) {}
  ~FullDisk() {
    Free();
    if (mounted_) umount2(folder_.toLocal8Bit().constData(), MNT_DETACH);
  }
  // Mounts the tmpfs; false when this process may not mount.
  bool Prepare() {
    if (!tmpfs_) return true;
    mounted_ = mount("tmpfs", folder_.toLocal8Bit().constData(), "tmpfs", 0, "size=16k") == 0;
    return mounted_;
  }
  // Uses up the room left; true once nothing more can be written.
  bool Fill() {
    if (!tmpfs_) {
      std::signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &saved_);
      rlimit small = saved_;
      small.rlim_cur = 64;
      limited_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
      return limited_;
    }
    const QByteArray filler = (folder_ + QStringLiteral("/filler")).toLocal8Bit();
    const int fd = open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const QByteArray block(512, 'x');
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i)
      full = write(fd, block.constData(), size_t(block.size())) < 0 && errno == ENOSPC;
    close(fd);
    return full;
  }
  void Free() {
    if (limited_) setrlimit(RLIMIT_FSIZE, &saved_);
    limited_ = false;
    if (tmpfs_) QFile::remove(folder_ + QStringLiteral("/filler"));
  }

 private:
  QString folder_;
  bool tmpfs_;
  bool mounted_ = false;
  bool limited_ = false;
  rlimit saved_{};
};

// The settings folder made read-only by a read-only bind mount of itself
// (needs root), which stops root's writes too.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& folder) : folder_(folder.toLocal8Bit()) {}
  ~ReadOnlyFolder() {
    if (mounted_) umount2(folder_.constData(), MNT_DETACH);
  }
  bool Apply() {
    mounted_ = mount(folder_.constData(), folder_.constData(), nullptr, MS_BIND, nullptr) == 0;
    return mounted_ && mount(nullptr, folder_.constData(), nullptr,
                             MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }

 private:
  QByteArray folder_;
  bool mounted_ = false;
};

// Every entry of a folder with its content ("name: bytes"; folders as
// "name/"), to show what a save left alone.
QStringList FolderContents(const QString& folder) {
  QStringList out;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& e : entries) {
    if (e.isDir()) {
      out << e.fileName() + "/";
      continue;
    }
    QFile f(e.filePath());
    out << e.fileName() + ": " +
               (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll())
                                            : QStringLiteral("(unreadable)"));
  }
  return out;
}

// The lines of `expected` that `written` lacks (each compared whole).
QByteArray MissingLines(const QByteArray& written, const QByteArray& expected) {
  const QList<QByteArray> lines = written.split('\n');
  QByteArray missing;
  for (const QByteArray& want : expected.split('\n'))
    if (!want.isEmpty() && !lines.contains(want)) missing += want + '\n';
  return missing;
}

// Chooses `text` in the options dialog's combo that lists it, as a user's
// pick does (the rate, latency and polls combos hold distinct texts).
void Pick(Options_Main_Sdr* options, const QString& text) {
  for (QComboBox* combo : options->findChildren<QComboBox*>()) {
    const int index = combo->findText(text);
    if (index >= 0) {
      combo->setCurrentIndex(index);
      return;
    }
  }
}

void ClickSave(MainWinSdrProbe p) {
  QTest::mouseClick(p.saveButton(), Qt::LeftButton, Qt::NoModifier,
                    p.saveButton()->rect().center());
}

// What a user sees and hears right after start-up, one "name=value" line per
// item, so that two starts can be compared line by line.
QStringList StartState(MainWinSdrProbe p) {
  QStringList s;
  const auto add = [&s](const char* name, const QVariant& v) {
    s << QString::fromLatin1(name) + "=" + v.toString();
  };
  TqSdrCore* e = p.engine();
  add("engine demodulator", e->demodMode());
  add("engine bandwidth", e->bandwidth());
  add("engine passband centre", e->passbandCentre());
  add("engine tuning step",
      QString("%1,%2").arg(e->tuningStep().real()).arg(e->tuningStep().imag()));
  add("engine rate", e->sampleRate());
  add("engine gain", e->afGain());
  add("engine AGC", e->agcOn());
  TqGraphDisplay* d = p.display();
  add("display offset", d->TuningOffset);
  add("display lower side", d->ShadeOnLowerSide());
  add("display shade", QString("%1..%2").arg(d->ShadeFirstColumn()).arg(d->ShadeLastColumn()));
  add("display cursor", d->CursorColumn());
  add("display scale", d->ScaleFlag);
  add("display y", d->YOffset);
  TqBandwidthW* bw = p.bandwidth();
  add("sketch marker", bw->Sketch()->MarkerX());
  add("sketch narrowing", bw->Sketch()->Narrowing());
  add("sketch shift", bw->Sketch()->PixelShift());
  add("sketch caption", bw->Sketch()->Caption());
  add("bandwidth label", bw->BandwidthLabel()->text());
  add("shift label", bw->ShiftLabel()->text());
  add("fine slider", bw->FineSlider()->LastValue);
  add("shift slider", bw->ShiftSlider()->LastValue);
  QStringList presets, modes, bands;
  for (int i = 0; i < 10; ++i)
    if (bw->PresetButton(i)->isLatchedOn()) presets << QString::number(i);
  for (int i = 0; i < 10; ++i)
    if (p.mode()->Button(i)->isLatchedOn()) modes << QString::number(i);
  for (int i = 0; i < 15; ++i)
    if (p.band()->Button(i)->isLatchedOn()) bands << QString::number(i);
  add("latched presets", presets.join(','));
  add("latched modes", modes.join(','));
  add("latched bands", bands.join(','));
  add("current band", p.band()->CurrentBand);
  add("digits", p.digits()->Text());
  add("digits centre", p.digits()->CenterOffset());
  add("centre edit", p.centreEdit()->text());
  add("kHz label", p.khzLabel()->text());
  add("rate label", p.rateLabel()->text());
  add("volume", p.volume()->LastValue);
  add("y slider", p.ypos()->LastValue);
  add("VFO step", p.vfo()->GetStep());
  return s;
}

// Opens the window on `appFolder` (its settings file holds volume 37), sets
// the volume to 44 and closes it, as a user does; the close prints nothing,
// or "Error saving settings" where the save cannot be done.
void OpenChangeAndClose(const QString& appFolder, bool saved) {
  std::unique_ptr<MainWinSdr> win(new MainWinSdr(nullptr, Qt::WindowFlags(), appFolder));
  MainWinSdrProbe p(win.get());
  QCOMPARE(p.volume()->LastValue, 37);
  p.volume()->SetValue(44);
  StdoutCapture out;
  win.reset();
  QCOMPARE(out.Text(), saved ? QString() : QStringLiteral("Error saving settings\n"));
}

// This test program copied where any user may run it: the build may lie
// in a folder only root can enter (a clone in /root).
QString ProgramForAnyUser() {
  static QTemporaryDir dir;
  const QString copy = dir.path() + QStringLiteral("/tst_settings");
  if (!QFileInfo::exists(copy)) {
    QFile::copy(QCoreApplication::applicationFilePath(), copy);
    chmod(QFile::encodeName(dir.path()).constData(), 0755);
  }
  return copy;
}

// Runs the current test row again in a copy of this test, as `uid`:`gid`
// with no other groups; the copy finds the app folder in the environment.
// Root writes any file whatever its permissions, so only an ordinary user
// shows what they allow.
QString RunRowAs(uid_t uid, gid_t gid, const QString& appFolder) {
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("SDR_TEST_SAVER_APP_FOLDER"), appFolder);
  env.remove(QStringLiteral("XDG_RUNTIME_DIR"));  // root's, not the user's
  child.setProcessEnvironment(env);
  child.setWorkingDirectory(QStringLiteral("/"));
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.setChildProcessModifier([uid, gid] {
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
  });
  child.start(ProgramForAnyUser(),
              {QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char(':') +
               QString::fromLatin1(QTest::currentDataTag())});
  if (!child.waitForFinished(120000)) {
    child.kill();
    child.waitForFinished();
    return QStringLiteral("the copy did not finish:\n") + QString::fromLocal8Bit(child.readAll());
  }
  if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
    return QStringLiteral("the copy failed (%1):\n").arg(child.exitCode()) +
           QString::fromLocal8Bit(child.readAll());
  return QString();
}

// What a save must keep of a file: which file it is, its owner, group,
// mode and names.
QString Identity(const QString& path) {
  struct stat info {};
  if (stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("(missing)");
  return QStringLiteral("inode %1 owner %2 group %3 mode %4 links %5")
      .arg(info.st_ino)
      .arg(info.st_uid)
      .arg(info.st_gid)
      .arg(info.st_mode, 0, 8)
      .arg(info.st_nlink);
}

}  // namespace

class tst_Settings : public QObject {
  Q_OBJECT

 private slots:
  void init() { fx.reset(new MainWinFixture); }
  void cleanup() { fx.reset(); }

  // The file format on its own.
  void parseLine_data();
  void parseLine();
  void parseStaysWithinLimits();
  void formatWritesHeaderAndKeysInOrder();
  void abandonedWriteKeepsOldFile();

  // The main window's writing and replay.
  void roundTripRestoresControls();
  void savedOffsetOfEveryBandSurvivesRestart();
  void savedOffsetLandsInsideTheSavedRate_data();
  void savedOffsetLandsInsideTheSavedRate();
  void writeWithoutFolderWritesNothing();
  void fullDiskKeepsOldFile_data();
  void fullDiskKeepsOldFile();
  void fullDiskKeepsFileWrittenInPlace_data();
  void fullDiskKeepsFileWrittenInPlace();
  void saveLeavesUsersFilesAlone();
  void saveKeepsOwnerPermissionsAndLink();
  void saveWhereOnlyTheFileIsWritable_data();
  void saveWhereOnlyTheFileIsWritable();
  void saveWritesTheFileTheNextStartReads();
  void settingsPathThatIsNoFileIsRefused_data();
  void settingsPathThatIsNoFileIsRefused();
  void unwritableSettingsAreReported_data();
  void unwritableSettingsAreReported();
  void runWithoutDevicesKeepsChosenDevices_data();
  void runWithoutDevicesKeepsChosenDevices();
  void soundChoiceSurvivesTwoStarts_data();
  void soundChoiceSurvivesTwoStarts();
  void firstStartMatchesStartFromDefaultFile();
  void agcKeysApplyOnlyTogether_data();
  void agcKeysApplyOnlyTogether();
  void soundKeysApplyOneByOne_data();
  void soundKeysApplyOneByOne();
  void scaleFlag_data();
  void scaleFlag();
  void absurdValuesStartNormally();
  void binaryFileStartsWithDefaults();

 private:
  std::unique_ptr<MainWinFixture> fx;
};

void tst_Settings::parseLine_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("value");
  const int vol = SettingsFile::Volume;
  QTest::newRow("plain") << QByteArray("[sdr_tq_settings]\ndefault_volume=33\n") << vol << "33";
  QTest::newRow("no header, other lines")
      << QByteArray("junk\n[x]\ndefault_volume=33\nmore") << vol << "33";
  QTest::newRow("blanks before the key") << QByteArray("   default_volume=33") << vol << "33";
  QTest::newRow("comment sign before the key") << QByteArray("#default_volume=33") << vol << "33";
  QTest::newRow("blank before equals") << QByteArray("default_volume =33") << vol << "";
  QTest::newRow("other letter case") << QByteArray("Default_Volume=33") << vol << "";
  QTest::newRow("blank after equals is value") << QByteArray("default_volume= 33") << vol << " 33";
  QTest::newRow("quoted") << QByteArray("default_sample_rate=\"48000\"")
                          << int(SettingsFile::SampleRate) << "48000";
  QTest::newRow("trailing blank kept")
      << QByteArray("default_sample_rate=48000 ") << int(SettingsFile::SampleRate) << "48000 ";
  QTest::newRow("cut at inner quote") << QByteArray("default_device_alsa=\"Line \"In\"\"")
                                      << int(SettingsFile::DeviceAlsa) << "Line ";
  QTest::newRow("later duplicate wins")
      << QByteArray("default_volume=33\ndefault_volume=44\n") << vol << "44";
  QTest::newRow("later empty duplicate wins")
      << QByteArray("default_band=3\ndefault_band=\n") << int(SettingsFile::Band) << "";
  QTest::newRow("CR LF line ends")
      << QByteArray("default_band=3\r\ndefault_volume=5\r\n") << int(SettingsFile::Band) << "3";
  QTest::newRow("longer key is another key")
      << QByteArray("default_device_alsa_out=Speakers") << int(SettingsFile::DeviceAlsa) << "";
  QTest::newRow("longer key's own value") << QByteArray("default_device_alsa_out=Speakers")
                                          << int(SettingsFile::DeviceAlsaOut) << "Speakers";
  QTest::newRow("band is not bandwidths")
      << QByteArray("default_bandwidths=4|#|5") << int(SettingsFile::Band) << "";
  QTest::newRow("band list kept whole")
      << QByteArray("default_vfo_frqs=0|#||#|-20") << int(SettingsFile::VfoFrqs) << "0|#||#|-20";
  QTest::newRow("UTF-8 device name")
      << QByteArray("default_device_alsa=Carte \xc3\xa9tendue") << int(SettingsFile::DeviceAlsa)
      << QString::fromUtf8("Carte \xc3\xa9tendue");
}

void tst_Settings::parseLine() {
  QFETCH(QByteArray, text);
  QFETCH(int, key);
  QFETCH(QString, value);
  const QStringList values = SettingsFile::Parse(text);
  QCOMPARE(values.size(), int(SettingsFile::KeyCount));
  QCOMPARE(values.at(key), value);
}

void tst_Settings::parseStaysWithinLimits() {
  // A key near the start of a huge file is read; what lies beyond the read
  // limit is not looked at.
  QByteArray huge = "default_volume=5\n";
  huge += QByteArray(3 * 1024 * 1024, 'x');
  huge += "\ndefault_band=9\n";
  QStringList values = SettingsFile::Parse(huge);
  QCOMPARE(values.at(SettingsFile::Volume), QStringLiteral("5"));
  QCOMPARE(values.at(SettingsFile::Band), QString());

  // A line longer than any real one is cut, not carried into the next line.
  QByteArray longLine = "default_center_frqs=" + QByteArray(200000, '1') + "default_band=4\n";
  values = SettingsFile::Parse(longLine + "default_volume=6\n");
  QCOMPARE(values.at(SettingsFile::CenterFrqs).size(), SettingsFile::MaxLineChars - 20);
  QCOMPARE(values.at(SettingsFile::Band), QString());
  QCOMPARE(values.at(SettingsFile::Volume), QStringLiteral("6"));

  // Bytes that are no text at all.
  QByteArray junk(64 * 1024, '\0');
  for (char& c : junk) c = char(QRandomGenerator::global()->bounded(256));
  values = SettingsFile::Parse(junk + "\ndefault_volume=7\n");
  QCOMPARE(values.at(SettingsFile::Volume), QStringLiteral("7"));
}

void tst_Settings::formatWritesHeaderAndKeysInOrder() {
  QStringList values;
  for (int k = 0; k < SettingsFile::KeyCount; ++k) values << QString::number(k);
  const QByteArray text = SettingsFile::Format(values);
  QVERIFY(text.endsWith('\n'));
  const QList<QByteArray> lines = text.split('\n');
  QCOMPARE(lines.size(), 23);  // 22 lines, each ended
  QCOMPARE(lines.at(0), QByteArray("[sdr_tq_settings]"));
  QCOMPARE(lines.at(1), QByteArray("default_vfo_step=0"));
  QCOMPARE(lines.at(10), QByteArray("default_band=9"));
  QCOMPARE(lines.at(15), QByteArray("default_Ypos=14"));
  QCOMPARE(lines.at(21), QByteArray("default_graph_bg=20"));
  // What is written reads back the same.
  QCOMPARE(SettingsFile::Parse(text), values);
}

void tst_Settings::abandonedWriteKeepsOldFile() {
  const QString path = fx->settingsPath();
  QStringList oldValues, newValues;
  for (int k = 0; k < SettingsFile::KeyCount; ++k) {
    oldValues << QStringLiteral("old%1").arg(k);
    newValues << QStringLiteral("new%1").arg(k);
  }
  {
    SettingsFile file(path);
    QCOMPARE(file.BeginWrite(), SettingsFile::Ready);
    QVERIFY(file.Commit(oldValues));
  }
  const QByteArray before = fx->readSettings();
  {
    // The program ends (or fails) after the file was opened for writing but
    // before the new text was complete.
    SettingsFile file(path);
    QCOMPARE(file.BeginWrite(), SettingsFile::Ready);
  }
  QCOMPARE(fx->readSettings(), before);
  QCOMPARE(QDir(fx->dir.path() + "/settings").entryList(QDir::Files | QDir::Hidden),
           QStringList{"sdr_tq_settings"});

  {
    SettingsFile file(path);
    QCOMPARE(file.BeginWrite(), SettingsFile::Ready);
    QVERIFY(file.Commit(newValues));
  }
  QList<QByteArray> read;
  QCOMPARE(SettingsFile::Read(path, &read), SettingsFile::Loaded);
  QStringList decoded;
  for (const QByteArray& value : read) decoded << SettingsFile::Decode(value);
  QCOMPARE(decoded, newValues);
}

void tst_Settings::roundTripRestoresControls() {
  fx->open();
  {
    MainWinSdrProbe p = fx->probe();
    p.feedFrame();
    p.volume()->SetValue(37);
    p.vfo()->SelectStep(100);
    p.agc()->SetAgcParms("1", "0", "1");
    p.display()->SetDirectFrq(1234);
    p.band()->SelectBand(5);
    p.display()->SetDirectFrq(-800);
    p.mode()->SelectMode(4);
    p.bandwidth()->SelectBandwidth(6, 4, true);
    QTest::mouseClick(p.scaleButton(), Qt::LeftButton, Qt::NoModifier,
                      p.scaleButton()->rect().center());
    p.ypos()->SetValue(70);
    p.options()->SetDevices_Drv("Memory Capture", "Memory Playback", "48000", true, true, "2",
                                "100", "3000", false);
  }
  fx->close();
  const QByteArray first = fx->readSettings();
  QCOMPARE(first.count('\n'), 22);
  QVERIFY(first.startsWith("[sdr_tq_settings]\ndefault_vfo_step=100\n"));

  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.volume()->LastValue, 37);
  QCOMPARE(p.vfo()->GetStep(), 100);
  QVERIFY(p.agc()->agcOn);
  QCOMPARE(p.agc()->speed, 0);
  QVERIFY(p.agc()->gain10dB);
  QCOMPARE(p.engine()->agcOn(), 1);
  QCOMPARE(p.band()->CurrentBand, 5);
  QCOMPARE(p.display()->TuningOffset, -800);
  QCOMPARE(p.engine()->demodMode(), 4);
  QCOMPARE(part(p.band()->GetMods(), 5), QStringLiteral("4"));
  QCOMPARE(part(p.band()->GetBandwidths(), 5), QStringLiteral("6"));
  QCOMPARE(p.engine()->bandwidth(), 6000);
  QCOMPARE(p.centreEdit()->text(), QStringLiteral("14000000"));
  QVERIFY(p.display()->ScaleFlag);
  QVERIFY(p.scaleButton()->isLatchedOn());
  QCOMPARE(p.ypos()->LastValue, 70);
  QCOMPARE(p.display()->YOffset, 20);
  QCOMPARE(p.options()->default_sample_rate(), QStringLiteral("48000"));
  QVERIFY(p.options()->default_chan_conf());
  QVERIFY(p.options()->default_swap_usb_lsb());
  QCOMPARE(p.options()->default_filter_size(), QStringLiteral("2"));
  QCOMPARE(p.options()->default_card_latency(), QStringLiteral("100"));
  QCOMPARE(p.options()->default_card_buffer_polls(), QStringLiteral("3000"));
  QVERIFY(!p.options()->default_graph_bg());
  QCOMPARE(p.engine()->sampleRate(), 48000);
  QCOMPARE(p.engine()->iChannel(), 1);
  QVERIFY(p.engine()->sidebandSwap());
  QCOMPARE(p.rateLabel()->text(), QStringLiteral("Rate: 48000Hz"));

  // Written again unchanged, the file is the same.
  fx->close();
  QCOMPARE(fx->readSettings(), first);
}

void tst_Settings::savedOffsetOfEveryBandSurvivesRestart() {
  fx->writeSettings(
      "[sdr_tq_settings]\n"
      "default_vfo_frqs=1234|#|0|#|0|#|0|#|0|#|-800|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0|#|0\n"
      "default_band=5\n");
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.band()->CurrentBand, 5);
  QCOMPARE(p.display()->TuningOffset, -800);
  // Band 0, left when the saved band was selected, keeps its saved offset.
  QSignalSpy band(p.band(), &TqBandW::SendBand);
  p.band()->SelectBand(0);
  QCOMPARE(band.at(0).at(1).toString(), QStringLiteral("1234"));
  QCOMPARE(part(p.band()->GetVfoFrqs(p.display()->TuningOffset), 5), QStringLiteral("-800"));
}

// The saved band's offset is replayed before the saved rate is set up. It
// must be held to the saved rate, not to the start-up one (44100 Hz): an
// offset tuned at 192000 Hz comes back whole, one beyond 48000 Hz comes back
// at its edge. Only that band's memory changes, and only once tuned.
void tst_Settings::savedOffsetLandsInsideTheSavedRate_data() {
  QTest::addColumn<QByteArray>("sound");
  QTest::addColumn<int>("hz");
  QTest::addColumn<QString>("written");
  QTest::newRow("saved at 192000")
      << soundKeys(QString(), "default_sample_rate", "192000") << 60000 << "60000|#|-70000";
  QTest::newRow("saved at 48000") << soundKeys() << 23999 << "23999|#|-70000";
  QTest::newRow("no sound keys") << QByteArray("[sdr_tq_settings]\n") << 22049 << "22049|#|-70000";
}

void tst_Settings::savedOffsetLandsInsideTheSavedRate() {
  QFETCH(QByteArray, sound);
  QFETCH(int, hz);
  QFETCH(QString, written);
  fx->writeSettings(sound + "default_vfo_frqs=60000|#|-70000\ndefault_band=0\n");
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.feedFrame();
  QCOMPARE(p.digits()->LastValue(), hz);
  const std::complex<double> step = p.engine()->tuningStep();
  const double mix = std::atan2(step.imag(), step.real()) * p.engine()->sampleRate() / (2 * M_PI);
  QVERIFY2(std::fabs(mix - hz) < 0.01, qPrintable(QString::number(mix)));

  fx->close();
  QVERIFY(fx->readSettings().contains("\ndefault_vfo_frqs=" + written.toUtf8() + "|#|0|#|"));
}

void tst_Settings::writeWithoutFolderWritesNothing() {
  QVERIFY(QDir(fx->dir.path() + "/settings").removeRecursively());
  fx->open();
  MainWinSdrProbe p = fx->probe();
  p.feedFrame();
  p.band()->SelectBand(3);
  p.display()->SetDirectFrq(500);

  StdoutCapture onSave;
  ClickSave(p);
  QCOMPARE(onSave.Text(), QString());
  QVERIFY(!QDir(fx->dir.path() + "/settings").exists());

  // The failed write did not store the current offset into band 3: the
  // band reports its old offset when it is selected again.
  QSignalSpy band(p.band(), &TqBandW::SendBand);
  p.band()->SelectBand(3);
  QCOMPARE(band.at(0).at(1).toString(), QStringLiteral("0"));

  StdoutCapture onClose;
  fx->close();
  QCOMPARE(onClose.Text(), QString());
  QVERIFY(!QDir(fx->dir.path() + "/settings").exists());
}

void tst_Settings::fullDiskKeepsOldFile_data() {
  QTest::addColumn<bool>("tmpfs");
  QTest::addColumn<bool>("onClose");
  QTest::newRow("full tmpfs, closing") << true << true;
  QTest::newRow("full tmpfs, SAVE SETTINGS") << true << false;
  QTest::newRow("file-size limit, closing") << false << true;
  QTest::newRow("file-size limit, SAVE SETTINGS") << false << false;
}

void tst_Settings::fullDiskKeepsOldFile() {
  QFETCH(bool, tmpfs);
  QFETCH(bool, onClose);
  const QString folder = fx->dir.path() + QStringLiteral("/settings");
  FullDisk disk(folder, tmpfs);
  if (!disk.Prepare()) QSKIP("cannot mount a tmpfs here (not root)");

  // The file a first close writes.
  fx->open();
  fx->close();
  const QByteArray old = fx->readSettings();
  QVERIFY(old.startsWith("[sdr_tq_settings]\n"));

  fx->open();
  const auto save = [this] {
    TqButton_Left2* button = fx->probe().saveButton();
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
  };
  fx->probe().volume()->SetValue(77);
  QVERIFY(disk.Fill());
  StdoutCapture out;
  if (onClose)
    fx->close();
  else
    save();
  disk.Free();
  const QString printed = out.Text();
  QCOMPARE(fx->readSettings(), old);
  QCOMPARE(printed, QStringLiteral("Error saving settings\n"));
  QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"sdr_tq_settings"});

  // With room again the next save goes through, silently.
  if (onClose) fx->open();
  fx->probe().volume()->SetValue(77);
  StdoutCapture quiet;
  save();
  QCOMPARE(quiet.Text(), QString());
  QCOMPARE(SettingsFile::Parse(fx->readSettings()).at(SettingsFile::Volume), QStringLiteral("77"));
}

void tst_Settings::fullDiskKeepsFileWrittenInPlace_data() {
  QTest::addColumn<bool>("tmpfs");
  QTest::newRow("full tmpfs") << true;
  QTest::newRow("file-size limit") << false;
}

void tst_Settings::fullDiskKeepsFileWrittenInPlace() {
  // A file with a second name is written in place. Its new text is longer
  // than the old one and needs room the disk no longer has (a 3800-byte
  // device name, written back as read, takes the old file to just under a
  // 4 kB page and the new one beyond it): the save must fail before it
  // overwrites a byte, not halfway.
  QFETCH(bool, tmpfs);
  const QString folder = fx->dir.path() + QStringLiteral("/settings");
  FullDisk disk(folder, tmpfs);
  if (!disk.Prepare()) QSKIP("cannot mount a tmpfs here (not root)");
  const QByteArray old = "[sdr_tq_settings]\ndefault_device_alsa=" + QByteArray(3800, 'x') + "\n";
  fx->writeSettings(old);
  const QString second = folder + QStringLiteral("/second_name");
  QCOMPARE(::link(QFile::encodeName(fx->settingsPath()).constData(),
                  QFile::encodeName(second).constData()),
           0);
  const QString identity = Identity(second);

  fx->open();
  fx->probe().volume()->SetValue(77);
  QVERIFY(disk.Fill());
  StdoutCapture out;
  fx->close();
  disk.Free();
  QCOMPARE(out.Text(), QStringLiteral("Error saving settings\n"));
  QCOMPARE(fx->readSettings(), old);
  QFile f(second);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(f.readAll(), old);
  QCOMPARE(Identity(second), identity);
  QVERIFY(identity.endsWith(QLatin1String(" links 2")));
}

void tst_Settings::saveLeavesUsersFilesAlone() {
  // Beside the settings file: the user's own files, one of them named as
  // the temporaries of older saves were, and the receiver's temporaries: one
  // left by a killed save an hour ago, one a save in another receiver is
  // writing now. A save removes only the old temporary.
  const QString folder = fx->dir.path() + QStringLiteral("/settings");
  const QString stale = QStringLiteral(".sdr_tq_settings.saving-Zz09Qx");
  const QStringList kept = {"sdr_tq_settings.backup",          "sdr_tq_settings.old123",
                            "sdr_tq_settings.AbCdEf",          ".sdr_tq_settings.saving-Ab12Cd",
                            ".sdr_tq_settings.saving-Ab12Cde", "sdr_tq_settings.saving-Ab12Cd"};
  const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
  for (const QString& name : kept + QStringList{stale}) {
    QFile f(folder + "/" + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(("mine: " + name).toLatin1());
    f.flush();  // or closing writes it, and dates it now
    if (name != ".sdr_tq_settings.saving-Ab12Cd")
      QVERIFY(f.setFileTime(hourAgo, QFileDevice::FileModificationTime));
  }
  QVERIFY(QDir(folder).mkdir(QStringLiteral(".sdr_tq_settings.saving-Dir123")));
  fx->writeSettings("[sdr_tq_settings]\ndefault_volume=37\n");
  QStringList before = FolderContents(folder);
  before.removeAll(stale + ": mine: " + stale);

  fx->open();
  fx->probe().volume()->SetValue(44);
  StdoutCapture out;
  ClickSave(fx->probe());
  QCOMPARE(out.Text(), QString());

  QStringList after = FolderContents(folder);
  int settingsLine = 0;
  while (settingsLine < after.size() && !after.at(settingsLine).startsWith("sdr_tq_settings: "))
    ++settingsLine;
  QVERIFY(settingsLine < after.size());
  QCOMPARE(SettingsFile::Parse(after.takeAt(settingsLine).toLatin1()).at(SettingsFile::Volume),
           QStringLiteral("44"));
  before.removeAll("sdr_tq_settings: [sdr_tq_settings]\ndefault_volume=37\n");
  QCOMPARE(after, before);
}

void tst_Settings::saveKeepsOwnerPermissionsAndLink() {
  // The new file takes the old one's place: a settings file that is a link
  // to a file elsewhere stays a link, and the file keeps its permissions,
  // and its owner and group where the system lets a save give them (root
  // here: others cannot give a file away).
  const QString elsewhere = fx->dir.path() + QStringLiteral("/elsewhere");
  QVERIFY(QDir(fx->dir.path()).mkdir(QStringLiteral("elsewhere")));
  const QString real = elsewhere + QStringLiteral("/settings_file");
  {
    QFile f(real);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[sdr_tq_settings]\ndefault_volume=37\n");
  }
  const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
  QVERIFY(QFile::setPermissions(real, mode));
  const bool root = geteuid() == 0;
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 4322 : getegid();
  if (root) QCOMPARE(chown(QFile::encodeName(real).constData(), owner, group), 0);
  QVERIFY(QFile::link(real, fx->settingsPath()));

  fx->open();
  QCOMPARE(fx->probe().volume()->LastValue, 37);
  fx->probe().volume()->SetValue(44);
  fx->close();
  QCOMPARE(QFileInfo(fx->settingsPath()).symLinkTarget(), real);
  QFile f(real);
  QVERIFY(f.open(QIODevice::ReadOnly));
  QCOMPARE(SettingsFile::Parse(f.readAll()).at(SettingsFile::Volume), QStringLiteral("44"));
  QCOMPARE(QFileInfo(real).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
           mode);
  struct stat after {};
  QCOMPARE(stat(QFile::encodeName(real).constData(), &after), 0);
  QCOMPARE(after.st_uid, owner);
  QCOMPARE(after.st_gid, group);
  QCOMPARE(QDir(elsewhere).entryList(QDir::Files | QDir::Hidden), QStringList{"settings_file"});
}

void tst_Settings::saveWhereOnlyTheFileIsWritable_data() {
  // Where the settings file's folder and the file itself belong to the user
  // who saves ("mine") or to another user of the user's group, with their
  // modes; the file may have a second name. A save goes wherever the file
  // may be written, and leaves it the same file, owner, group, mode and
  // names; where the file may not be written it says so.
  QTest::addColumn<bool>("folderMine");
  QTest::addColumn<int>("folderMode");
  QTest::addColumn<bool>("fileMine");
  QTest::addColumn<int>("fileMode");
  QTest::addColumn<QString>("link");
  QTest::addColumn<bool>("saved");
  QTest::newRow("folder not writable, file writable for all")
      << false << 0755 << false << 0666 << "" << true;
  QTest::newRow("link to a file in a folder not writable")
      << false << 0755 << true << 0600 << "symbolic" << true;
  QTest::newRow("file of another owner, group-writable")
      << false << 0775 << false << 0664 << "" << true;
  QTest::newRow("second hard link") << true << 0755 << true << 0644 << "hard" << true;
  QTest::newRow("file read-only") << true << 0755 << false << 0644 << "" << false;
  QTest::newRow("file read-only, folder not writable")
      << false << 0755 << false << 0644 << "" << false;
  QTest::newRow("link to a read-only file in a folder not writable")
      << false << 0755 << false << 0644 << "symbolic" << false;
}

void tst_Settings::saveWhereOnlyTheFileIsWritable() {
  QFETCH(bool, folderMine);
  QFETCH(int, folderMode);
  QFETCH(bool, fileMine);
  QFETCH(int, fileMode);
  QFETCH(QString, link);
  QFETCH(bool, saved);
  // The copy run as the user (RunRowAs) only saves.
  const QString saverFolder = qEnvironmentVariable("SDR_TEST_SAVER_APP_FOLDER");
  if (!saverFolder.isEmpty()) {
    QVERIFY(geteuid() != 0);
    OpenChangeAndClose(saverFolder, saved);
    return;
  }

  // Run as root, the save is nobody's and the other user is 4321. Run as an
  // ordinary user, who can give nothing away, what is another's is the
  // user's own with the group's permissions for the owner's; a file the
  // user may write in a folder the user may write is then simply the user's.
  const bool root = geteuid() == 0;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (root) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) QSKIP("no user 'nobody' to save as");
    uid = nobody->pw_uid;
    gid = nobody->pw_gid;
  } else if (!fileMine && saved && (folderMode & 020)) {
    QSKIP("a file of another owner needs root to set up");
  }
  const auto owner = [&](bool mine) { return mine || !root ? uid : uid_t(4321); };
  const auto mode = [&](bool mine, int m) {
    return mine || root ? mode_t(m) : mode_t((m & ~0700) | ((m & 070) << 3));
  };

  const QString app = fx->dir.path();
  const QString settings = app + QStringLiteral("/settings");
  const bool symbolic = link == QLatin1String("symbolic");
  const QString folder = symbolic ? app + QStringLiteral("/install") : settings;
  const QString file =
      folder + (symbolic ? QStringLiteral("/settings_file") : QStringLiteral("/sdr_tq_settings"));
  const QString second = settings + QStringLiteral("/second_name");
  const QByteArray old = "[sdr_tq_settings]\ndefault_volume=37\n";
  QVERIFY(QDir().mkpath(folder));
  {
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(old), old.size());
  }
  if (symbolic)
    QVERIFY(QFile::link(QStringLiteral("../install/settings_file"), fx->settingsPath()));
  if (link == QLatin1String("hard"))
    QCOMPARE(::link(QFile::encodeName(file).constData(), QFile::encodeName(second).constData()), 0);
  const QByteArray fileName = QFile::encodeName(file);
  const QByteArray folderName = QFile::encodeName(folder);
  QCOMPARE(chown(fileName.constData(), owner(fileMine), gid), 0);
  QCOMPARE(chmod(fileName.constData(), mode(fileMine, fileMode)), 0);
  QCOMPARE(chown(QFile::encodeName(settings).constData(), uid, gid), 0);
  QCOMPARE(chown(folderName.constData(), owner(folderMine), gid), 0);
  QCOMPARE(chmod(folderName.constData(), mode(folderMine, folderMode)), 0);
  QCOMPARE(chmod(QFile::encodeName(app).constData(), 0755), 0);  // for the user to reach
  const auto writable = qScopeGuard([&] { chmod(folderName.constData(), 0755); });

  const QString identity = Identity(file);
  const QStringList folders = FolderContents(settings) + FolderContents(folder);
  if (root) {
    const QString failure = RunRowAs(uid, gid, app);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
  } else {
    OpenChangeAndClose(app, saved);
    if (QTest::currentTestFailed()) return;
  }

  // The same file, with the new text or the old one.
  QCOMPARE(Identity(file), identity);
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray now = f.readAll();
  if (saved)
    QCOMPARE(SettingsFile::Parse(now).at(SettingsFile::Volume), QStringLiteral("44"));
  else
    QCOMPARE(now, old);
  // Every name still names it; nothing else appeared or changed.
  if (symbolic) QCOMPARE(QFileInfo(fx->settingsPath()).symLinkTarget(), file);
  if (link == QLatin1String("hard")) QCOMPARE(Identity(second), identity);
  QStringList expected = folders;
  expected.replaceInStrings(QString::fromLatin1(old), QString::fromLatin1(now));
  QCOMPARE(FolderContents(settings) + FolderContents(folder), expected);
}

void tst_Settings::saveWritesTheFileTheNextStartReads() {
  // The settings folder a link to a folder elsewhere, and in it the file a
  // link relative to that real folder. Read as text ("settings/../shared")
  // the link names another file than the system opens.
  const QString top = fx->dir.path();
  QVERIFY(QDir(top + "/settings").removeRecursively());
  QVERIFY(QDir(top).mkpath("real/settings"));
  QVERIFY(QDir(top).mkpath("real/shared"));
  QVERIFY(QDir(top).mkpath("shared"));
  QVERIFY(QFile::link(top + "/real/settings", top + "/settings"));
  QVERIFY(QFile::link("../shared/sdr", top + "/real/settings/sdr_tq_settings"));
  {
    QFile f(top + "/real/shared/sdr");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[sdr_tq_settings]\ndefault_volume=37\n");
  }

  fx->open();
  QCOMPARE(fx->probe().volume()->LastValue, 37);
  fx->probe().volume()->SetValue(44);
  StdoutCapture out;
  fx->close();
  QCOMPARE(out.Text(), QString());
  fx->open();
  QCOMPARE(fx->probe().volume()->LastValue, 44);
  QVERIFY(QFileInfo(top + "/real/settings/sdr_tq_settings").isSymLink());
  QCOMPARE(QDir(top + "/shared").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
           QStringList());
  QCOMPARE(QDir(top + "/real/shared").entryList(QDir::Files | QDir::Hidden), QStringList{"sdr"});
}

void tst_Settings::settingsPathThatIsNoFileIsRefused_data() {
  QTest::addColumn<QString>("what");
  QTest::newRow("FIFO") << "FIFO";
  QTest::newRow("folder") << "folder";
  QTest::newRow("device") << "device";
}

void tst_Settings::settingsPathThatIsNoFileIsRefused() {
  // Something at the settings path that is no file is not opened: the
  // window comes up at once with the defaults, after one line saying so,
  // and the thing stays as it was.
  QFETCH(QString, what);
  const QString path = fx->settingsPath();
  const QByteArray name = QFile::encodeName(path);
  if (what == "FIFO")
    QCOMPARE(mkfifo(name.constData(), 0644), 0);
  else if (what == "folder")
    QVERIFY(QDir().mkpath(path));
  else
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
  const QFileInfo before(path);

  // Should the start wait on the FIFO for a writer, one comes after 3 s, so
  // that the test fails instead of hanging.
  std::atomic<bool> started{false};
  std::thread writer([&started, name] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!started.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int fd = open(name.constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  StdoutCapture out;
  QElapsedTimer clock;
  clock.start();
  fx->open();
  const qint64 ms = clock.elapsed();
  started.store(true);
  writer.join();
  const QString printed = out.Text();
  QVERIFY2(ms < 2000, qPrintable(QStringLiteral("the window took %1 ms").arg(ms)));
  QCOMPARE(printed.count(QStringLiteral("Error reading settings: not a regular file\n")), 1);
  QCOMPARE(fx->probe().volume()->LastValue, 10);
  QCOMPARE(fx->probe().engine()->sampleRate(), 44100);

  fx->close();
  const QFileInfo after(path);
  QCOMPARE(after.isSymLink(), before.isSymLink());
  QCOMPARE(after.isDir(), before.isDir());
  struct stat info {};
  QCOMPARE(lstat(name.constData(), &info), 0);
  QCOMPARE(S_ISFIFO(info.st_mode), what == "FIFO");
}

void tst_Settings::unwritableSettingsAreReported_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("read-only folder") << "read-only folder";
  QTest::newRow("read-only file") << "read-only file";
  QTest::newRow("settings path is a folder") << "path is a folder";
  QTest::newRow("settings folder is a file") << "folder is a file";
}

void tst_Settings::unwritableSettingsAreReported() {
  // A save that cannot happen says so, on the save button and at exit, and
  // leaves what was there as it was. (A missing folder stays silent.)
  QFETCH(QString, how);
  const QString folder = fx->dir.path() + QStringLiteral("/settings");
  fx->writeSettings("[sdr_tq_settings]\ndefault_volume=37\n");
  ReadOnlyFolder readOnly(folder);
  if (how == "read-only folder") {
    if (!readOnly.Apply()) QSKIP("cannot bind-mount the folder read-only here (not root)");
  } else if (how == "read-only file") {
    if (geteuid() == 0) QSKIP("permissions do not stop root's writes");
    QVERIFY(QFile::setPermissions(fx->settingsPath(), QFile::ReadOwner | QFile::ReadGroup));
  } else if (how == "path is a folder") {
    QVERIFY(QFile::remove(fx->settingsPath()));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("sdr_tq_settings/inside")));
  } else {
    QVERIFY(QDir(folder).removeRecursively());
    QFile f(folder);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a folder");
  }
  const QString parent = fx->dir.path();
  const QStringList before = FolderContents(parent) + FolderContents(folder);

  fx->open();
  fx->probe().volume()->SetValue(44);
  StdoutCapture onSave;
  ClickSave(fx->probe());
  QCOMPARE(onSave.Text(), QStringLiteral("Error saving settings\n"));

  StdoutCapture onClose;
  QTest::mouseClick(fx->probe().closeButton(), Qt::LeftButton, Qt::NoModifier,
                    fx->probe().closeButton()->rect().center());
  fx->close();
  QCOMPARE(onClose.Text(), QStringLiteral("Error saving settings\n"));
  QCOMPARE(FolderContents(parent) + FolderContents(folder), before);
}

void tst_Settings::runWithoutDevicesKeepsChosenDevices_data() {
  QTest::addColumn<QStringList>("capture");
  QTest::addColumn<QStringList>("playback");
  QTest::addColumn<bool>("enumerationFails");
  QTest::newRow("no sound devices") << QStringList() << QStringList() << false;
  QTest::newRow("enumeration fails") << QStringList{"pulse"} << QStringList{"pulse"} << true;
  QTest::newRow("no capture device") << QStringList() << QStringList{"pulse"} << false;
  QTest::newRow("no playback device") << QStringList{"pulse"} << QStringList() << false;
}

void tst_Settings::runWithoutDevicesKeepsChosenDevices() {
  // A start while no sound server answers, and a close: the file still
  // names the devices chosen, so the next start with the server back
  // applies all nine sound keys again.
  QFETCH(QStringList, capture);
  QFETCH(QStringList, playback);
  QFETCH(bool, enumerationFails);
  fx->writeSettings(
      "[sdr_tq_settings]\ndefault_device_alsa=pulse\ndefault_device_alsa_out=pulse\n"
      "default_sample_rate=96000\ndefault_chan_conf=0\ndefault_swap_usb_lsb=0\n"
      "default_filter_size=5\ndefault_card_latency=100\ndefault_card_buffer_polls=5000\n"
      "default_graph_bg=1\n");
  boxCalls.clear();
  Options_Main_Sdr::criticalBox = &recordBox;
  const auto restoreBox =
      qScopeGuard([] { Options_Main_Sdr::criticalBox = &Options_Main_Sdr::showCriticalBox; });

  fx->sound.setCaptureDevices(capture);
  fx->sound.setPlaybackDevices(playback);
  if (enumerationFails) {
    fx->sound.failAlways(MemorySoundBackend::Op::EnumerateCapture);
    fx->sound.failAlways(MemorySoundBackend::Op::EnumeratePlayback);
  }
  fx->open();
  QTest::mouseClick(fx->probe().closeButton(), Qt::LeftButton, Qt::NoModifier,
                    fx->probe().closeButton()->rect().center());
  fx->close();
  const QStringList written = SettingsFile::Parse(fx->readSettings());
  QCOMPARE(written.at(SettingsFile::DeviceAlsa), QStringLiteral("pulse"));
  QCOMPARE(written.at(SettingsFile::DeviceAlsaOut), QStringLiteral("pulse"));
  QCOMPARE(written.at(SettingsFile::SampleRate), QStringLiteral("96000"));
  QCOMPARE(written.at(SettingsFile::CardLatency), QStringLiteral("100"));

  // The server is back; "pulse" is not the first device of either list.
  fx->sound.clearFailures();
  fx->sound.setCaptureDevices({"Line In", "pulse"});
  fx->sound.setPlaybackDevices({"Speakers", "pulse"});
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.options()->default_alsa_dev(), QStringLiteral("pulse"));
  QCOMPARE(p.options()->default_alsa_out_dev(), QStringLiteral("pulse"));
  QCOMPARE(p.engine()->sampleRate(), 96000);
  QCOMPARE(fx->sound.captureDeviceName(), QStringLiteral("pulse"));
  QCOMPARE(fx->sound.playbackDeviceName(), QStringLiteral("pulse"));
  QVERIFY(!p.engine()->isIdle());
}

void tst_Settings::soundChoiceSurvivesTwoStarts_data() {
  // The options dialog's choice through two starts, each closed: the device
  // lists of each start (capture and playback alike), what the user picks
  // in the first run, devices plugged in while it runs, and the lines each
  // close must write.
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QStringList>("devices1");
  QTest::addColumn<QStringList>("picks");
  QTest::addColumn<QStringList>("pluggedIn");
  QTest::addColumn<QString>("opened1");
  QTest::addColumn<QByteArray>("after1");
  QTest::addColumn<QStringList>("devices2");
  QTest::addColumn<QString>("opened2");
  QTest::addColumn<QByteArray>("after2");

  const QStringList builtIn = {"Built-in"};
  const QStringList both = {"Built-in", "USB Codec"};
  const auto usb = [](QByteArray text) {
    return text.replace("Memory Capture", "USB Codec").replace("Memory Playback", "USB Codec");
  };
  const QByteArray chosen =
      "default_device_alsa=USB Codec\ndefault_device_alsa_out=USB Codec\n"
      "default_sample_rate=48000\ndefault_chan_conf=1\ndefault_filter_size=3\n"
      "default_card_latency=100\ndefault_card_buffer_polls=3000\n";

  // No device stored and no capture device listed: the user's rate and
  // latency are kept beside an empty device key, and applied next time.
  QTest::newRow("empty device key")
      << QByteArray() << QStringList() << QStringList{"96000", "100"} << QStringList() << QString()
      << QByteArray("default_device_alsa=\ndefault_sample_rate=96000\ndefault_card_latency=100\n")
      << builtIn << "Built-in"
      << QByteArray(
             "default_device_alsa=Built-in\ndefault_sample_rate=96000\n"
             "default_card_latency=100\n");
  QTest::newRow("one key absent") << usb(soundKeys("default_graph_bg")) << both << QStringList()
                                  << QStringList() << "USB Codec" << chosen + "default_graph_bg=1\n"
                                  << both << "USB Codec" << chosen;
  // The default plays meanwhile; the file still names the device.
  QTest::newRow("device absent, others present")
      << usb(soundKeys()) << builtIn << QStringList() << QStringList() << "Built-in" << chosen
      << both << "USB Codec" << chosen;
  QTest::newRow("device back while running")
      << usb(soundKeys()) << builtIn << QStringList() << both << "Built-in" << chosen << builtIn
      << "Built-in" << chosen;
  QTest::newRow("device name not UTF-8, no devices")
      << soundKeys().replace("Memory Capture", "USB \xff Codec") << QStringList() << QStringList()
      << QStringList() << QString()
      << QByteArray("default_device_alsa=USB \xff Codec\ndefault_sample_rate=48000\n")
      << QStringList() << QString()
      << QByteArray("default_device_alsa=USB \xff Codec\ndefault_sample_rate=48000\n");
}

void tst_Settings::soundChoiceSurvivesTwoStarts() {
  QFETCH(QByteArray, file);
  QFETCH(QStringList, devices1);
  QFETCH(QStringList, picks);
  QFETCH(QStringList, pluggedIn);
  QFETCH(QString, opened1);
  QFETCH(QByteArray, after1);
  QFETCH(QStringList, devices2);
  QFETCH(QString, opened2);
  QFETCH(QByteArray, after2);
  if (!file.isEmpty()) fx->writeSettings(file);

  fx->sound.setCaptureDevices(devices1);
  fx->sound.setPlaybackDevices(devices1);
  fx->open();
  if (!opened1.isEmpty()) {
    QCOMPARE(fx->sound.captureDeviceName(), opened1);
    QCOMPARE(fx->sound.playbackDeviceName(), opened1);
  }
  for (const QString& pick : picks) Pick(fx->probe().options(), pick);
  if (!pluggedIn.isEmpty()) {
    // Taken up by the dialog's next look at the lists, and said as the
    // engine says its regained devices.
    StdoutCapture out;
    fx->sound.setCaptureDevices(pluggedIn);
    fx->sound.setPlaybackDevices(pluggedIn);
    QElapsedTimer clock;
    clock.start();
    while (fx->sound.captureDeviceName() != QLatin1String("USB Codec") && clock.elapsed() < 6000)
      QTest::qWait(50);
    const QString printed = out.Text();  // before any failure, which prints too
    QCOMPARE(fx->sound.captureDeviceName(), QStringLiteral("USB Codec"));
    QCOMPARE(fx->sound.playbackDeviceName(), QStringLiteral("USB Codec"));
    QCOMPARE(printed.count(QStringLiteral("Sound devices regained\n")), 1);
  }
  fx->close();
  const QByteArray written1 = fx->readSettings();
  QVERIFY2(MissingLines(written1, after1).isEmpty(),
           "first close lacks:\n" + MissingLines(written1, after1) + "wrote:\n" + written1);

  fx->sound.setCaptureDevices(devices2);
  fx->sound.setPlaybackDevices(devices2);
  fx->open();
  // Without a capture device the engine keeps its start-up configuration.
  if (!devices2.isEmpty())
    QCOMPARE(fx->probe().engine()->sampleRate(),
             SettingsFile::Parse(written1).at(SettingsFile::SampleRate).toInt());
  if (!opened2.isEmpty()) {
    QCOMPARE(fx->sound.captureDeviceName(), opened2);
    QCOMPARE(fx->sound.playbackDeviceName(), opened2);
  }
  fx->close();
  const QByteArray written2 = fx->readSettings();
  QVERIFY2(MissingLines(written2, after2).isEmpty(),
           "second close lacks:\n" + MissingLines(written2, after2) + "wrote:\n" + written2);
}

void tst_Settings::firstStartMatchesStartFromDefaultFile() {
  // Without a file the panels' own first choices reached nobody; the start
  // must still agree with itself, as a start from the file a first close
  // writes does. Compared before the first frame and after it.
  fx->open();
  QStringList bare = StartState(fx->probe());
  fx->probe().feedFrame();
  QStringList bareFramed = StartState(fx->probe());
  fx->close();
  QVERIFY(!fx->readSettings().isEmpty());

  fx->open();
  QCOMPARE(bare, StartState(fx->probe()));
  fx->probe().feedFrame();
  QCOMPARE(bareFramed, StartState(fx->probe()));

  // And what agrees is band 0's memory: CW lower through 2400 Hz.
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.engine()->demodMode(), 0);
  QVERIFY(p.mode()->Button(0)->isLatchedOn());
  QVERIFY(p.display()->ShadeOnLowerSide());
  QCOMPARE(p.engine()->bandwidth(), 2400);
  QCOMPARE(p.centreEdit()->text(), QStringLiteral("1800000"));
}

void tst_Settings::agcKeysApplyOnlyTogether_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("applied");
  QTest::newRow("all three")
      << QByteArray("default_agc_flag=1\ndefault_agcParameters=0\ndefault_gain_db=1\n") << true;
  QTest::newRow("gain missing") << QByteArray("default_agc_flag=1\ndefault_agcParameters=0\n")
                                << false;
  QTest::newRow("speed empty")
      << QByteArray("default_agc_flag=1\ndefault_agcParameters=\ndefault_gain_db=1\n") << false;
  // The panel has no button for these: they count as missing.
  QTest::newRow("speed 3")
      << QByteArray("default_agc_flag=1\ndefault_agcParameters=3\ndefault_gain_db=1\n") << false;
  QTest::newRow("speed -9")
      << QByteArray("default_agc_flag=1\ndefault_agcParameters=-9\ndefault_gain_db=1\n") << false;
}

void tst_Settings::agcKeysApplyOnlyTogether() {
  QFETCH(QByteArray, text);
  QFETCH(bool, applied);
  fx->writeSettings(text);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.agc()->agcOn, applied);
  QCOMPARE(p.agc()->speed, applied ? 0 : 2);
  QCOMPARE(p.agc()->gain10dB, applied);
  QCOMPARE(p.engine()->agcOn(), applied ? 1 : 0);
  QCOMPARE(p.engine()->gain10dB(), applied);
}

void tst_Settings::soundKeysApplyOneByOne_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("engineRate");
  QTest::addColumn<int>("iChannel");
  QTest::newRow("all nine") << soundKeys() << 48000 << 1;
  QTest::newRow("eight of nine") << soundKeys("default_graph_bg") << 48000 << 1;
  QTest::newRow("rate missing") << soundKeys("default_sample_rate") << 44100 << 1;
  QTest::newRow("empty device") << soundKeys(QString(), "default_device_alsa", "") << 48000 << 1;
  QTest::newRow("channel flag 01") << soundKeys(QString(), "default_chan_conf", "01") << 48000 << 0;
  QTest::newRow("unknown rate text")
      << soundKeys(QString(), "default_sample_rate", "48000 ") << 44100 << 1;
}

void tst_Settings::soundKeysApplyOneByOne() {
  QFETCH(QByteArray, text);
  QFETCH(int, engineRate);
  QFETCH(int, iChannel);
  fx->writeSettings(text);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.engine()->sampleRate(), engineRate);
  QCOMPARE(p.options()->default_sample_rate(), QString::number(engineRate));
  QCOMPARE(p.engine()->iChannel(), iChannel);
  QCOMPARE(p.rateLabel()->text(), QStringLiteral("Rate: %1Hz").arg(engineRate));
  QVERIFY(!p.engine()->isIdle());
}

void tst_Settings::scaleFlag_data() {
  QTest::addColumn<QByteArray>("value");
  QTest::addColumn<bool>("on");
  QTest::newRow("1") << QByteArray("1") << true;
  QTest::newRow("0") << QByteArray("0") << false;
  QTest::newRow("01") << QByteArray("01") << false;
  QTest::newRow("word") << QByteArray("yes") << false;
}

void tst_Settings::scaleFlag() {
  QFETCH(QByteArray, value);
  QFETCH(bool, on);
  fx->writeSettings("default_scale_flag=" + value + "\n");
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.display()->ScaleFlag, on);
  QCOMPARE(p.scaleButton()->isLatchedOn(), on);
  // A click from there flips both together.
  QTest::mouseClick(p.scaleButton(), Qt::LeftButton, Qt::NoModifier,
                    p.scaleButton()->rect().center());
  QCOMPARE(p.display()->ScaleFlag, !on);
  QCOMPARE(p.scaleButton()->isLatchedOn(), !on);
}

void tst_Settings::absurdValuesStartNormally() {
  fx->writeSettings(
      "default_volume=-5\n"
      "default_vfo_step=5\n"
      "default_band=99\n"
      "default_Ypos=99999999999\n"
      "default_center_frqs=99999999999999999999|#|-7|#|abc\n"
      "default_vfo_frqs=99999999999999|#|-2147483648|#|x\n"
      "default_bandwidths=-3|#|abc|#|99\n"
      "default_mods=x|#|99|#|-1\n"
      "default_agc_flag=7\ndefault_agcParameters=-9\ndefault_gain_db=abc\n");
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.volume()->LastValue, 0);
  QCOMPARE(p.vfo()->GetStep(), 1);
  QCOMPARE(p.band()->CurrentBand, 0);
  QCOMPARE(p.ypos()->LastValue, 0);  // not a number for an int: 0

  // Every band still tunes and the window keeps working.
  p.feedFrame();
  for (int band = 0; band < 3; ++band) p.band()->SelectBand(band);
  p.feedFrame();
  p.tune_vfo(100);
  QCOMPARE(p.khzLabel()->text(), QStringLiteral("0.100 kHz"));
}

void tst_Settings::binaryFileStartsWithDefaults() {
  QByteArray junk(256 * 1024, '\0');
  for (char& c : junk) c = char(QRandomGenerator::global()->bounded(256));
  junk.replace("default_", "xxxxxxxx");
  fx->writeSettings(junk);
  fx->open();
  MainWinSdrProbe p = fx->probe();
  QCOMPARE(p.volume()->LastValue, 10);
  QCOMPARE(p.ypos()->LastValue, 50);
  QCOMPARE(p.band()->CurrentBand, 0);
  QCOMPARE(p.engine()->sampleRate(), 44100);
  // At exit the junk is replaced by a proper file.
  fx->close();
  QVERIFY(fx->readSettings().startsWith("[sdr_tq_settings]\ndefault_vfo_step=1\n"));
}

QTEST_MAIN(tst_Settings)
#include "tst_settings.moc"
