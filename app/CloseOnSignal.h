#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl-C) end the
// receiver. Made on the first line of `main`, so that no moment of the start
// is left to the signals' default actions.
//
// A signal that the process inherited as ignored (`nohup`, a job started in
// the background by a script) stays ignored, as in any other program.
//
// Until the main window is watched, a signal ends the process at once with
// status 0: the user has changed nothing yet, and the settings file is left
// as it is. Nothing of the start is waited for: a sound server that does not
// answer, a display that does not, a message box waiting for a click. Once
// watched, a signal closes the window the way its close button does, so that
// the settings are written and the sound stopped within the close deadline.
// A signal while that close runs changes nothing.
//
// The handler only ends the process (_exit) or writes a byte into a pipe,
// both safe in a signal handler on any thread (a sound thread among them: it
// takes no lock); the GUI thread reads the pipe and closes the window.

#include <QObject>

class QSocketNotifier;
class QWidget;

class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers. One object at a time, before QApplication.
  CloseOnSignal();
  // The handlers stay until the process ends, and do nothing from now on.
  ~CloseOnSignal() override;

  // From now on a signal closes `window`. Needs the application object.
  void Watch(QWidget* window);

  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  void Received();

  QWidget* window_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};
