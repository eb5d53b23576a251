#include <QApplication>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "CloseOnSignal.h"
#include "MainWinSdr.h"

namespace {

// Set by the last exit handler that is ours: registered before anything of
// the sound library exists, it runs after the library has ended.
std::atomic<bool> g_libraryEnded{false};

}  // namespace

int main(int argc, char** argv) {
  CloseOnSignal closer;
  std::atexit([] { g_libraryEnded.store(true); });
  QApplication app(argc, argv);
  int status = 0;
  {
    MainWinSdr window;
    closer.Watch(&window);
    window.setVisible(true);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    status = app.exec();
  }  // the window writes the settings, then stops the sound
  // The rest of the exit ends the sound library, which may wait on its
  // server for as long as that hangs: the program ends in time regardless.
  // Once the library has ended the watch stands down, so that what runs
  // after it (a leak check in a sanitizer build) is never cut short.
  std::thread([] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (g_libraryEnded.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (g_libraryEnded.load()) return;
    // Said, so that an exit cut short is not taken for a clean one (nor the
    // exit checks that are skipped here for passed ones).
    std::fputs("Sound library did not end within 2 s: ending without it\n", stdout);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }).detach();
  return status;
}
