#include "MainWinSdr.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <thread>
#include <utility>

#include <unistd.h>

#include "BandMemory.h"
#include "CpuWudget.h"
#include "Options_Main_Sdr.h"
#include "SettingsFile.h"
#include "SoundSetupCoalescer.h"
#include "Tq9DigitsB01.h"
#include "TqAgcW.h"
#include "TqBandW.h"
#include "TqBandwidthW.h"
#include "TqButtonAbout.h"
#include "TqButton_Left2.h"
#include "TqButton_Left4.h"
#include "TqGraphDisplay.h"
#include "TqHelpSdr.h"
#include "TqMixerLauncher.h"
#include "TqModeW.h"
#include "TqSMeter_H.h"
#include "TqSdrCore.h"
#include "TqSlider_V.h"
#include "TqStylePlastique.h"
#include "TqVfo_W.h"

namespace {

const char* const kSettingsRelPath = "/settings/sdr_tq_settings";

// A column of a caption picture above a vertical slider.
QVBoxLayout* SliderColumn(const QString& captionPicture, TqSlider_V* slider) {
  QLabel* caption = new QLabel;
  caption->setPixmap(QPixmap(captionPicture));
  caption->setContentsMargins(0, 0, 0, 1);
  QVBoxLayout* column = new QVBoxLayout;
  column->setContentsMargins(1, 1, 1, 1);
  column->setSpacing(1);
  column->setAlignment(Qt::AlignVCenter);
  column->addWidget(caption);
  column->addWidget(slider);
  return column;
}

// A row of widgets with the given margins and spacing, aligned as asked.
QHBoxLayout* Row(const QMargins& margins, int spacing, std::initializer_list<QWidget*> widgets,
                 Qt::Alignment alignment = Qt::Alignment()) {
  QHBoxLayout* row = new QHBoxLayout;
  row->setContentsMargins(margins);
  row->setSpacing(spacing);
  if (alignment) row->setAlignment(alignment);
  for (QWidget* w : widgets) row->addWidget(w);
  return row;
}

// Two rows stacked without margins or spacing.
QVBoxLayout* Stack(QLayout* upper, QLayout* lower) {
  QVBoxLayout* column = new QVBoxLayout;
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addLayout(upper);
  column->addLayout(lower);
  return column;
}

TqButton_Left2* MakeLeft2(QWidget* parent, const char* released, const char* pressed, int x = 0,
                          int y = 0) {
  TqButton_Left2* button = new TqButton_Left2(parent);
  button->SetupButton_tq(QPixmap(QString::fromLatin1(released)),
                         QPixmap(QString::fromLatin1(pressed)), x, y);
  return button;
}

// One line on standard output for a save that did not happen; the old
// settings file is still whole.
void ReportSaveError() {
  std::fputs("Error saving settings\n", stdout);
  std::fflush(stdout);
}

// One line on standard output for something at the settings path that is
// no file (a FIFO, a device, a folder): it is not opened, the defaults stand.
void ReportNotAFile() {
  std::fputs("Error reading settings: not a regular file\n", stdout);
  std::fflush(stdout);
}

}  // namespace

QPoint MainWinSdr::StartPosition(const QRect& desktop, const QSize& window) {
  // C++ integer division truncates toward zero, as the placement wants.
  const int x = (desktop.width() - window.width()) / 2;
  const int y = (desktop.height() - window.height()) / 2 - 50;
  return QPoint(x, y);
}

