// The system mixer launcher: which mixer each button starts, the one error
// box for any output, silence for none, and no second run while one is going.

#include "MessageBoxRecorder.h"
#include "TqMixerLauncher.h"
#include "WinVersion.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the event loop until the process is idle or 10 s have passed, so the launcher's signal
// handlers get their turn. NotRunning is also the state before a start, so this belongs after the
// press; called earlier it would return true at once.
bool waitFinished(QProcess* p) {
  return QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, 10000);
}

}  // namespace

// Each test gives a launcher of its own a shell command in place of a mixer, presses a button with
// WMixRec or WMixPlay, waits with waitFinished and then reads boxCalls, where the replaced
// criticalBox hook records what a user would have seen.
class TestMixer : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void versionText_data();
  void versionText();
  void windowsCommandLines_data();
  void windowsCommandLines();
  void linuxOpensTheDesktopMixer();
  void outputIsReported_data();
  void outputIsReported();
  void silentRunsAreNotReported();
  void pressWhileRunningStartsNothing();
  void mixerThatCannotStartIsSilent();
};

// Runs before every test and every data row. Both boxCalls and the hook are shared by all
// launchers, so calls left from an earlier row would break the size checks.
void TestMixer::init() {
  boxCalls.clear();
  TqMixerLauncher::criticalBox = &recordBox;
}

// Qt Test also runs this after a failed check, so the static hook goes back to the real box either
// way.
void TestMixer::cleanup() { TqMixerLauncher::criticalBox = &TqMixerLauncher::showCriticalBox; }

// A version text comes back only for platform 2 with one of the pairs 5.0, 5.1, 5.2, 6.0 or 6.1;
// the other rows expect "0.0", which the command rows below treat as an unknown version.
void TestMixer::versionText_data() {
  QTest::addColumn<bool>("ok");
  QTest::addColumn<unsigned>("platform");
  QTest::addColumn<unsigned>("major");
  QTest::addColumn<unsigned>("minor");
  QTest::addColumn<QString>("version");
  QTest::newRow("Vista") << true << 2u << 6u << 0u << "6.0";
  QTest::newRow("7") << true << 2u << 6u << 1u << "6.1";
  QTest::newRow("8 is unknown") << true << 2u << 6u << 2u << "0.0";
  QTest::newRow("10 is unknown") << true << 2u << 10u << 0u << "0.0";
  QTest::newRow("2000") << true << 2u << 5u << 0u << "5.0";
  QTest::newRow("XP") << true << 2u << 5u << 1u << "5.1";
  QTest::newRow("2003") << true << 2u << 5u << 2u << "5.2";
  QTest::newRow("5.3") << true << 2u << 5u << 3u << "0.0";
  QTest::newRow("NT4") << true << 2u << 4u << 0u << "0.0";
  // Same numbers as the row "7" except for the platform, so only the platform can cause the "0.0".
  QTest::newRow("not NT") << true << 1u << 6u << 1u << "0.0";
  // Here all three numbers match the row "7"; a failed query has to win over numbers that look
  // valid.
  QTest::newRow("query failed") << false << 2u << 6u << 1u << "0.0";
}

void TestMixer::versionText() {
  QFETCH(bool, ok);
  QFETCH(unsigned, platform);
  QFETCH(unsigned, major);
  QFETCH(unsigned, minor);
  QTEST(WinVersion::FromVersionInfo(ok, platform, major, minor), "version");
}

// Versions 6.0 and 6.1 open a control panel page whose last digit is 1 for recording and 0 for
// playback. The others, "0.0" included, start sndvol32.exe with -r or -p.
void TestMixer::windowsCommandLines_data() {
  QTest::addColumn<QString>("version");
  QTest::addColumn<bool>("record");
  QTest::addColumn<QString>("program");
  QTest::addColumn<QString>("argument");
  QTest::newRow("6.1 rec") << "6.1" << true << "control.exe"
                           << "mmsys.cpl,,1";
  QTest::newRow("6.1 play") << "6.1" << false << "control.exe"
                            << "mmsys.cpl,,0";
  QTest::newRow("6.0 rec") << "6.0" << true << "control.exe"
                           << "mmsys.cpl,,1";
  QTest::newRow("5.1 rec") << "5.1" << true << "sndvol32.exe"
                           << "-r";
  QTest::newRow("5.1 play") << "5.1" << false << "sndvol32.exe"
                            << "-p";
  QTest::newRow("unknown rec") << "0.0" << true << "sndvol32.exe"
                               << "-r";
  QTest::newRow("unknown play") << "0.0" << false << "sndvol32.exe"
                                << "-p";
}

void TestMixer::windowsCommandLines() {
  QFETCH(QString, version);
  QFETCH(bool, record);
  const TqMixerLauncher::Command c = TqMixerLauncher::WindowsCommand(version, record);
  QTEST(c.program, "program");
  // Checked before first(), which must not be called on an empty list; a failed QCOMPARE leaves
  // the function.
  QCOMPARE(c.arguments.size(), 1);
  QTEST(c.arguments.first(), "argument");
}

