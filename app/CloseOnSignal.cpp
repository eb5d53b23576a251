#include "CloseOnSignal.h"

#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Read end, write end; -1 while no object is installed.
int g_pipe[2] = {-1, -1};

extern "C" void WakeGuiThread(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a wake-up: nothing is lost by dropping this one.
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

}  // namespace

CloseOnSignal::CloseOnSignal() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep their default actions
  }
  struct sigaction action {};
  action.sa_handler = WakeGuiThread;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

CloseOnSignal::~CloseOnSignal() {
  if (g_pipe[0] < 0) return;
  for (int s : kSignals) std::signal(s, SIG_DFL);
  delete notifier_;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void CloseOnSignal::Watch(QWidget* window) {
  window_ = window;
  if (g_pipe[0] < 0 || notifier_) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::Received);
}

void CloseOnSignal::Received() {
  char bytes[64];
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  if (window_) window_->close();
}