MainWinSdr::MainWinSdr(QWidget* parent, Qt::WindowFlags f, const QString& appFolder)
    : QWidget(parent, f), drag_offset(0, 0) {
  back_pix = QPixmap(QStringLiteral(":pic_main/main_back.png"));
  setFixedSize(back_pix.width(), back_pix.height());
  setWindowFlags(Qt::FramelessWindowHint | Qt::MSWindowsFixedSizeDialogHint);

  QRect desktop(0, 0, 1024, 768);
  if (QScreen* screen = QGuiApplication::primaryScreen()) desktop = screen->geometry();
  move(StartPosition(desktop, size()));

  setWindowIcon(QIcon(QPixmap(QStringLiteral(":pic_main/icon_sdr.png"))));
  QApplication::setStyle(new TqStylePlastique);
  setAttribute(Qt::WA_NoSystemBackground);

  title_pix = QPixmap(QStringLiteral(":pic_main/main_back_up.png"));
  dragging = false;
  app_folder = appFolder.isEmpty() ? QCoreApplication::applicationDirPath() : appFolder;

  about_widget = new TqButtonAbout(0, 0, QPixmap(QStringLiteral(":pic/p_about_over.png")),
                                   QPixmap(QStringLiteral(":pic/p_about.png")), this);
  setWindowTitle(about_widget->TitleText);

  pb_close = MakeLeft2(this, ":pic/close_rep.png", ":pic/close_press.png", 982, 3);
  connect(pb_close, &TqButton_Left2::Release_Lift_Button_tq, this, &MainWinSdr::pb_Close);
  pb_min = MakeLeft2(this, ":pic/min.png", ":pic/min_press.png", 962, 3);
  connect(pb_min, &TqButton_Left2::Release_Lift_Button_tq, this, &MainWinSdr::pb_Min);

  khz_label = new QLabel(this);
  khz_label->setFixedSize(100, 16);
  khz_label->setText(QStringLiteral("%1 kHz").arg(0.0, 0, 'f', 2));
  khz_label->setContentsMargins(15, 0, 0, 0);

  rate_label = new QLabel(this);
  rate_label->setFixedSize(120, 16);
  rate_label->setText(QStringLiteral("Rate: %1Hz").arg(44100));
  rate_label->setAlignment(Qt::AlignRight);

  band_bw_label = new QLabel(this);
  band_bw_label->setFixedSize(180, 16);
  band_bw_label->setText(QStringLiteral("Band Bandwidth: %1kHz").arg(44.1, 0, 'f', 2));
  band_bw_label->setAlignment(Qt::AlignRight);

  QLabel* centre_caption = new QLabel(this);
  centre_caption->setText(QStringLiteral("Center Frequency:"));
  centre_caption->setFixedSize(110, 16);
  centre_caption->setAlignment(Qt::AlignLeft);

  centre_edit = new QLineEdit(this);
  QFont edit_font = font();
  edit_font.setPixelSize(14);
  centre_edit->setFont(edit_font);
  centre_edit->setFixedSize(85, 20);
  centre_edit->setInputMask(QStringLiteral("999999999"));

  engine = new TqSdrCore;

  agc_panel = new TqAgcW(this);
  connect(agc_panel, &TqAgcW::SendAgcParms, engine, &TqSdrCore::set_agc);

  display = new TqGraphDisplay(0, 0, this);
  // Frames and readings come from the DSP thread.
  connect(engine, &TqSdrCore::Set_Graph, display, &TqGraphDisplay::SetValue, Qt::QueuedConnection);
  connect(display, &TqGraphDisplay::Send_Tune, this, &MainWinSdr::tune_vfo);

  digits = new Tq9DigitsB01(this, 0, 0);
  connect(centre_edit, &QLineEdit::textEdited, this, &MainWinSdr::SetNewCenterOffset);

  const QPixmap sld_up(QStringLiteral(":pic/sld_up_v_s.png"));
  const QPixmap sld_track(QStringLiteral(":pic/sld_track_v_s.png"));
  const QPixmap sld_down(QStringLiteral(":pic/sld_down_v_s.png"));
  const QPixmap sld_thumb(QStringLiteral(":pic/tumb_v_s.png"));
  const QPixmap sld_thumb_over(QStringLiteral(":pic/tumb_over_v_s.png"));

  ypos_slider =
      new TqSlider_V(100, 458, 24, sld_up, sld_track, sld_down, sld_thumb, sld_thumb_over, this);
  connect(ypos_slider, &TqSlider_V::SendValue, display, &TqGraphDisplay::SetYpos);
  ypos_slider->SetValue(50);
  QVBoxLayout* ypos_column = SliderColumn(QStringLiteral(":pic_main/y_pos.png"), ypos_slider);

  volume_slider =
      new TqSlider_V(100, 458, 24, sld_up, sld_track, sld_down, sld_thumb, sld_thumb_over, this);
  connect(volume_slider, &TqSlider_V::SendValue, engine, &TqSdrCore::SetAudioVol);
  QVBoxLayout* volume_column = SliderColumn(QStringLiteral(":pic_main/af_sld.png"), volume_slider);

  vfo_panel = new TqVfo_W(0, 0, this);
  connect(vfo_panel, &TqVfo_W::SendValue_W, display, &TqGraphDisplay::SetVfo);

  mode_panel = new TqModeW(0, 0, this);
  connect(mode_panel, &TqModeW::SendMode, this, &MainWinSdr::SetMode);

  band_panel = new TqBandW(0, 0, this);
  connect(band_panel, &TqBandW::SendBand, this, &MainWinSdr::SetBandFrq);

  bandwidth_panel = new TqBandwidthW(0, 0, this);
  connect(bandwidth_panel, &TqBandwidthW::SendBandwidth, this, &MainWinSdr::tune_banwidth);
  // 2400 Hz for USB until a band is chosen; this already designs the filters.
  bandwidth_panel->SelectBandwidth(4, 3, false);

  smeter = new TqSMeter_H(0, 0, QPixmap(QStringLiteral(":pic/on.png")),
                          QPixmap(QStringLiteral(":pic/clip.png")),
                          QPixmap(QStringLiteral(":pic/back.png")), this);
  connect(engine, &TqSdrCore::Sed_SMeter, smeter, &TqSMeter_H::setValue, Qt::QueuedConnection);

  pb_scale = new TqButton_Left4(this);
  pb_scale->SetupButton_tq(QPixmap(QStringLiteral(":pic/scale_release_off.png")),
                           QPixmap(QStringLiteral(":pic/scale_press_on.png")),
                           QPixmap(QStringLiteral(":pic/scale_release_on.png")),
                           QPixmap(QStringLiteral(":pic/scale_press_off.png")), 0, 0);
  connect(pb_scale, &TqButton_Left4::Release_Lift_Button_tq, this, &MainWinSdr::set_scale);

  pb_mix_play = MakeLeft2(this, ":pic/mixer_wp.png", ":pic/mixer_wp_press.png");
  pb_mix_rec = MakeLeft2(this, ":pic/mixer_wr.png", ":pic/mixer_wr_press.png");
  connect(pb_mix_play, &TqButton_Left2::Release_Lift_Button_tq, this, &MainWinSdr::WMixPlay);
  connect(pb_mix_rec, &TqButton_Left2::Release_Lift_Button_tq, this, &MainWinSdr::WMixRec);

  // Middle row: centre frequency and S-meter | digits | rate and buttons.
  QVBoxLayout* left_column =
      Stack(Row(QMargins(0, 0, 0, 0), 10, {centre_caption, centre_edit, khz_label}),
            Row(QMargins(0, 5, 0, 0), 10, {smeter}, Qt::AlignLeft));
  QVBoxLayout* right_column =
      Stack(Row(QMargins(0, 0, 0, 0), 0, {rate_label, band_bw_label}),
            Row(QMargins(0, 5, 0, 0), 10, {pb_scale, pb_mix_play, pb_mix_rec}, Qt::AlignRight));

  QHBoxLayout* middle_row = new QHBoxLayout;
  middle_row->setContentsMargins(5, 0, 5, 0);
  middle_row->setSpacing(10);
  middle_row->addLayout(left_column);
  middle_row->addWidget(digits);
  middle_row->addLayout(right_column);

  pb_options = MakeLeft2(this, ":pic/options_release.png", ":pic/options_press.png");
  pb_save = MakeLeft2(this, ":pic/sav_set_release.png", ":pic/sav_set_press.png");
  connect(pb_save, &TqButton_Left2::Release_Lift_Button_tq, this, &MainWinSdr::SaveSettings);
  pb_about = MakeLeft2(this, ":pic/about_release.png", ":pic/about_press.png");
  connect(pb_about, &TqButton_Left2::Release_Lift_Button_tq, about_widget, &TqButtonAbout::ShowBox);

  help_window = new TqHelpSdr(about_widget->TitleText, nullptr);
  pb_help = MakeLeft2(this, ":pic/help_release.png", ":pic/help_press.png");
  connect(pb_help, &TqButton_Left2::Release_Lift_Button_tq, help_window, &QWidget::show);

  QLabel* version_label = new QLabel(about_widget->VersionText, this);
  version_label->setFixedSize(80, 16);

  cpu_meter = new CpuWudget(nullptr);

  QHBoxLayout* top_row = new QHBoxLayout;
  top_row->setContentsMargins(5, 0, 5, 0);
  top_row->setSpacing(5);
  top_row->addWidget(pb_options);
  top_row->addWidget(pb_save, 0, Qt::AlignLeft);
  top_row->addWidget(cpu_meter, 0, Qt::AlignRight);
  top_row->addWidget(version_label);
  top_row->addWidget(pb_about);
  top_row->addWidget(pb_help);

  QVBoxLayout* main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(2, 21, 2, 1);
  main_layout->setSpacing(3);
  main_layout->setAlignment(Qt::AlignTop);

  QHBoxLayout* bottom_row = new QHBoxLayout;
  bottom_row->setContentsMargins(10, 1, 10, 1);
  bottom_row->setSpacing(1);
  bottom_row->addWidget(about_widget, 0, Qt::AlignBottom);
  bottom_row->addWidget(agc_panel);
  bottom_row->addLayout(volume_column);
  bottom_row->addWidget(band_panel, 0, Qt::AlignCenter);
  bottom_row->addWidget(vfo_panel);
  bottom_row->addWidget(bandwidth_panel, 0, Qt::AlignCenter);
  bottom_row->addWidget(mode_panel);
  bottom_row->addLayout(ypos_column);

  main_layout->addLayout(top_row);
  main_layout->addWidget(display, 0, Qt::AlignCenter);
  main_layout->addLayout(middle_row);
  main_layout->addLayout(bottom_row);

  options_dialog = new Options_Main_Sdr(this);
  sound_setup = new SoundSetupCoalescer(
      [this](const SoundParms& s) {
        SoundSetup_m(s.dev, s.dev_out, s.rate, s.chan_conf, s.swap_usb_lsb, s.f_sizes, s.latency,
                     s.card_buffer_polls, s.disp_bg);
      },
      this);
  connect(options_dialog, &Options_Main_Sdr::DevChanged, this, &MainWinSdr::SoundSetup_m);
  connect(pb_options, &TqButton_Left2::Release_Lift_Button_tq, options_dialog,
          &Options_Main_Sdr::DialogStart);

  engine->StartSound();
  engine->StartCapture();
  engine->SetDemodMode(2);
  engine->SetupSpectrum();

  volume_slider->SetValue(10);

  context_menu = new QMenu(this);
  QAction* options_action = new QAction(QStringLiteral("Options"), this);
  connect(options_action, &QAction::triggered, options_dialog, &Options_Main_Sdr::DialogStart);
  context_menu->addAction(options_action);
  context_menu->addSeparator();
  QAction* save_action = new QAction(QStringLiteral("Save Settings"), this);
  connect(save_action, &QAction::triggered, this, &MainWinSdr::SaveSettings);
  context_menu->addAction(save_action);

  ReadSettings(SettingsPath());
  // The panels' own first selections (band, mode, bandwidth) were made
  // before anything was connected and reached nobody: without a saved band
  // the mode panel would show CWL while the engine demodulates LSB. The
  // current band is applied as a click on it would, so that every part
  // agrees, just as after a start from a written file.
  if (!saved_band_applied) band_panel->SelectBand(band_panel->CurrentBand);

  mixer = new TqMixerLauncher(this, this);
}