void TestMixer::linuxOpensTheDesktopMixer() {
#ifdef Q_OS_WIN
  QSKIP("Windows runs its own mixer");
#else
  // The version is the "unknown" text here, yet MixerCommand does not fall back to sndvol32.exe as
  // WindowsCommand does for "0.0".
  QCOMPARE(TqMixerLauncher::GetWinVersion(), QString("0.0"));
  const TqMixerLauncher::Command rec = TqMixerLauncher::MixerCommand(true);
  const TqMixerLauncher::Command play = TqMixerLauncher::MixerCommand(false);
  QCOMPARE(rec.program, QString("pavucontrol"));
  QCOMPARE(rec.arguments, QStringList{"--tab=4"});
  QCOMPARE(play.program, QString("pavucontrol"));
  QCOMPARE(play.arguments, QStringList{"--tab=3"});
#endif
}

void TestMixer::outputIsReported_data() {
  QTest::addColumn<QString>("script");
  QTest::addColumn<QString>("text");
  QTest::newRow("output") << "printf abc"
                          << "Mixer Error\n\nabc";
  // The error output is merged into the output.
  QTest::newRow("error output") << "printf abc >&2"
                                << "Mixer Error\n\nabc";
  // The shell receives a backslash and an n, which printf turns into a line break. The exit code 3
  // neither suppresses the box nor appears in its text.
  QTest::newRow("failing exit code") << "printf 'a\\nb'; exit 3"
                                     << "Mixer Error\n\na\nb";
  // Bytes are Latin-1 characters and the text ends at the first NUL.
  QTest::newRow("latin-1 and NUL")
      << "printf 'x\\351y\\000zz'" << QString("Mixer Error\n\nx\u00e9y");
}

void TestMixer::outputIsReported() {
  QFETCH(QString, script);
  TqMixerLauncher launcher;
  launcher.SetCommandForTest("/bin/sh", {"-c", script});
  launcher.WMixRec();
  QVERIFY(waitFinished(launcher.process()));
  // There is no further wait, so the box has to be recorded by the time the process reads as idle.
  // The count also guards the first() calls below.
  QCOMPARE(boxCalls.size(), 1);
  QCOMPARE(boxCalls.first().title, QString("ZED AV"));
  QTEST(boxCalls.first().text, "text");
}

// One launcher serves all the runs, so output or state carried over from one run to the next would
// show up as a box.
void TestMixer::silentRunsAreNotReported() {
  TqMixerLauncher launcher;
  QSignalSpy started(launcher.process(), &QProcess::started);
  // Three silent runs, one of them failing, from either button: no box.
  launcher.SetCommandForTest("/bin/sh", {"-c", "exit 0"});
  launcher.WMixRec();
  QVERIFY(waitFinished(launcher.process()));
  launcher.SetCommandForTest("/bin/sh", {"-c", "exit 1"});
  launcher.WMixPlay();
  QVERIFY(waitFinished(launcher.process()));
  launcher.WMixRec();
  QVERIFY(waitFinished(launcher.process()));
  // Without this count the missing boxes would prove nothing: a press that started no process is
  // silent too.
  QCOMPARE(started.count(), 3);
  QVERIFY(boxCalls.isEmpty());

  // A fourth that writes gets exactly one box.
  launcher.SetCommandForTest("/bin/sh", {"-c", "printf abc"});
  launcher.WMixPlay();
  QVERIFY(waitFinished(launcher.process()));
  QCOMPARE(boxCalls.size(), 1);
}

void TestMixer::pressWhileRunningStartsNothing() {
  TqMixerLauncher launcher;
  QSignalSpy started(launcher.process(), &QProcess::started);
  QSignalSpy finished(launcher.process(), &QProcess::finished);
  // The sleep keeps the process alive while the two extra presses come; the output follows only
  // after them.
  launcher.SetCommandForTest("/bin/sh", {"-c", "sleep 0.5; printf abc"});
  launcher.WMixRec();
  // Makes sure the process is really running, so that the next presses meet a busy launcher and
  // not one that is still starting.
  QVERIFY(launcher.process()->waitForStarted(5000));
  launcher.WMixPlay();
  launcher.WMixRec();
  QVERIFY(waitFinished(launcher.process()));
  // The extra presses are dropped, not queued: one start, one finish and a single "abc" in the one
  // box.
  QCOMPARE(started.count(), 1);
  QCOMPARE(finished.count(), 1);
  QCOMPARE(boxCalls.size(), 1);
  QCOMPARE(boxCalls.first().text, QString("Mixer Error\n\nabc"));
}

void TestMixer::mixerThatCannotStartIsSilent() {
  TqMixerLauncher launcher;
  QSignalSpy failed(launcher.process(), &QProcess::errorOccurred);
  launcher.SetCommandForTest("/nonexistent/mixer-program", {"-r"});
  launcher.WMixRec();
  // wait() only notices a signal that arrives while it waits. If the error was already emitted
  // inside WMixRec, it times out and the count decides.
  QVERIFY(failed.wait(5000) || failed.count() > 0);
  // Gives a box that came late through the event loop time to be recorded before its absence is
  // checked.
  QTest::qWait(50);
  QVERIFY(boxCalls.isEmpty());
  // The object is ready for the next press.
  launcher.SetCommandForTest("/bin/sh", {"-c", "printf x"});
  launcher.WMixRec();
  QVERIFY(waitFinished(launcher.process()));
  QCOMPARE(boxCalls.size(), 1);
}

QTEST_MAIN(TestMixer)
#include "tst_mixer.moc"
