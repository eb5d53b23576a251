// Closing the main window ends the program with the settings written:
// while the sound system no longer answers (its server frozen) it ends
// within the close deadline instead of waiting on the sound for as long as
// the server hangs, and says so; while the help window is open it ends all
// the same. The close runs in a child process (this executable, started
// again), since ending it is the very behaviour under test.

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ForwardingCapture.h"
#include "MainWinSdr.h"
#include "MainWinSdrProbe.h"
#include "MemorySoundBackend.h"

namespace {

const char* const kChildEnv = "SDR_TQ_CLOSE_CHILD";

std::atomic<bool> g_stopHangs{false};

// A capture buffer whose Stop never comes back while g_stopHangs is set, as
// the sound library's stream stop does against a frozen server.
class HangingStopBuffer : public ForwardingCaptureBuffer {
 public:
  using ForwardingCaptureBuffer::ForwardingCaptureBuffer;
  SoundResult Stop() override {
    while (g_stopHangs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ForwardingCaptureBuffer::Stop();
  }
};

class HangingStopBackend : public MemorySoundBackend {
 public:
  SoundResult CreateCapture(const SoundDeviceId& dev, SoundCaptureDevice** out) override {
    SoundCaptureDevice* d = nullptr;
    const SoundResult r = MemorySoundBackend::CreateCapture(dev, &d);
    *out = d ? new WrappingCaptureDevice(
                   d, [](SoundCaptureBuffer* b) { return new HangingStopBuffer(b); })
             : nullptr;
    return r;
  }
};

// The child: the receiver's window in FOLDER on the hanging backend.
// "stop" and "hang": closed as the program's end closes it; exit status 0
// from the close deadline, 3 when the close came back although the sound
// never stopped. "help": the help window opened, then the close button
// clicked, with the event loop running as in the program.
int RunChild(int argc, char** argv, const QString& folder, const QByteArray& mode) {
  QApplication app(argc, argv);
  static HangingStopBackend sound;
  SoundBackend::setCurrent(&sound);
  auto* window = new MainWinSdr(nullptr, Qt::WindowFlags(), folder);
  window->show();
  QTest::qWait(300);
  if (mode == "help") {
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    MainWinSdrProbe p(window);
    QTest::mouseClick(p.helpButton(), Qt::LeftButton, Qt::NoModifier,
                      p.helpButton()->rect().center());
    if (!p.helpWindow()->isVisible()) return 4;
    QTimer::singleShot(300, window, [p] {
      QTest::mouseClick(p.closeButton(), Qt::LeftButton, Qt::NoModifier,
                        p.closeButton()->rect().center());
    });
    app.exec();
    delete window;
    return 0;
  }
  const bool hang = mode == "hang";
  g_stopHangs.store(hang);
  delete window;
  return hang ? 3 : 0;
}

}  // namespace

class tst_MainWinClose : public QObject {
  Q_OBJECT

 private slots:
  void closeEndsTheProgram_data();
  void closeEndsTheProgram();
};

void tst_MainWinClose::closeEndsTheProgram_data() {
  QTest::addColumn<QString>("mode");
  QTest::addColumn<QString>("says");
  QTest::newRow("sound stops") << "stop" << QString();
  QTest::newRow("sound never stops") << "hang"
                                     << "Sound did not stop within 1500 ms: ending without it\n";
  QTest::newRow("help window open") << "help" << QString();
}

void tst_MainWinClose::closeEndsTheProgram() {
  QFETCH(QString, mode);
  QFETCH(QString, says);
  QTemporaryDir dir;
  QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("settings")));
  const QString settings = dir.path() + QStringLiteral("/settings/sdr_tq_settings");

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildEnv), mode);
  env.insert(QStringLiteral("SDR_TQ_CLOSE_FOLDER"), dir.path());
  child.setProcessEnvironment(env);
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QElapsedTimer clock;
  child.start(QCoreApplication::applicationFilePath(), {});
  QVERIFY(child.waitForStarted());
  clock.start();
  // Without a deadline the child would wait for ever; the limit here only
  // keeps a failing run from hanging the suite.
  const bool ended = child.waitForFinished(30000);
  if (!ended) {
    child.kill();
    child.waitForFinished();
  }
  QVERIFY2(ended, "the close did not end the program");
  QCOMPARE(child.exitStatus(), QProcess::NormalExit);
  QCOMPARE(child.exitCode(), 0);
  // A close cut short says so, in one line; a clean one says nothing.
  const QString printed = QString::fromLocal8Bit(child.readAllStandardOutput());
  if (says.isEmpty())
    QVERIFY2(!printed.contains(QStringLiteral("ending without")), qPrintable(printed));
  else
    QCOMPARE(printed.count(says), 1);
  QFile f(settings);
  QVERIFY2(f.open(QIODevice::ReadOnly), "no settings written");
  const QByteArray text = f.readAll();
  QVERIFY(text.startsWith("[sdr_tq_settings]"));
  QVERIFY(text.contains("default_sample_rate=44100"));
  qInfo("child ended %lld ms after its start", static_cast<long long>(clock.elapsed()));
}

int main(int argc, char** argv) {
  if (const char* mode = std::getenv(kChildEnv)) {
    return RunChild(argc, argv, QString::fromLocal8Bit(std::getenv("SDR_TQ_CLOSE_FOLDER")),
                    QByteArray(mode));
  }
  QApplication app(argc, argv);
  tst_MainWinClose t;
  return QTest::qExec(&t, argc, argv);
}

#include "tst_mainwin_close.moc"
