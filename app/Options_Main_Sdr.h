#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTabWidget;
class QTimer;
class QWidget;

// The options dialog: sound devices, sample rate, latency, buffer polls,
// channel and sideband swap, filter sizes and the display background.
// There is no OK button: every change of a control sends the whole sound
// configuration at once through DevChanged.
class Options_Main_Sdr : public QDialog {
  Q_OBJECT

 public:
  explicit Options_Main_Sdr(QWidget* parent = nullptr);
  ~Options_Main_Sdr() override;

  // Shows a critical message box. The dialog uses it for a failed device
  // enumeration; tests replace it to keep the box from blocking.
  using MessageFn = void (*)(QWidget* parent, const QString& title, const QString& text);
  static MessageFn criticalBox;
  static void showCriticalBox(QWidget* parent, const QString& title, const QString& text);

 signals:
  void DevChanged(QString dev, QString dev_out, QString rate, bool chan_conf, bool swap_usb_lsb,
                  int* f_sizes, int latency, int card_buffer_polls, bool disp_bg);

 public slots:
  void DialogStart();
  void SetDevices_Drv(QString dev, QString dev_out, QString rate, bool chan_conf, bool swap_usb_lsb,
                      QString filter_size, QString latency, QString card_buffer_polls,
                      bool disp_bg);

  QString default_alsa_dev();
  QString default_alsa_out_dev();
  QString default_sample_rate();
  bool default_chan_conf();
  bool default_swap_usb_lsb();
  QString default_filter_size();
  QString default_card_latency();
  QString default_card_buffer_polls();
  bool default_graph_bg();

 private slots:
  void DeviceChanged(QString);
  void SomChanged(bool);
  void RBChanged_fs(bool);

 private:
  void ApplyChanges();
  void KeepDeviceChoice(QComboBox* combo);
  static bool ShowsChoice(const QComboBox* combo, const QString& chosen);
  void EnumerateDevices();

  QTabWidget* tabWidget;
  QWidget* soundPage;
  QWidget* performancePage;
  QComboBox* captureCombo;
  QComboBox* playbackCombo;
  // The devices last chosen, by the settings file or in the combos (empty:
  // none yet). The settings keep these while they are not listed (no sound
  // server answered, a card unplugged), so that a run without them does not
  // cost the user the choice.
  QString chosenCapture;
  QString chosenPlayback;
  QComboBox* rateCombo;
  QRadioButton* rbIQ;
  QRadioButton* rbQI;
  QRadioButton* rbLsbUsb;
  QRadioButton* rbUsbLsb;
  bool noCapture;
  bool loading;
  QRadioButton* rbBest;
  QRadioButton* rbBetter;
  QRadioButton* rbGood;
  QRadioButton* rbLow;
  QRadioButton* rbLower;
  QRadioButton* rbPoor;
  // The engine keeps this address and reads it at every filter design, so
  // the array is allocated once and neither moved nor freed.
  int* filterSizes;
  QComboBox* latencyCombo;
  QComboBox* pollsCombo;
  QCheckBox* backgroundCheck;
  // Lists the devices again every kRelistMs while a list is empty or the
  // dialog is shown.
  static constexpr int kRelistMs = 2000;
  QTimer* relistTimer = nullptr;
};
