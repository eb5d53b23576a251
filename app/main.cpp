#include <QApplication>

#include <chrono>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "MainWinSdr.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  {
    MainWinSdr window;
    window.setVisible(true);
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
    status = app.exec();
  }  // the window writes the settings, then stops the sound
  // The rest of the exit ends the sound library, which may wait on its
  // server for as long as that hangs: the program ends in time regardless.
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }).detach();
  return status;
}
