#include "Options_Main_Sdr.h"

#include "SoundBackend.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Names collected during one enumeration; emptied after each.
QStringList deviceNames;

// The filter orders of the six presets {CW, SSB, AM-FM}, in the order of
// the radios; the settings file stores the preset's number, 1 to 6.
const int presetSizes[6][3] = {
    {1000, 640, 340},  // Best
    {1000, 540, 240},  // Better
    {800, 540, 240},   // Good
    {500, 240, 240},   // Low
    {240, 240, 200},   // Lower
    {150, 150, 100},   // Poor
};

void DeviceNameCallback(const SoundDeviceId& device) { deviceNames.append(device.name); }

// A group box at (x, y) on its page with a column of radio buttons, one for
// each text and in that order, above a line of advice.
QList<QRadioButton*> RadioGroup(const QString& title, int x, int y, QWidget* page,
                                const QStringList& texts, const QString& advice) {
  QGroupBox* group = new QGroupBox(title, page);
  group->move(x, y);
  QVBoxLayout* box = new QVBoxLayout(group);
  QList<QRadioButton*> buttons;
  for (const QString& text : texts) {
    buttons.append(new QRadioButton(text, group));
    box->addWidget(buttons.last());
  }
  box->addWidget(new QLabel(advice, group));
  return buttons;
}

}  // namespace

Options_Main_Sdr::MessageFn Options_Main_Sdr::criticalBox = &Options_Main_Sdr::showCriticalBox;

void Options_Main_Sdr::showCriticalBox(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox::critical(parent, title, text, QMessageBox::Close);
}

