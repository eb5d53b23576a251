#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, a shutdown, Ctrl-C) close the
// receiver the way its close button does, so that the settings are written
// and the sound stopped within the close deadline.
//
// The handler only writes a byte into a pipe, which is safe in a signal
// handler on any thread (a sound thread among them: it takes no lock); the
// GUI thread reads the pipe and closes the window. A signal that comes
// before Watch (while the window is being built) waits in the pipe.

#include <QObject>

class QSocketNotifier;
class QWidget;

class CloseOnSignal : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers. One object at a time.
  CloseOnSignal();
  // Restores the signals' default actions.
  ~CloseOnSignal() override;

  // From now on a signal, or one already received, closes `window`.
  void Watch(QWidget* window);

  CloseOnSignal(const CloseOnSignal&) = delete;
  CloseOnSignal& operator=(const CloseOnSignal&) = delete;

 private:
  void Received();

  QWidget* window_ = nullptr;
  QSocketNotifier* notifier_ = nullptr;
};
