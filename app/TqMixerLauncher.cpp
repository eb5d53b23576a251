#include "TqMixerLauncher.h"

#include "WinVersion.h"

#include <QMessageBox>
#include <QProcess>
#include <QWidget>

namespace {

// Bytes up to the first NUL, one Latin-1 character per byte.
QString latin1Text(const QByteArray& bytes) {
  const int nul = bytes.indexOf('\0');
  return QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
}

}  // namespace

TqMixerLauncher::MessageFn TqMixerLauncher::criticalBox = &TqMixerLauncher::showCriticalBox;

void TqMixerLauncher::showCriticalBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text, QMessageBox::Close, QMessageBox::NoButton);
}

TqMixerLauncher::TqMixerLauncher(QWidget* boxParent, QObject* parent)
    : QObject(parent), boxParent(boxParent) {
  // No parent: a QProcess kills its program when it is deleted, so the
  // launcher decides at its end whether the process object may go.
  mixer = new QProcess;
  connect(mixer, &QProcess::finished, this, [this](int exitCode) { End_Cmd(exitCode); });
}

TqMixerLauncher::~TqMixerLauncher() {
  if (mixer->state() == QProcess::NotRunning) {
    delete mixer;
    return;
  }
  // A mixer still open stays open after the receiver: its process object
  // is kept for the rest of the program's life, in a list that is never
  // destroyed either (a static list would go before the program's end).
  static QList<QProcess*>* const stillRunning = new QList<QProcess*>;
  mixer->disconnect(this);
  stillRunning->append(mixer);
}

TqMixerLauncher::Command TqMixerLauncher::WindowsCommand(const QString& version, bool record) {
  if (version == "6.0" || version == "6.1")
    return {"control.exe", {record ? "mmsys.cpl,,1" : "mmsys.cpl,,0"}};
  return {"sndvol32.exe", {record ? "-r" : "-p"}};
}

TqMixerLauncher::Command TqMixerLauncher::MixerCommand(bool record) {
#ifdef Q_OS_WIN
  return WindowsCommand(GetWinVersion(), record);
#else
  // The desktop's mixer, opened on its input-devices tab (4) for recording
  // and on its output-devices tab (3) for playback.
  return {"pavucontrol", {record ? "--tab=4" : "--tab=3"}};
#endif
}

QString TqMixerLauncher::GetWinVersion() { return WinVersion::GetWinVersion(); }

void TqMixerLauncher::SetCommandForTest(const QString& program, const QStringList& arguments) {
  useStandIn = true;
  standIn = {program, arguments};
}

void TqMixerLauncher::WMixRec() { StartMixer(true); }

void TqMixerLauncher::WMixPlay() { StartMixer(false); }

void TqMixerLauncher::StartMixer(bool record) {
  // Whatever the mixer writes to its error output arrives on its output.
  mixer->setProcessChannelMode(QProcess::MergedChannels);
  const Command command = useStandIn ? standIn : MixerCommand(record);
  // A mixer started earlier that still runs is left alone.
  if (mixer->state() != QProcess::NotRunning) return;
  mixer->start(command.program, command.arguments, QIODevice::ReadWrite);
}

void TqMixerLauncher::End_Cmd(int) {
  // With merged channels the error output is already part of the output
  // (and Qt refuses to read it separately).
  QString errorText;
  if (mixer->processChannelMode() != QProcess::MergedChannels)
    errorText = latin1Text(mixer->readAllStandardError());
  const QString outputText = latin1Text(mixer->readAllStandardOutput());
  if (outputText.isEmpty()) return;
  criticalBox(boxParent, tr("ZED AV"), tr("Mixer Error\n") + errorText + "\n" + outputText);
}