Options_Main_Sdr::Options_Main_Sdr(QWidget* parent) : QDialog(parent) {
  setFixedSize(370, 430);
  setWindowTitle("Options QM7TQ SDR");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  tabWidget = new QTabWidget(this);
  tabWidget->setFixedSize(370, 430);
  tabWidget->move(0, 0);
  soundPage = new QWidget;
  performancePage = new QWidget;
  tabWidget->addTab(soundPage, "Sound Input Output");
  tabWidget->addTab(performancePage, "Configure Performance");

  filterSizes = new int[3];
  filterSizes[0] = 240;
  filterSizes[1] = 240;
  filterSizes[2] = 200;

  // Sound page: absolute positions, no layout.
  QLabel* label = new QLabel("DorectSound Input Devices: ", soundPage);
  label->move(10, 10);
  captureCombo = new QComboBox(soundPage);
  captureCombo->move(10, 30);

  label = new QLabel("DorectSound Out Devices: ", soundPage);
  label->move(10, 60);
  playbackCombo = new QComboBox(soundPage);
  playbackCombo->move(10, 80);

  label = new QLabel("Sample Rate in Hz: ", soundPage);
  label->setFixedSize(120, 15);
  label->move(10, 110);
  rateCombo = new QComboBox(soundPage);
  rateCombo->move(10, 130);
  rateCombo->addItems(
      {"11025", "22050", "44100", "48000", "64000", "88200", "96000", "176400", "192000"});
  rateCombo->setCurrentIndex(2);

  label = new QLabel("Latency in ms: ", soundPage);
  label->move(140, 110);
  latencyCombo = new QComboBox(soundPage);
  latencyCombo->setFixedWidth(60);
  latencyCombo->move(140, 130);
  latencyCombo->addItems({"25", "30", "40", "50", "100", "150", "200", "250", "300", "400"});
  latencyCombo->setCurrentIndex(3);

  label = new QLabel("Buffer Polls in ms: ", soundPage);
  label->setFixedSize(130, 15);
  label->move(240, 110);
  pollsCombo = new QComboBox(soundPage);
  pollsCombo->move(240, 130);
  pollsCombo->addItems({"2000", "3000", "4000", "5000", "6000"});
  pollsCombo->setCurrentIndex(3);

  QList<QRadioButton*> radios = RadioGroup("Channels Settings:", 10, 165, soundPage,
                                           {"Left/Right = I/Q default", "Left/Right = Q/I"},
                                           "Set up group box to correspond to graphic of display.");
  rbIQ = radios[0];
  rbQI = radios[1];
  rbIQ->setChecked(true);
  // Only one radio of each pair reports: changing its partner toggles it.
  connect(rbIQ, &QRadioButton::toggled, this, &Options_Main_Sdr::SomChanged);

  radios = RadioGroup("Swap USB LSB :", 10, 283, soundPage, {"LSB/USB default", "USB/LSB"},
                      "Swap USB LSB if not corresponding.");
  rbLsbUsb = radios[0];
  rbUsbLsb = radios[1];
  rbLsbUsb->setChecked(true);
  connect(rbLsbUsb, &QRadioButton::toggled, this, &Options_Main_Sdr::SomChanged);

  // Performance page.
  radios = RadioGroup(
      "Filter Sizes :", 10, 5, performancePage,
      {"Best filter size CW=1000, SSB=640, AM-FM=340",
       "Better filter size CW=1000, SSB=540, AM-FM=240",
       "Good filter size CW=800, SSB=540, AM-FM=240", "Low filter size CW=500, SSB=240, AM-FM=240",
       "Lower filter size CW=240, SSB=240, AM-FM=200",
       "Poor filter size CW=150, SSB=150, AM-FM=100"},
      "Choose filter size for best CPU performance.");
  rbBest = radios[0];
  rbBetter = radios[1];
  rbGood = radios[2];
  rbLow = radios[3];
  rbLower = radios[4];
  rbPoor = radios[5];
  QRadioButton* presets[6] = {rbBest, rbBetter, rbGood, rbLow, rbLower, rbPoor};
  rbLower->setChecked(true);

  QGroupBox* group = new QGroupBox("Graphic Display Options :", performancePage);
  group->move(10, 230);
  QVBoxLayout* box = new QVBoxLayout(group);
  backgroundCheck = new QCheckBox("Graphic Background", group);
  box->addWidget(backgroundCheck);
  box->addWidget(new QLabel("Choose for best CPU performance.", group));
  backgroundCheck->setChecked(true);
  connect(backgroundCheck, &QCheckBox::toggled, this, &Options_Main_Sdr::SomChanged);

  for (QRadioButton* rb : presets)
    connect(rb, &QRadioButton::toggled, this, &Options_Main_Sdr::RBChanged_fs);

  noCapture = false;
  captureCombo->setEnabled(false);
  // The index decides (two devices may carry the same name), the text is
  // handed on as the slot's argument.
  for (QComboBox* combo : {rateCombo, captureCombo, playbackCombo, latencyCombo, pollsCombo}) {
    connect(combo, &QComboBox::currentIndexChanged, this, [this, combo](int) {
      if (!loading) KeepDeviceChoice(combo);
      DeviceChanged(combo->currentText());
    });
  }
  // Picking the device already shown is a choice too: the one shown may
  // stand in for a chosen device that is missing.
  for (QComboBox* combo : {captureCombo, playbackCombo})
    connect(combo, &QComboBox::activated, this, [this, combo](int) { KeepDeviceChoice(combo); });

  loading = true;
  EnumerateDevices();
}

Options_Main_Sdr::~Options_Main_Sdr() {
  // The engine may still point to filterSizes, but only the main window
  // drives it, and the window has stopped its sound before its children
  // (this dialog among them) go: nothing reads the sizes after this.
  delete[] filterSizes;
}

