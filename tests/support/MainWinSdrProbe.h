#pragma once
// Test access to the main window's children and private slots, and a small
// fixture that builds the window on the in-memory sound system with its own
// settings folder.

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "MainWinSdr.h"
#include "MemorySoundBackend.h"
#include "Options_Main_Sdr.h"
#include "SoundSetupCoalescer.h"
#include "Tq9DigitsB01.h"
#include "TqAgcW.h"
#include "TqBandW.h"
#include "TqBandwidthW.h"
#include "TqButton_Left2.h"
#include "TqButton_Left4.h"
#include "TqGraphDisplay.h"
#include "TqHelpSdr.h"
#include "TqModeW.h"
#include "TqSdrCore.h"
#include "TqSlider_V.h"
#include "TqVfo_W.h"

class MainWinSdrProbe {
 public:
  explicit MainWinSdrProbe(MainWinSdr* w) : w_(w) {}

  TqSdrCore* engine() const { return w_->engine; }
  TqGraphDisplay* display() const { return w_->display; }
  TqBandW* band() const { return w_->band_panel; }
  TqModeW* mode() const { return w_->mode_panel; }
  TqBandwidthW* bandwidth() const { return w_->bandwidth_panel; }
  TqAgcW* agc() const { return w_->agc_panel; }
  TqVfo_W* vfo() const { return w_->vfo_panel; }
  TqSlider_V* volume() const { return w_->volume_slider; }
  TqSlider_V* ypos() const { return w_->ypos_slider; }
  Tq9DigitsB01* digits() const { return w_->digits; }
  QLabel* khzLabel() const { return w_->khz_label; }
  QLabel* rateLabel() const { return w_->rate_label; }
  QLabel* bandBwLabel() const { return w_->band_bw_label; }
  QLineEdit* centreEdit() const { return w_->centre_edit; }
  TqButton_Left4* scaleButton() const { return w_->pb_scale; }
  TqButton_Left2* closeButton() const { return w_->pb_close; }
  TqButton_Left2* minButton() const { return w_->pb_min; }
  TqButton_Left2* saveButton() const { return w_->pb_save; }
  TqButton_Left2* helpButton() const { return w_->pb_help; }
  TqHelpSdr* helpWindow() const { return w_->help_window; }
  Options_Main_Sdr* options() const { return w_->options_dialog; }
  QMenu* menu() const { return w_->context_menu; }
  bool dragging() const { return w_->dragging; }
  // No sound configuration is being applied, kept or waited for.
  bool soundSetupIdle() const { return w_->sound_setup->IsIdle(); }

  void tune_vfo(int hz) { w_->tune_vfo(hz); }
  void soundSetup(const QString& rate, bool swap = false, bool bg = true) {
    static int sizes[3] = {240, 240, 200};
    w_->SoundSetup_m(QStringLiteral("0"), QStringLiteral("0"), rate, false, swap, sizes, 50, 5000,
                     bg);
  }
  void setNewCenterOffset(const QString& text) { w_->SetNewCenterOffset(text); }

  // Runs `f` at every report of the bandwidth panel, just before the
  // window hands it to the engine: it sees what a poll at that moment would.
  void beforeBandwidthReachesEngine(std::function<void()> f) {
    TqBandwidthW* panel = w_->bandwidth_panel;
    QObject::disconnect(panel, &TqBandwidthW::SendBandwidth, w_, &MainWinSdr::tune_banwidth);
    QObject::connect(panel, &TqBandwidthW::SendBandwidth, w_,
                     [f](int, int, QString, bool) { f(); });
    QObject::connect(panel, &TqBandwidthW::SendBandwidth, w_, &MainWinSdr::tune_banwidth);
  }

  // One spectrum frame of `db` everywhere, delivered as the engine would.
  void feedFrame(double db = -100.0) {
    double* frame = new double[990];
    for (int i = 0; i < 990; ++i) frame[i] = db;
    w_->display->SetValue(990, frame);
  }

 private:
  MainWinSdr* w_;
};

// A window on the in-memory sound system, its settings in a folder of its
// own ("<tmp>/settings/sdr_tq_settings").
struct MainWinFixture {
  QTemporaryDir dir;
  MemorySoundBackend sound;
  std::unique_ptr<MainWinSdr> win;

  MainWinFixture() {
    QDir(dir.path()).mkpath(QStringLiteral("settings"));
    SoundBackend::setCurrent(&sound);
  }
  ~MainWinFixture() {
    win.reset();
    SoundBackend::setCurrent(nullptr);
  }
  QString settingsPath() const { return dir.path() + QStringLiteral("/settings/sdr_tq_settings"); }
  void writeSettings(const QByteArray& text) const {
    QFile f(settingsPath());
    if (f.open(QIODevice::WriteOnly)) f.write(text);
  }
  QByteArray readSettings() const {
    QFile f(settingsPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  MainWinSdr* open() {
    win.reset(new MainWinSdr(nullptr, Qt::WindowFlags(), dir.path()));
    return win.get();
  }
  void close() { win.reset(); }  // the destructor writes the settings
  MainWinSdrProbe probe() const { return MainWinSdrProbe(win.get()); }
};
