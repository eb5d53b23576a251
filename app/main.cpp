#include <QApplication>

#include "MainWinSdr.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  MainWinSdr window;
  window.setVisible(true);
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, &app, &QCoreApplication::quit);
  return app.exec();
}