namespace {

// How long closing may wait for the sound to stop; with the time the window
// takes to go, a close ends within about 2 s.
constexpr int kCloseDeadlineMs = 1500;

void StopSoundWithin(TqSdrCore* core, int ms) {
  // The sound library waits for its server without a limit (stopping a
  // stream joins a thread that polls the frozen server). The sound is
  // stopped on a thread of its own; if that has not come back in time the
  // program ends here, its settings written, as a close would have ended it.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> stopped = done->get_future();
  std::thread stopper([core, done] {
    core->StopSound();
    done->set_value();
  });
  if (stopped.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready) {
    // Said, so that a close cut short is not taken for a clean one (nor the
    // exit checks that are skipped here for passed ones).
    std::fprintf(stdout, "Sound did not stop within %d ms: ending without it\n", ms);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
  }
  stopper.join();
}

}  // namespace

MainWinSdr::~MainWinSdr() {
  // The settings first, while every control still exists: closing the
  // sound may wait on a sound server that no longer answers.
  WriteSettings(SettingsPath());
  StopSoundWithin(engine, kCloseDeadlineMs);
}

QString MainWinSdr::SettingsPath() const { return app_folder + QLatin1String(kSettingsRelPath); }

// ---------------------------------------------------------------- slots

void MainWinSdr::pb_Close() { close(); }