void Options_Main_Sdr::EnumerateDevices() {
  const QString title = tr("Velmora TQ");
  const QString text =
      tr("No DirectSoundCaptureEnumerate device detected\n"
         "Close application and install\n"
         "soundcard driver please.");
  SoundBackend* backend = SoundBackend::current();
  std::vector<SoundDeviceId> found;
  // The first listing, while the dialog is built, reports a failure; the
  // later ones look for devices that came or went, and stay quiet.
  const bool first = relistTimer == nullptr;

  // One direction's device names; false when the enumeration failed.
  auto names = [&](SoundResult (SoundBackend::*enumerate)(std::vector<SoundDeviceId>*),
                   QStringList* out) {
    found.clear();
    const bool ok = (backend->*enumerate)(&found) == SOUND_OK;
    if (!ok && first) criticalBox(this, title, text);
    for (const SoundDeviceId& device : found) DeviceNameCallback(device);
    *out = deviceNames;
    deviceNames.clear();
    return ok;
  };
  QStringList playback, capture;
  const bool playbackOk = names(&SoundBackend::EnumeratePlayback, &playback);
  const bool captureOk = names(&SoundBackend::EnumerateCapture, &capture);

  if (first) {
    // Whatever was listed before a failure is still used; a combo is
    // enabled when it has any device.
    for (const auto& [combo, list] :
         {std::pair{playbackCombo, &playback}, std::pair{captureCombo, &capture}}) {
      if (!list->isEmpty()) {
        combo->addItems(*list);
        combo->setEnabled(true);
      }
    }
    noCapture = capture.isEmpty();
    loading = false;

    // Devices that appear later (a sound server started after the
    // receiver, a card plugged in) are listed again while a list is
    // empty or the dialog is open; unchanged lists cost nothing more.
    // So are they while a chosen device is missing, to take it up again
    // when it comes back.
    relistTimer = new QTimer(this);
    relistTimer->setInterval(kRelistMs);
    connect(relistTimer, &QTimer::timeout, this, [this] {
      if (isVisible() || captureCombo->count() == 0 || playbackCombo->count() == 0 ||
          !ShowsChoice(captureCombo, chosenCapture) || !ShowsChoice(playbackCombo, chosenPlayback))
        EnumerateDevices();
    });
    relistTimer->start();
    return;
  }

  // A list that changed is filled anew, keeping the device chosen in it
  // (or the one wanted while it was missing) by its name. The engine hears
  // of it only when that changes what it is to open. A chosen device back
  // in a list that stood in for it with another is said as the engine says
  // its own devices regained; with the list empty meanwhile the engine was
  // without sound and says it itself.
  bool changed = false;
  bool regained = false;
  auto refill = [&](QComboBox* combo, const QStringList& list, const QString& wanted) {
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
    // Devices that went away stay listed, and chosen, until others come.
    if (shown == list || list.isEmpty()) return;
    const int before = combo->currentIndex();
    const QString beforeText = combo->currentText();
    int index = list.indexOf(wanted);
    if (before >= 0 && before < list.size() && list.at(before) == wanted) index = before;
    if (index < 0 && !list.isEmpty()) index = 0;
    combo->clear();
    combo->addItems(list);
    combo->setCurrentIndex(index);
    combo->setEnabled(true);
    if (combo->currentIndex() != before || combo->currentText() != beforeText) changed = true;
    if (before >= 0 && beforeText != wanted && combo->currentText() == wanted) regained = true;
  };
  loading = true;
  if (captureOk) refill(captureCombo, capture, default_alsa_dev());
  if (playbackOk) refill(playbackCombo, playback, default_alsa_out_dev());
  noCapture = captureCombo->count() == 0;
  loading = false;
  if (changed) ApplyChanges();
  if (regained && !noCapture) {
    std::fputs("Sound devices regained\n", stdout);
    std::fflush(stdout);
  }
}

void Options_Main_Sdr::ApplyChanges() {
  if (loading || noCapture) return;
  emit DevChanged(QString("%1").arg(captureCombo->currentIndex()),
                  QString("%1").arg(playbackCombo->currentIndex()), rateCombo->currentText(),
                  rbQI->isChecked(), rbUsbLsb->isChecked(), filterSizes,
                  latencyCombo->currentText().toInt(nullptr, 10),
                  pollsCombo->currentText().toInt(nullptr, 10), backgroundCheck->isChecked());
}

void Options_Main_Sdr::DeviceChanged(QString) { ApplyChanges(); }

void Options_Main_Sdr::KeepDeviceChoice(QComboBox* combo) {
  if (combo->currentIndex() < 0) return;
  if (combo == captureCombo)
    chosenCapture = combo->currentText();
  else if (combo == playbackCombo)
    chosenPlayback = combo->currentText();
}

