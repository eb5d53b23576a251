// Fuzz target: a settings file replayed into a running receiver. One main
// window on the in-memory sound system is built once; each input becomes its
// settings file and is read as at start-up, then the receiver is worked a
// little (a spectrum frame, every band, a tune) with what the file left.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

#include "MainWinSdrProbe.h"

namespace {

struct World {
  QApplication* app = nullptr;
  MainWinFixture* fx = nullptr;
};

World& world() {
  static World w;
  if (!w.app) {
    static int argc = 1;
    static char name[] = "fuzz_settings_apply";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    w.app = new QApplication(argc, argv);
    w.fx = new MainWinFixture;
    w.fx->open();
  }
  return w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  w.fx->writeSettings(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  MainWinSdr* win = w.fx->win.get();
  win->ReadSettings(w.fx->settingsPath());

  MainWinSdrProbe p(win);
  const int band = p.band()->CurrentBand;
  if (band < 0 || band > 14) std::abort();
  if (p.volume()->LastValue < 0 || p.volume()->LastValue > 100) std::abort();
  p.feedFrame();
  p.band()->SelectBand((band + 1) % 15);
  p.band()->SelectBand(band);
  p.feedFrame();
  p.tune_vfo(int(size) - 500);
  QCoreApplication::processEvents();
  return 0;
}