void MainWinSdr::closeEvent(QCloseEvent* event) {
  // The help window is a window of its own and would keep the program
  // running (and the settings unsaved) after this one closed.
  help_window->close();
  QWidget::closeEvent(event);
}

void MainWinSdr::pb_Min() { showMinimized(); }

void MainWinSdr::SetBandFrq(QString centre, QString offset, int previousBand, int presetIndex,
                            int modeId) {
  band_panel->SetBandVfo(display->TuningOffset, previousBand);
  centre_edit->setText(centre);
  digits->SetCenterOffset(centre);
  display->SetDirectFrq(offset.toInt(nullptr, 10));
  bandwidth_panel->SelectBandwidth(presetIndex, modeId, false);
  mode_panel->SelectMode(modeId);
  display->SetCenterFrq(centre);
}

void MainWinSdr::SetNewCenterOffset(QString centre) {
  digits->SetCenterOffset(centre);
  band_panel->SetNewCenterFrq(centre);
  display->SetCenterFrq(centre);
}

void MainWinSdr::tune_banwidth(int bandwidth, int centre, QString presetIndex, bool store) {
  if (mode_change)
    engine->SetModeAndBandwidth(*std::exchange(mode_change, std::nullopt), bandwidth, centre);
  else
    engine->SetBandwidth(bandwidth, centre);
  display->SetPassband(bandwidth, centre);
  if (store) band_panel->SetBandBandwidth(presetIndex);
}

