#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

#include <unistd.h>

#include "PortAudioBackend.h"
#include "SoundLibraryQuiet.h"

namespace {
// What fn writes to standard error (fd 2), where the sound libraries print.
QString stderrOf(const std::function<void()>& fn) {
  std::fflush(stderr);
  const int saved = dup(2);
  std::FILE* f = std::tmpfile();
  dup2(fileno(f), 2);
  fn();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::rewind(f);
  QByteArray text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, qsizetype(n));
  std::fclose(f);
  return QString::fromLocal8Bit(text);
}

QStringList names(const std::vector<SoundDeviceId>& devs) {
  QStringList out;
  for (const SoundDeviceId& d : devs) out << d.name;
  return out;
}
}  // namespace

class TstSoundLibrary : public QObject {
  Q_OBJECT
 private slots:
  void libraryMessagesAreDroppedWhileProbingAndCountedElsewhere_data();
  void libraryMessagesAreDroppedWhileProbingAndCountedElsewhere();
  void enumerationPrintsNothing();
  void devicesAddedAfterStartAreListedOnceNothingIsOpen();
};

// Each row: messages given to the handlers (A = ALSA, J = JACK, an opening
// '(' enters probing and ')' leaves it), and the report that follows.
void TstSoundLibrary::libraryMessagesAreDroppedWhileProbingAndCountedElsewhere_data() {
  QTest::addColumn<QString>("script");
  QTest::addColumn<QString>("report");
  const QString underrun = "ALSA lib pcm.c:8545:(snd_pcm_recover) underrun occurred";
  QTest::newRow("nothing") << ""
                           << "";
  QTest::newRow("probing drops") << "(AJA)"
                                 << "";
  QTest::newRow("nested probing drops") << "((A)A)"
                                        << "";
  QTest::newRow("one") << "A" << underrun;
  QTest::newRow("after probing") << "(A)A" << underrun;
  QTest::newRow("several: first and count")
      << "AJA" << underrun + " (and 2 more sound library messages)";
  QTest::newRow("jack first") << "JA"
                              << "JACK: lost the server (and 1 more sound library messages)";
}

void TstSoundLibrary::libraryMessagesAreDroppedWhileProbingAndCountedElsewhere() {
  QFETCH(QString, script);
  QFETCH(QString, report);
  SoundLibraryQuiet::takeReport();  // whatever an earlier row left
  for (QChar c : script) {
    if (c == '(') SoundLibraryQuiet::enterProbing();
    if (c == ')') SoundLibraryQuiet::leaveProbing();
    if (c == 'A')
      SoundLibraryQuiet::alsaMessage("pcm.c", 8545, "snd_pcm_recover", 0, "%s occurred",
                                     "underrun");
    if (c == 'J') SoundLibraryQuiet::jackMessage("lost the server");
  }
  QCOMPARE(SoundLibraryQuiet::takeReport(), report);
  // A report empties the count.
  QCOMPARE(SoundLibraryQuiet::takeReport(), QString());
}

// The libraries' own probing (every ALSA device name, a JACK server that is
// not there) prints dozens of lines per start; through the backend, a start,
// a rescan and an end print none.
void TstSoundLibrary::enumerationPrintsNothing() {
  const QString text = stderrOf([] {
    PortAudioBackend pa;
    std::vector<SoundDeviceId> devs;
    pa.EnumerateCapture(&devs);
    pa.EnumeratePlayback(&devs);
    QTest::qWait(3100);  // the next enumeration starts the library anew
    pa.EnumerateCapture(&devs);
  });
  QVERIFY2(text.isEmpty(), qPrintable(text.left(2000)));
}

// ALSA takes its configuration up again when the file changed, but PortAudio
// lists devices only when it starts: a device that appears after the first
// listing must still be found once nothing of the library is open. Runs in
// a child process whose ALSA configuration is a file of the test's own.
void TstSoundLibrary::devicesAddedAfterStartAreListedOnceNothingIsOpen() {
  const QByteArray conf = qgetenv("SDR_TEST_ALSA_CONF");
  if (conf.isEmpty()) {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir.path());
    // The system's configuration first, then the test's devices.
    env.insert("ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + dir.filePath("asound.conf"));
    env.insert("SDR_TEST_ALSA_CONF", dir.filePath("asound.conf"));
    env.insert("JACK_NO_START_SERVER", "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"devicesAddedAfterStartAreListedOnceNothingIsOpen"});
    QVERIFY(child.waitForFinished(60000));
    const QByteArray out = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, out.constData());
    return;
  }

  auto writeConf = [&](const QByteArray& text) {
    QFile f(QString::fromLocal8Bit(conf));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  writeConf("pcm.sdr_early { type null }\n");
  PortAudioBackend pa;
  std::vector<SoundDeviceId> devs;
  QCOMPARE(pa.EnumeratePlayback(&devs), SOUND_OK);
  QVERIFY2(names(devs).contains("sdr_early"), qPrintable(names(devs).join(", ")));
  QVERIFY(!names(devs).contains("sdr_late"));

  writeConf("pcm.sdr_early { type null }\npcm.sdr_late { type null }\n");
  // While a device of the library is held, its list stands: the library
  // cannot start anew under it.
  SoundPlaybackDevice* held = nullptr;
  QCOMPARE(pa.CreatePlayback(devs.front(), &held), SOUND_OK);
  QTest::qWait(3100);
  QCOMPARE(pa.EnumeratePlayback(&devs), SOUND_OK);
  QVERIFY(!names(devs).contains("sdr_late"));
  delete held;
  // Nothing open, the listing no longer fresh: the new device shows.
  QCOMPARE(pa.EnumeratePlayback(&devs), SOUND_OK);
  QVERIFY2(names(devs).contains("sdr_late"), qPrintable(names(devs).join(", ")));
  QVERIFY(names(devs).contains("sdr_early"));
  SoundPlaybackDevice* late = nullptr;
  for (const SoundDeviceId& d : devs)
    if (d.name == "sdr_late") QCOMPARE(pa.CreatePlayback(d, &late), SOUND_OK);
  QVERIFY(late != nullptr);
  delete late;
}

QTEST_MAIN(TstSoundLibrary)
#include "tst_soundlibrary.moc"
