#include "CloseOnSignal.h"

#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

const int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What a signal does now.
enum Response { kEndAtOnce, kCloseWindow, kNothing };
std::atomic<int> g_response{kEndAtOnce};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// Read end, write end.
int g_pipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  switch (g_response.load()) {
    case kEndAtOnce:
      _exit(0);
    case kCloseWindow: {
      const int saved = errno;
      const char byte = 1;
      // A full pipe already holds a wake-up: nothing is lost by dropping this one.
      if (write(g_pipe[1], &byte, 1) < 0) {
      }
      errno = saved;
      return;
    }
    default:
      return;
  }
}

}  // namespace

CloseOnSignal::CloseOnSignal() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;  // the signals keep the actions they came with
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) {
    struct sigaction inherited {};
    if (sigaction(s, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

CloseOnSignal::~CloseOnSignal() {
  // The pipe stays open: a handler on another thread may be writing to it.
  g_response.store(kNothing);
}

void CloseOnSignal::Watch(QWidget* window) {
  window_ = window;
  if (g_pipe[0] < 0 || notifier_) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignal::Received);
  g_response.store(kCloseWindow);
}

void CloseOnSignal::Received() {
  char bytes[64];
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
  }
  if (window_) window_->close();
}