// The engine takes the new mode with the filters designed for it, in one
// call from the bandwidth panel's report for the mode (tune_banwidth): a poll
// between the two would demodulate the new mode with the old mode's taps.
void MainWinSdr::SetMode(int demodMode, int modeId) {
  mode_change = demodMode;
  display->SetDemodMode(demodMode);
  bandwidth_panel->SetDemodMode(demodMode, false);
  if (mode_change) engine->SetDemodMode(*std::exchange(mode_change, std::nullopt));
  band_panel->SetBandMode(modeId);
}

void MainWinSdr::SoundSetup_m(QString dev, QString dev_out, QString rate, bool chan_conf,
                              bool swap_usb_lsb, int* f_sizes, int latency, int card_buffer_polls,
                              bool disp_bg) {
  // A change while an earlier one is being applied, or right after it, is
  // kept for later, and one that a newer change supersedes meanwhile never
  // reaches the engine.
  if (!sound_setup->Admit({dev, dev_out, rate, chan_conf, swap_usb_lsb, f_sizes, latency,
                           card_buffer_polls, disp_bg}))
    return;
  engine->SetupSound(dev, dev_out, rate, chan_conf, swap_usb_lsb, f_sizes, latency,
                     card_buffer_polls);
  display->SetupGraph(rate, disp_bg, swap_usb_lsb);
  bandwidth_panel->SetSwap(swap_usb_lsb);
  const int hz = rate.toInt(nullptr, 10);
  band_bw_label->setText(QStringLiteral("Band Bandwidth: %1kHz").arg(hz / 1000.0, 0, 'f', 2));
  rate_label->setText(QStringLiteral("Rate: %1Hz").arg(hz));
  sound_setup->Applied();
}

void MainWinSdr::tune_vfo(int hz) {
  digits->SetValue(hz);
  engine->set_tune(hz);
  khz_label->setText(QStringLiteral("%1 kHz").arg(hz / 1000.0, 0, 'f', 3));
}

void MainWinSdr::set_scale() { display->SetScale(!display->ScaleFlag); }

void MainWinSdr::SaveSettings() { WriteSettings(SettingsPath()); }

void MainWinSdr::End_Cmd(int exitCode) { mixer->End_Cmd(exitCode); }

void MainWinSdr::WMixRec() { mixer->WMixRec(); }

void MainWinSdr::WMixPlay() { mixer->WMixPlay(); }

QString MainWinSdr::GetWinVersion() { return TqMixerLauncher::GetWinVersion(); }

// ---------------------------------------------------------------- settings

