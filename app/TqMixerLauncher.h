#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QProcess;
class QWidget;

// Starts the system's sound mixer on its recording or its playback side as a
// separate program and reports whatever the mixer writes in a critical
// message box. One process object serves both sides, so at most one mixer
// started from here runs at a time. The main window creates one launcher
// and keeps it until the program ends; its mixer slots call the slots here.
// A mixer still open when the launcher goes keeps running.
class TqMixerLauncher : public QObject {
  Q_OBJECT

 public:
  // `boxParent` is the window the error box belongs to.
  explicit TqMixerLauncher(QWidget* boxParent = nullptr, QObject* parent = nullptr);
  ~TqMixerLauncher() override;

  struct Command {
    QString program;
    QStringList arguments;
  };

  // The Windows mixer for a version text as GetWinVersion gives it.
  static Command WindowsCommand(const QString& version, bool record);
  // The mixer this platform starts.
  static Command MixerCommand(bool record);
  static QString GetWinVersion();

  // Tests only: run this program for both sides instead of the mixer.
  void SetCommandForTest(const QString& program, const QStringList& arguments);

  QProcess* process() const { return mixer; }

  using MessageFn = void (*)(QWidget* parent, const QString& title, const QString& text);
  static MessageFn criticalBox;
  static void showCriticalBox(QWidget* parent, const QString& title, const QString& text);

 public slots:
  void WMixRec();
  void WMixPlay();
  void End_Cmd(int exitCode);

 private:
  void StartMixer(bool record);

  QWidget* boxParent;
  QProcess* mixer;
  bool useStandIn = false;
  Command standIn;
};