bool Options_Main_Sdr::ShowsChoice(const QComboBox* combo, const QString& chosen) {
  return chosen.isEmpty() || combo->currentText() == chosen;
}

void Options_Main_Sdr::SomChanged(bool) { ApplyChanges(); }

void Options_Main_Sdr::RBChanged_fs(bool) {
  const int before[3] = {filterSizes[0], filterSizes[1], filterSizes[2]};
  const QRadioButton* presets[6] = {rbBest, rbBetter, rbGood, rbLow, rbLower, rbPoor};
  for (int i = 0; i < 6; ++i) {
    if (presets[i]->isChecked()) {
      for (int k = 0; k < 3; ++k) filterSizes[k] = presetSizes[i][k];
    }
  }
  if (filterSizes[0] != before[0] || filterSizes[1] != before[1] || filterSizes[2] != before[2])
    ApplyChanges();
}

void Options_Main_Sdr::DialogStart() {
  setWindowModality(Qt::ApplicationModal);
  exec();
}

void Options_Main_Sdr::SetDevices_Drv(QString dev, QString dev_out, QString rate, bool chan_conf,
                                      bool swap_usb_lsb, QString filter_size, QString latency,
                                      QString card_buffer_polls, bool disp_bg) {
  loading = true;
  // A device given by name is the one wanted from now on, listed or not;
  // no name leaves the choice as it is.
  if (!dev.isEmpty()) chosenCapture = dev;
  if (!dev_out.isEmpty()) chosenPlayback = dev_out;

  const struct {
    QComboBox* combo;
    const QString& text;
  } wanted[] = {
      {captureCombo, dev},     {playbackCombo, dev_out},        {rateCombo, rate},
      {latencyCombo, latency}, {pollsCombo, card_buffer_polls},
  };
  for (const auto& w : wanted) {
    const int index = w.combo->findText(w.text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) w.combo->setCurrentIndex(index);
  }

  if (chan_conf)
    rbQI->setChecked(true);
  else
    rbIQ->setChecked(true);
  if (swap_usb_lsb)
    rbUsbLsb->setChecked(true);
  else
    rbLsbUsb->setChecked(true);

  switch (filter_size.toInt(nullptr, 10)) {
    case 1:
      rbBest->setChecked(true);
      RBChanged_fs(true);
      break;
    case 2:
      rbBetter->setChecked(true);
      break;
    case 3:
      rbGood->setChecked(true);
      break;
    case 4:
      rbLow->setChecked(true);
      break;
    case 6:
      rbPoor->setChecked(true);
      break;
    default:
      rbLower->setChecked(true);
      break;
  }

  backgroundCheck->setChecked(disp_bg);

  loading = false;
  ApplyChanges();
}

// The device last chosen, by the settings file or in the combo, even while
// it is missing and another stands in for it: the settings written from it
// then name the device the user wants back once it is there again. Without
// a choice, the device shown.
QString Options_Main_Sdr::default_alsa_dev() {
  return !chosenCapture.isEmpty() ? chosenCapture : captureCombo->currentText();
}

QString Options_Main_Sdr::default_alsa_out_dev() {
  return !chosenPlayback.isEmpty() ? chosenPlayback : playbackCombo->currentText();
}

QString Options_Main_Sdr::default_sample_rate() { return rateCombo->currentText(); }

bool Options_Main_Sdr::default_chan_conf() { return !rbIQ->isChecked(); }

bool Options_Main_Sdr::default_swap_usb_lsb() { return !rbLsbUsb->isChecked(); }

QString Options_Main_Sdr::default_filter_size() {
  const QRadioButton* presets[6] = {rbBest, rbBetter, rbGood, rbLow, rbLower, rbPoor};
  for (int i = 0; i < 6; ++i) {
    if (presets[i]->isChecked()) return QString::number(i + 1);
  }
  return "0";
}

QString Options_Main_Sdr::default_card_latency() { return latencyCombo->currentText(); }

QString Options_Main_Sdr::default_card_buffer_polls() { return pollsCombo->currentText(); }

bool Options_Main_Sdr::default_graph_bg() { return backgroundCheck->isChecked(); }