void MainWinSdr::WriteSettings(const QString& path) {
  SettingsFile file(path);
  // Nothing is gathered (GetVfoFrqs stores the current offset) unless the
  // file can be written. Without the settings folder nothing is kept, by
  // design and silently; any other refusal is reported.
  switch (file.BeginWrite()) {
    case SettingsFile::Ready:
      break;
    case SettingsFile::NoFolder:
      return;
    case SettingsFile::Failed:
      ReportSaveError();
      return;
  }

  QStringList v;
  for (int k = 0; k < SettingsFile::KeyCount; ++k) v.append(QString());
  const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
  v[SettingsFile::VfoStep] = QString::number(vfo_panel->GetStep());
  v[SettingsFile::DeviceAlsa] = options_dialog->default_alsa_dev();
  v[SettingsFile::DeviceAlsaOut] = options_dialog->default_alsa_out_dev();
  v[SettingsFile::SampleRate] = options_dialog->default_sample_rate();
  v[SettingsFile::Volume] = QString::number(volume_slider->LastValue);
  v[SettingsFile::AgcFlag] = flag(agc_panel->agcOn);
  v[SettingsFile::GainDb] = flag(agc_panel->gain10dB);
  v[SettingsFile::AgcParameters] = QString::number(agc_panel->speed);
  v[SettingsFile::CenterFrqs] = band_panel->GetCenterFrqs();
  v[SettingsFile::Band] = QString::number(band_panel->CurrentBand);
  v[SettingsFile::VfoFrqs] = band_panel->GetVfoFrqs(display->TuningOffset);
  v[SettingsFile::Bandwidths] = band_panel->GetBandwidths();
  v[SettingsFile::Mods] = band_panel->GetMods();
  v[SettingsFile::ScaleFlag] = flag(display->ScaleFlag);
  v[SettingsFile::Ypos] = QString::number(display->YOffset + 50);
  v[SettingsFile::ChanConf] = flag(options_dialog->default_chan_conf());
  v[SettingsFile::SwapUsbLsb] = flag(options_dialog->default_swap_usb_lsb());
  v[SettingsFile::FilterSize] = options_dialog->default_filter_size();
  v[SettingsFile::CardLatency] = options_dialog->default_card_latency();
  v[SettingsFile::CardBufferPolls] = options_dialog->default_card_buffer_polls();
  v[SettingsFile::GraphBg] = flag(options_dialog->default_graph_bg());
  // The old file is still whole; the user learns that the new one is not.
  if (!file.Commit(v, settings_as_read)) ReportSaveError();
}

