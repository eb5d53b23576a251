#pragma once
// The receiver's one frameless main window: builds every control, display and
// panel, the engine and the dialogs, wires them together, replays the
// settings file at start-up and writes it on request and at exit.

#include <QByteArray>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class CpuWudget;
class Options_Main_Sdr;
class QLabel;
class QLineEdit;
class QMenu;
class SoundSetupCoalescer;
class Tq9DigitsB01;
class TqAgcW;
class TqBandW;
class TqBandwidthW;
class TqButtonAbout;
class TqButton_Left2;
class TqButton_Left4;
class TqGraphDisplay;
class TqHelpSdr;
class TqMixerLauncher;
class TqModeW;
class TqSMeter_H;
class TqSdrCore;
class TqSlider_V;
class TqVfo_W;

class MainWinSdr : public QWidget {
  Q_OBJECT

 public:
  // `appFolder` is the folder that holds "settings/"; empty means the
  // executable's folder (tests give a folder of their own).
  explicit MainWinSdr(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags(),
                      const QString& appFolder = QString());
  ~MainWinSdr() override;

  // Where a window of `window` size opens on a desktop of `desktop` size:
  // centred, 50 pixels above the centre, never clamped to the desktop.
  static QPoint StartPosition(const QRect& desktop, const QSize& window);

  void WriteSettings(const QString& path);
  void ReadSettings(const QString& path);
  QString SettingsPath() const;
  QString GetWinVersion();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void pb_Close();
  void pb_Min();
  void tune_vfo(int hz);
  void tune_banwidth(int bandwidth, int centre, QString presetIndex, bool store);
  void SoundSetup_m(QString dev, QString dev_out, QString rate, bool chan_conf, bool swap_usb_lsb,
                    int* f_sizes, int latency, int card_buffer_polls, bool disp_bg);
  void SaveSettings();
  void SetNewCenterOffset(QString centre);
  void SetBandFrq(QString centre, QString offset, int previousBand, int presetIndex, int modeId);
  void SetMode(int demodMode, int modeId);
  void set_scale();
  void End_Cmd(int exitCode);
  void WMixRec();
  void WMixPlay();

 private:
  friend class MainWinSdrProbe;  // test access to the children

  CpuWudget* cpu_meter = nullptr;
  TqMixerLauncher* mixer = nullptr;
  TqButtonAbout* about_widget = nullptr;
  TqButton_Left2* pb_min = nullptr;
  TqButton_Left2* pb_close = nullptr;
  TqButton_Left2* pb_options = nullptr;
  TqButton_Left2* pb_save = nullptr;
  TqButton_Left2* pb_about = nullptr;
  TqButton_Left2* pb_help = nullptr;
  TqHelpSdr* help_window = nullptr;
  TqSdrCore* engine = nullptr;
  TqAgcW* agc_panel = nullptr;
  TqButton_Left4* pb_scale = nullptr;
  TqSMeter_H* smeter = nullptr;
  TqBandW* band_panel = nullptr;
  TqModeW* mode_panel = nullptr;
  TqVfo_W* vfo_panel = nullptr;
  TqBandwidthW* bandwidth_panel = nullptr;
  TqSlider_V* volume_slider = nullptr;
  TqGraphDisplay* display = nullptr;
  TqSlider_V* ypos_slider = nullptr;
  Tq9DigitsB01* digits = nullptr;
  QLabel* khz_label = nullptr;
  QLabel* band_bw_label = nullptr;
  QLabel* rate_label = nullptr;
  QLineEdit* centre_edit = nullptr;
  // The mode SetMode brings, until the bandwidth panel's report for it
  // hands both to the engine together.
  std::optional<int> mode_change;
  bool dragging = false;
  QPoint drag_offset;
  QMenu* context_menu = nullptr;
  Options_Main_Sdr* options_dialog = nullptr;
  // Lets SoundSetup_m apply a configuration at once, unless it comes while
  // an earlier one holds the GUI thread or right after: then only the
  // newest of those is applied, once.
  SoundSetupCoalescer* sound_setup = nullptr;
  QString app_folder;
  bool saved_band_applied = false;  // ReadSettings selected the file's band
  // The values as the settings file held them, byte for byte: a value the
  // receiver did not change is written back as it was read.
  QList<QByteArray> settings_as_read;
  TqButton_Left2* pb_mix_play = nullptr;
  TqButton_Left2* pb_mix_rec = nullptr;
  QPixmap back_pix;
  QPixmap title_pix;
};
