// The engine alone as a receiver, for the end-to-end sound test: opens the
// default capture and playback devices as the main window does at start-up,
// demodulates in the given mode (tuned to the given offset) for a while, then
// stops the sound and ends.
//
//   e2e_engine_rx [--mode M] [--tune HZ] [--seconds S] [--vol V]

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "TqSdrCore.h"

// Like the receiver's, the engine lives until the process ends.
static TqSdrCore* g_core = nullptr;
static std::atomic<long> g_frames{0};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int mode = 2, vol = 10, seconds = 20;
  bool tune = false;
  int tuneHz = 0;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); i += 2) {
    const QString& k = args[i];
    const int v = args[i + 1].toInt();
    if (k == "--mode")
      mode = v;
    else if (k == "--tune") {
      tune = true;
      tuneHz = v;
    } else if (k == "--seconds")
      seconds = v;
    else if (k == "--vol")
      vol = v;
  }

  g_core = new TqSdrCore;
  // Every spectrum frame is handed over with its delivery; the receiver of
  // the signal releases it. Taken in the DSP thread: a queued hand-off
  // synchronises inside Qt's uninstrumented event queue, which this test's
  // ThreadSanitizer run would report.
  QObject::connect(
      g_core, &TqSdrCore::Set_Graph, &app,
      [](int, double* v) {
        ++g_frames;
        delete[] v;
      },
      Qt::DirectConnection);

  g_core->SetBandwidth(2400, 1400);
  g_core->StartSound();
  g_core->StartCapture();
  g_core->SetDemodMode(mode);
  g_core->SetupSpectrum();
  g_core->SetAudioVol(vol);
  if (tune) g_core->set_tune(tuneHz);
  std::printf("engine running: mode %d, tune %d Hz, volume %d\n", mode, tune ? tuneHz : 0, vol);
  std::fflush(stdout);

  QTimer::singleShot(seconds * 1000, &app, [&app] {
    g_core->StopSound();
    std::printf("stopped after %ld spectrum frames\n", g_frames.load());
    std::fflush(stdout);
    app.quit();
  });
  return app.exec();
}