void MainWinSdr::ReadSettings(const QString& path) {
  QList<QByteArray> bytes;
  switch (SettingsFile::Read(path, &bytes)) {
    case SettingsFile::Loaded:
      break;
    case SettingsFile::NoFile:
      return;
    case SettingsFile::NotRegular:
      ReportNotAFile();
      return;
  }
  settings_as_read = bytes;
  QStringList v;
  for (const QByteArray& value : bytes) v.append(SettingsFile::Decode(value));
  const auto present = [&v](SettingsFile::Key k) { return !v.at(k).isEmpty(); };
  const auto number = [&v](SettingsFile::Key k) { return v.at(k).toInt(nullptr, 10); };

  if (present(SettingsFile::Volume)) volume_slider->SetValue(number(SettingsFile::Volume));
  if (present(SettingsFile::VfoStep)) vfo_panel->SelectStep(number(SettingsFile::VfoStep));
  // A speed the panel has no button for would light the AGC without it
  // ever reaching the engine: such a speed counts as missing.
  const int speed = number(SettingsFile::AgcParameters);
  if (present(SettingsFile::AgcFlag) && present(SettingsFile::AgcParameters) && speed >= 0 &&
      speed <= 2 && present(SettingsFile::GainDb)) {
    agc_panel->SetAgcParms(v.at(SettingsFile::AgcFlag), v.at(SettingsFile::AgcParameters),
                           v.at(SettingsFile::GainDb));
  }
  if (present(SettingsFile::CenterFrqs)) band_panel->LoadCenterFrqs(v.at(SettingsFile::CenterFrqs));
  if (present(SettingsFile::Bandwidths)) band_panel->LoadBandwidths(v.at(SettingsFile::Bandwidths));
  if (present(SettingsFile::VfoFrqs)) band_panel->LoadVfoFrqs(v.at(SettingsFile::VfoFrqs));
  if (present(SettingsFile::Mods)) band_panel->LoadMods(v.at(SettingsFile::Mods));
  if (present(SettingsFile::Band)) {
    // Selecting the saved band stores the display's offset into the band
    // being left; give the display that band's loaded offset first, so the
    // store keeps it instead of overwriting it with the start-up offset.
    const int saved_band = number(SettingsFile::Band);
    if (present(SettingsFile::VfoFrqs) && BandMemory::IsValidBand(saved_band)) {
      const QStringList offsets =
          v.at(SettingsFile::VfoFrqs).split(BandListText::Separator, Qt::KeepEmptyParts);
      const int leaving = band_panel->CurrentBand;
      if (BandMemory::IsValidBand(leaving) && leaving < offsets.size())
        display->SetDirectFrq(offsets.at(leaving).toInt(nullptr, 10));
    }
    band_panel->SelectBand(saved_band);
    saved_band_applied = BandMemory::IsValidBand(saved_band);
  }
  // The sound keys apply one by one: a missing or empty key leaves its
  // control as it is, and the dialog sends one whole configuration built
  // from the keys read and the controls' own values for the rest.
  const SettingsFile::Key sound_keys[] = {
      SettingsFile::DeviceAlsa,      SettingsFile::SampleRate, SettingsFile::ChanConf,
      SettingsFile::SwapUsbLsb,      SettingsFile::FilterSize, SettingsFile::CardLatency,
      SettingsFile::CardBufferPolls, SettingsFile::GraphBg,    SettingsFile::DeviceAlsaOut};
  bool any_sound = false;
  for (SettingsFile::Key k : sound_keys) any_sound = any_sound || present(k);
  if (any_sound) {
    const auto flag = [&](SettingsFile::Key k, bool current) {
      return present(k) ? v.at(k) == QLatin1String("1") : current;
    };
    const auto text = [&](SettingsFile::Key k, const QString& current) {
      return present(k) ? v.at(k) : current;
    };
    Options_Main_Sdr* d = options_dialog;
    // An empty device name leaves the device choice alone.
    d->SetDevices_Drv(v.at(SettingsFile::DeviceAlsa), v.at(SettingsFile::DeviceAlsaOut),
                      text(SettingsFile::SampleRate, d->default_sample_rate()),
                      flag(SettingsFile::ChanConf, d->default_chan_conf()),
                      flag(SettingsFile::SwapUsbLsb, d->default_swap_usb_lsb()),
                      text(SettingsFile::FilterSize, d->default_filter_size()),
                      text(SettingsFile::CardLatency, d->default_card_latency()),
                      text(SettingsFile::CardBufferPolls, d->default_card_buffer_polls()),
                      flag(SettingsFile::GraphBg, d->default_graph_bg()));
  }
  if (present(SettingsFile::ScaleFlag)) {
    if (v.at(SettingsFile::ScaleFlag) == QLatin1String("1")) {
      display->SetScale(true);
      pb_scale->Press_Button_tq();
    } else {
      display->SetScale(false);
      pb_scale->Release_Button_tq();
    }
  }
  if (present(SettingsFile::Ypos)) ypos_slider->SetValue(number(SettingsFile::Ypos));
}

// ---------------------------------------------------------------- window

void MainWinSdr::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && title_pix.rect().contains(event->position().toPoint())) {
    dragging = true;
    setCursor(Qt::SizeAllCursor);
    drag_offset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
  }
}

void MainWinSdr::mouseMoveEvent(QMouseEvent* event) {
  if (dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - drag_offset);
    event->accept();
  }
}

void MainWinSdr::mouseReleaseEvent(QMouseEvent* event) {
  dragging = false;
  setCursor(Qt::ArrowCursor);
  if (event->button() == Qt::RightButton) context_menu->exec(QCursor::pos());
}

void MainWinSdr::paintEvent(QPaintEvent* event) {
  // Only the exposed rectangles: a child that repaints often (the load
  // meter's labels) would otherwise copy the whole background each time.
  QPainter painter(this);
  const QRect title = title_pix.rect();
  for (const QRect& r : event->region()) {
    painter.drawPixmap(r, back_pix, r);
    const QRect t = r & title;
    if (!t.isEmpty()) painter.drawPixmap(t, title_pix, t);
  }
}
