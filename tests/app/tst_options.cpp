// The options dialog: device lists from the sound layer, exactly one sound
// configuration per user change and none while loading, the filter-size
// presets and the saved-values path of the settings file.

#include "MemorySoundBackend.h"
#include "Options_Main_Sdr.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include "MessageBoxRecorder.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <memory>

namespace {

// The whole text is compared, line breaks included, for a failed playback listing as well as a
// failed capture listing.
const char* const noDeviceText =
    "No DirectSoundCaptureEnumerate device detected\n"
    "Close application and install\n"
    "soundcard driver please.";

// Matches only the start of the label, so a caller need not repeat the rest of it. The first match
// in child order wins, and nullptr means that no label fits.
QRadioButton* radio(Options_Main_Sdr* dlg, const QString& startsWith) {
  for (QRadioButton* rb : dlg->findChildren<QRadioButton*>()) {
    if (rb->text().startsWith(startsWith)) return rb;
  }
  return nullptr;
}

// Finds a combo by its content, since the tests have no names for the combos. findText matches the
// whole text and its case, and the first combo holding it wins, so pass an item that no other
// combo lists. An empty combo cannot be found this way.
QComboBox* comboHolding(Options_Main_Sdr* dlg, const QString& item) {
  for (QComboBox* c : dlg->findChildren<QComboBox*>()) {
    if (c->findText(item) >= 0) return c;
  }
  return nullptr;
}

// Connects to the dialog under construction when it asks for the devices.
class WatchingBackend : public MemorySoundBackend {
 public:
  // Tells whether the dialog was found during the listing; without it, a sent count of 0 could
  // just mean that nobody was listening.
  bool connected = false;
  // Number of DevChanged signals seen since the connection was made.
  int sent = 0;

  // A dialog without a parent is among the top-level widgets even while its constructor runs, and
  // the cast already works in the constructor's own body. Each call adds one more connection, so
  // after two listings a single signal would count twice.
  SoundResult EnumeratePlayback(std::vector<SoundDeviceId>* out) override {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<Options_Main_Sdr*>(w)) {
        // The lambda holds this backend's address and has no context object to end the connection,
        // so the connection must be cut before the backend goes away.
        QObject::connect(d, &Options_Main_Sdr::DevChanged, [this] { ++sent; });
        connected = true;
      }
    }
    return MemorySoundBackend::EnumeratePlayback(out);
  }
};

// Copies the three values out, because the array behind the pointer is overwritten by the next
// preset.
QVector<int> sizes(const int* p) { return {p[0], p[1], p[2]}; }

}  // namespace

// Most tests build a dialog on a fake sound backend, attach a spy to DevChanged afterwards and
// change controls or call SetDevices_Drv. The signal's arguments are, in order: capture index,
// playback index, rate, channel swap, sideband swap, pointer to three filter sizes, latency, polls
// and graph background. Devices travel as list positions in text form, while the default_ getters
// return their names.
class TestOptions : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void constructionListsDevicesAndSendsNothing();
  void defaultsOfTheGetters();
  void everyControlChangeSendsOneConfiguration_data();
  void everyControlChangeSendsOneConfiguration();
  void filterPresetChoice();
  void setDevicesSendsOnceEvenWhenUnchanged();
  void setDevicesAppliesSavedValues();
  void setDevicesFilterSizeValue_data();
  void setDevicesFilterSizeValue();
  void noCaptureDeviceNeverSends();
  void noPlaybackDeviceSendsMinusOne();
  void failedEnumerationShowsTheBox_data();
  void failedEnumerationShowsTheBox();
  void devicesAppearingLaterAreListed();
  void relistingKeepsTheChoice();
  void dialogLooksAsBuilt();

 private:
  // Owned here; SoundBackend is only handed the raw pointer. It is declared before the dialog and
  // so is destroyed after it.
  std::unique_ptr<MemorySoundBackend> snd;
  // The dialog under test, kept until cleanup(), which is after the test's local objects are gone.
  std::unique_ptr<Options_Main_Sdr> dlg;

  // The constructor lists the devices, so device lists and failures have to be set up on the
  // backend before this call. The returned pointer stays owned by the fixture and is valid until
  // the next makeDialog() or cleanup().
  Options_Main_Sdr* makeDialog() {
    dlg.reset(new Options_Main_Sdr(nullptr));
    return dlg.get();
  }
};

// Gives every test and data row a fresh backend with three capture and two playback devices. The
// hook is replaced before any dialog exists because the constructor can already show a box.
void TestOptions::init() {
  boxCalls.clear();
  Options_Main_Sdr::criticalBox = &recordBox;
  snd.reset(new MemorySoundBackend);
  // "Line In" is there twice on purpose of the checks: positions 0 and 2 share a name, so only the
  // index tells them apart.
  snd->setCaptureDevices({"Line In", "USB Codec", "Line In"});
  snd->setPlaybackDevices({"Speakers", "Headphones"});
  SoundBackend::setCurrent(snd.get());
}

// The order matters: the dialog can list devices by itself at any time, so it goes first, then the
// backend is unregistered, and only then deleted.
void TestOptions::cleanup() {
  dlg.reset();
  SoundBackend::setCurrent(nullptr);
  snd.reset();
  Options_Main_Sdr::criticalBox = &Options_Main_Sdr::showCriticalBox;
}

void TestOptions::constructionListsDevicesAndSendsNothing() {
  // The listing runs inside the constructor, while the device combos get
  // their first items: a backend that connects to the dialog at that moment
  // sees anything the rest of the construction would send.
  WatchingBackend watcher;
  watcher.setCaptureDevices({"Line In", "USB Codec", "Line In"});
  watcher.setPlaybackDevices({"Speakers", "Headphones"});
  SoundBackend::setCurrent(&watcher);
  Options_Main_Sdr* d = makeDialog();
  // Put back before the first check, since a failing check returns at once and would leave the
  // current backend pointing at a destroyed local object.
  SoundBackend::setCurrent(snd.get());

  QVERIFY(watcher.connected);
  QCOMPARE(watcher.sent, 0);
  QComboBox* capture = comboHolding(d, "USB Codec");
  QComboBox* playback = comboHolding(d, "Headphones");
  QVERIFY(capture && playback);
  QCOMPARE(capture->count(), 3);
  QCOMPARE(capture->itemText(0), QString("Line In"));
  QCOMPARE(capture->currentIndex(), 0);
  QVERIFY(capture->isEnabled());
  QCOMPARE(playback->count(), 2);
  QCOMPARE(playback->currentIndex(), 0);
  QVERIFY(boxCalls.isEmpty());

  // The first user change is then the first configuration sent.
  playback->setCurrentIndex(1);
  // Exactly 1 also shows that playback was listed once during construction, as a second listing
  // would have connected twice and counted 2.
  QCOMPARE(watcher.sent, 1);
  // The watcher is a local and dies at the end of this function, while the dialog lives on until
  // cleanup().
  d->disconnect();
}

// These are the values of an untouched dialog: filter preset "5", which is the one labelled Lower,
// and the first device of each list.
void TestOptions::defaultsOfTheGetters() {
  Options_Main_Sdr* d = makeDialog();
  QCOMPARE(d->default_filter_size(), QString("5"));
  QCOMPARE(d->default_chan_conf(), false);
  QCOMPARE(d->default_swap_usb_lsb(), false);
  QCOMPARE(d->default_graph_bg(), true);
  QCOMPARE(d->default_sample_rate(), QString("44100"));
  QCOMPARE(d->default_card_latency(), QString("50"));
  QCOMPARE(d->default_card_buffer_polls(), QString("5000"));
  QCOMPARE(d->default_alsa_dev(), QString("Line In"));
  QCOMPARE(d->default_alsa_out_dev(), QString("Speakers"));
}

// Each change is applied to a fresh dialog; the columns give the expected
// nine values of the one configuration it sends.
void TestOptions::everyControlChangeSendsOneConfiguration_data() {
  // The control column is only a key that the test maps to a widget. Against the defaults 0, 0,
  // 44100, false, false, 50, 5000, true, each row differs in exactly one value, so a change that
  // leaks into another setting fails its row. The filter sizes have no column because no row
  // touches them.
  QTest::addColumn<QString>("control");
  QTest::addColumn<QString>("dev");
  QTest::addColumn<QString>("devOut");
  QTest::addColumn<QString>("rate");
  QTest::addColumn<bool>("chanConf");
  QTest::addColumn<bool>("swap");
  QTest::addColumn<int>("latency");
  QTest::addColumn<int>("polls");
  QTest::addColumn<bool>("bg");

  QTest::newRow("capture") << "capture"
                           << "2"
                           << "0"
                           << "44100" << false << false << 50 << 5000 << true;
  QTest::newRow("playback") << "playback"
                            << "0"
                            << "1"
                            << "44100" << false << false << 50 << 5000 << true;
  QTest::newRow("rate") << "rate"
                        << "0"
                        << "0"
                        << "96000" << false << false << 50 << 5000 << true;
  QTest::newRow("latency") << "latency"
                           << "0"
                           << "0"
                           << "44100" << false << false << 100 << 5000 << true;
  QTest::newRow("polls") << "polls"
                         << "0"
                         << "0"
                         << "44100" << false << false << 50 << 2000 << true;
  QTest::newRow("Q/I radio") << "qi"
                             << "0"
                             << "0"
                             << "44100" << true << false << 50 << 5000 << true;
  QTest::newRow("USB/LSB radio") << "usblsb"
                                 << "0"
                                 << "0"
                                 << "44100" << false << true << 50 << 5000 << true;
  QTest::newRow("background") << "bg"
                              << "0"
                              << "0"
                              << "44100" << false << false << 50 << 5000 << false;
}

void TestOptions::everyControlChangeSendsOneConfiguration() {
  QFETCH(QString, control);
  Options_Main_Sdr* d = makeDialog();
  // Attached after construction, so it counts only what the change below sends.
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);

  // Combos are looked up by an item in their list, which need not be the one chosen: "400" finds
  // the latency combo, in which "100" is then selected. The new value must differ from the
  // default, or nothing would be sent.
  if (control == "capture")
    comboHolding(d, "USB Codec")->setCurrentIndex(2);  // same name as item 0
  else if (control == "playback")
    comboHolding(d, "Headphones")->setCurrentIndex(1);
  else if (control == "rate")
    comboHolding(d, "96000")->setCurrentText("96000");
  else if (control == "latency")
    comboHolding(d, "400")->setCurrentText("100");
  else if (control == "polls")
    comboHolding(d, "6000")->setCurrentText("2000");
  else if (control == "qi")
    QTest::mouseClick(radio(d, "Left/Right = Q/I"), Qt::LeftButton);
  else if (control == "usblsb")
    QTest::mouseClick(radio(d, "USB/LSB"), Qt::LeftButton);
  else if (control == "bg")
    d->findChild<QCheckBox*>()->setChecked(false);

  // Checked first because at(0) needs an entry. A radio click unchecks one button and checks
  // another, yet it must still give one configuration and not two.
  QCOMPARE(spy.count(), 1);
  const QList<QVariant> a = spy.at(0);
  QTEST(a.at(0).toString(), "dev");
  QTEST(a.at(1).toString(), "devOut");
  QTEST(a.at(2).toString(), "rate");
  QTEST(a.at(3).toBool(), "chanConf");
  QTEST(a.at(4).toBool(), "swap");
  // The sizes of the default preset, the same in every row.
  QCOMPARE(sizes(a.at(5).value<int*>()), QVector<int>({240, 240, 200}));
  QTEST(a.at(6).toInt(), "latency");
  QTEST(a.at(7).toInt(), "polls");
  QTEST(a.at(8).toBool(), "bg");
}

void TestOptions::filterPresetChoice() {
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);

  // The checked preset again: nothing changes, nothing is sent.
  QTest::mouseClick(radio(d, "Lower"), Qt::LeftButton);
  // A click on a button that is already checked is no change, unlike SetDevices_Drv, which sends
  // even when all values stay the same.
  QCOMPARE(spy.count(), 0);

  QTest::mouseClick(radio(d, "Good"), Qt::LeftButton);
  QCOMPARE(spy.count(), 1);
  // Kept as an address to compare with the later signals, so the array has to stay where it is for
  // the dialog's life.
  int* first = spy.at(0).at(5).value<int*>();
  // Read now, before the next click overwrites the same three numbers: 800, 540, 240 here become
  // 150, 150, 100 after the click on Poor.
  QCOMPARE(sizes(first), QVector<int>({800, 540, 240}));
  QCOMPARE(d->default_filter_size(), QString("3"));

  QTest::mouseClick(radio(d, "Poor"), Qt::LeftButton);
  QCOMPARE(spy.count(), 2);
  // The engine keeps the first address it gets: it must see every change.
  QCOMPARE(spy.at(1).at(5).value<int*>(), first);
  QCOMPARE(sizes(first), QVector<int>({150, 150, 100}));

  d->SetDevices_Drv("Line In", "Speakers", "44100", false, false, "1", "50", "5000", true);
  QCOMPARE(spy.count(), 3);
  QCOMPARE(spy.at(2).at(5).value<int*>(), first);
  // Preset "1" arrives through the same array, so loading saved values obeys the same address rule
  // as a click.
  QCOMPARE(sizes(first), QVector<int>({1000, 640, 340}));
}

// Feeds the dialog its own current values. No control changes, so the one signal has to come from
// SetDevices_Drv itself and not from the controls' change handlers.
void TestOptions::setDevicesSendsOnceEvenWhenUnchanged() {
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);
  d->SetDevices_Drv(d->default_alsa_dev(), d->default_alsa_out_dev(), d->default_sample_rate(),
                    d->default_chan_conf(), d->default_swap_usb_lsb(), d->default_filter_size(),
                    d->default_card_latency(), d->default_card_buffer_polls(),
                    d->default_graph_bg());
  QCOMPARE(spy.count(), 1);
}

void TestOptions::setDevicesAppliesSavedValues() {
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);

  // Every value changes, yet the dialog sends one configuration at the end.
  d->SetDevices_Drv("USB Codec", "Headphones", "192000", true, true, "4", "25", "6000", false);
  QCOMPARE(spy.count(), 1);
  // Takes the entry out of the spy, so that the count after the second call starts from zero
  // again.
  QList<QVariant> a = spy.takeFirst();
  // "USB Codec" and "Headphones" are both second in their lists, hence "1" twice.
  QCOMPARE(a.at(0).toString(), QString("1"));
  QCOMPARE(a.at(1).toString(), QString("1"));
  QCOMPARE(a.at(2).toString(), QString("192000"));
  QCOMPARE(a.at(3).toBool(), true);
  QCOMPARE(a.at(4).toBool(), true);
  // The sizes of preset "4".
  QCOMPARE(sizes(a.at(5).value<int*>()), QVector<int>({500, 240, 240}));
  QCOMPARE(a.at(6).toInt(), 25);
  QCOMPARE(a.at(7).toInt(), 6000);
  QCOMPARE(a.at(8).toBool(), false);
  QCOMPARE(d->default_alsa_dev(), QString("USB Codec"));
  QCOMPARE(d->default_filter_size(), QString("4"));

  // Texts the lists do not hold (case counts) leave those combos as they
  // are; the rest still applies.
  d->SetDevices_Drv("usb codec", "Gone", "12345", false, true, "4", "999", "", false);
  // Unknown texts still lead to one configuration. Of the values passed, only the channel setting
  // is both accepted and different, going from true to false; 192000, 25 and 6000 are left from
  // the first call.
  QCOMPARE(spy.count(), 1);
  a = spy.takeFirst();
  QCOMPARE(a.at(0).toString(), QString("1"));
  QCOMPARE(a.at(1).toString(), QString("1"));
  QCOMPARE(a.at(2).toString(), QString("192000"));
  QCOMPARE(a.at(3).toBool(), false);
  QCOMPARE(a.at(6).toInt(), 25);
  QCOMPARE(a.at(7).toInt(), 6000);
}

// Values outside 1 to 6, an empty text and a text that is no number all select preset "5"; 1, 2
// and 6 select their own. Presets 3 and 4 are covered by other tests.
void TestOptions::setDevicesFilterSizeValue_data() {
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("checked");
  QTest::addColumn<QVector<int>>("expected");
  // Shared by the fallback rows and the row "5", which must be indistinguishable in their result.
  const QVector<int> lower{240, 240, 200};
  QTest::newRow("0") << "0"
                     << "5" << lower;
  QTest::newRow("5") << "5"
                     << "5" << lower;
  QTest::newRow("7") << "7"
                     << "5" << lower;
  QTest::newRow("empty") << ""
                         << "5" << lower;
  QTest::newRow("not a number") << "x"
                                << "5" << lower;
  QTest::newRow("1") << "1"
                     << "1" << QVector<int>{1000, 640, 340};
  QTest::newRow("2") << "2"
                     << "2" << QVector<int>{1000, 540, 240};
  QTest::newRow("6") << "6"
                     << "6" << QVector<int>{150, 150, 100};
}

void TestOptions::setDevicesFilterSizeValue() {
  QFETCH(QString, value);
  Options_Main_Sdr* d = makeDialog();
  // Start from another preset so that falling back to Lower is visible.
  QTest::mouseClick(radio(d, "Best"), Qt::LeftButton);
  // Created after the click on Best, so the configuration sent by that click is not counted.
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);

  d->SetDevices_Drv("Line In", "Speakers", "44100", false, false, value, "50", "5000", true);
  QCOMPARE(spy.count(), 1);
  QTEST(d->default_filter_size(), "checked");
  QTEST(sizes(spy.at(0).at(5).value<int*>()), "expected");
}

// Without a capture device the dialog holds back every configuration but otherwise goes on
// working.
void TestOptions::noCaptureDeviceNeverSends() {
  snd->setCaptureDevices({});
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);
  // An empty combo holds no item to search for, so the capture combo is taken as the first in
  // child order.
  QComboBox* capture = d->findChildren<QComboBox*>().value(0);
  QVERIFY(capture && capture->count() == 0);
  QVERIFY(!capture->isEnabled());
  // An empty list is not an error: the box belongs to a listing that fails, not to one that finds
  // nothing.
  QVERIFY(boxCalls.isEmpty());

  comboHolding(d, "Headphones")->setCurrentIndex(1);
  comboHolding(d, "96000")->setCurrentText("96000");
  QTest::mouseClick(radio(d, "Left/Right = Q/I"), Qt::LeftButton);
  QTest::mouseClick(radio(d, "Good"), Qt::LeftButton);
  d->SetDevices_Drv("Line In", "Speakers", "48000", false, true, "1", "50", "5000", false);

  // Four changes by hand and one SetDevices_Drv call, which sends even unchanged values when a
  // capture device exists, and still nothing.
  QCOMPARE(spy.count(), 0);
  // The controls and the filter sizes still follow.
  QCOMPARE(d->default_sample_rate(), QString("48000"));
  // These are the values from SetDevices_Drv, which replaced the earlier clicks: preset "1"
  // instead of Good, and the sideband swap on.
  QCOMPARE(d->default_swap_usb_lsb(), true);
  QCOMPARE(d->default_filter_size(), QString("1"));
  // The empty list cannot show the device asked for; the dialog still
  // keeps it, for the settings file.
  QCOMPARE(d->default_alsa_dev(), QString("Line In"));
}

// Unlike a missing capture device, a missing playback device does not hold the configuration back.
void TestOptions::noPlaybackDeviceSendsMinusOne() {
  snd->setPlaybackDevices({});
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);
  comboHolding(d, "96000")->setCurrentText("96000");
  QCOMPARE(spy.count(), 1);
  // An empty combo has the current index -1, which goes out as text like any other index.
  QCOMPARE(spy.at(0).at(1).toString(), QString("-1"));
  // No device was listed or asked for, so the name is empty and not "-1".
  QCOMPARE(d->default_alsa_out_dev(), QString());
}

void TestOptions::failedEnumerationShowsTheBox_data() {
  QTest::addColumn<bool>("failPlayback");
  QTest::addColumn<bool>("failCapture");
  QTest::newRow("playback") << true << false;
  QTest::newRow("capture") << false << true;
  QTest::newRow("both") << true << true;
}

void TestOptions::failedEnumerationShowsTheBox() {
  QFETCH(bool, failPlayback);
  QFETCH(bool, failCapture);
  // Set before makeDialog(), because the constructor does the listing that has to fail.
  if (failPlayback) snd->failOnce(MemorySoundBackend::Op::EnumeratePlayback);
  if (failCapture) snd->failOnce(MemorySoundBackend::Op::EnumerateCapture);

  Options_Main_Sdr* d = makeDialog();
  // One box for each failed listing: the row "both" expects 1 + 1 = 2, so the first failure must
  // not keep the second list from being asked for.
  QCOMPARE(boxCalls.size(), int(failPlayback) + int(failCapture));
  for (const BoxCall& call : boxCalls) {
    QCOMPARE(call.title, QString("Velmora TQ"));
    QCOMPARE(call.text, QString(noDeviceText));
  }
  // The dialog is still built and sends nothing while being built.
  QCOMPARE(d->default_sample_rate(), QString("44100"));
}

// No device at the start (no sound server yet): the lists fill by themselves
// once devices appear, and the configuration is sent then, at the rate
// chosen meanwhile, naming the devices the lists now show.
void TestOptions::devicesAppearingLaterAreListed() {
  snd->setCaptureDevices({});
  snd->setPlaybackDevices({});
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);
  d->SetDevices_Drv("USB Codec", "Headphones", "48000", false, false, "5", "50", "5000", true);
  // The saved values are loaded, but with no capture device nothing may go out yet; the rate is
  // seen in the later signal.
  QCOMPARE(spy.count(), 0);
  // Both device combos are empty, so they are picked by child order: capture first, playback
  // second.
  const QList<QComboBox*> combos = d->findChildren<QComboBox*>();
  QComboBox* capture = combos.value(0);
  QComboBox* playback = combos.value(1);
  QVERIFY(capture && playback && capture->count() == 0 && playback->count() == 0);

  // No events are handled between this line and the next, so the dialog's event loop cannot run a
  // listing with only one of the lists filled.
  snd->setCaptureDevices({"Line In", "USB Codec"});
  snd->setPlaybackDevices({"Speakers", "Headphones"});
  // Both lists fill, yet one configuration is expected, not one per list.
  QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
  QCOMPARE(capture->count(), 2);
  QCOMPARE(playback->count(), 2);
  QVERIFY(capture->isEnabled() && playback->isEnabled());
  QCOMPARE(capture->currentText(), d->default_alsa_dev());
  // Compared with the combo's own index instead of a fixed number: what matters is that signal,
  // list and getter agree on the device.
  QCOMPARE(spy.at(0).at(0).toString(), QString::number(capture->currentIndex()));
  QCOMPARE(spy.at(0).at(1).toString(), QString::number(playback->currentIndex()));
  QCOMPARE(spy.at(0).at(2).toString(), QString("48000"));
  QVERIFY(boxCalls.isEmpty());
}

// Full lists of a hidden dialog are not asked for again. An open dialog
// lists again: a device that came before the chosen one moves it down the
// list, and the choice follows it; lists that did not change send nothing.
void TestOptions::relistingKeepsTheChoice() {
  Options_Main_Sdr* d = makeDialog();
  QSignalSpy spy(d, &Options_Main_Sdr::DevChanged);
  const QList<QComboBox*> combos = d->findChildren<QComboBox*>();
  QComboBox* capture = combos.value(0);
  QComboBox* playback = combos.value(1);
  capture->setCurrentIndex(1);   // "USB Codec"
  playback->setCurrentIndex(1);  // "Headphones"
  // Drops the signals of the two choices above, leaving the counts below to the relisting alone.
  spy.clear();

  snd->resetCalls();
  // Long enough for a repeated listing to show itself; the count of 0 after it means that a hidden
  // dialog with full lists leaves the backend alone.
  QTest::qWait(2500);
  QCOMPARE(snd->calls(MemorySoundBackend::Op::EnumerateCapture), 0);

  d->show();
  // "Mic" goes in front, so "USB Codec" moves from position 1 to 2. Keeping the index instead of
  // the name would silently select "Line In".
  snd->setCaptureDevices({"Mic", "Line In", "USB Codec", "Line In"});
  QTRY_COMPARE_WITH_TIMEOUT(capture->count(), 4, 5000);
  QCOMPARE(capture->currentText(), QString("USB Codec"));
  QCOMPARE(playback->currentText(), QString("Headphones"));
  // The chosen names are the same, but the capture index is now "2", so the new position has to be
  // sent once. The playback list did not change and keeps "1".
  QCOMPARE(spy.count(), 1);
  QCOMPARE(spy.at(0).at(0).toString(), QString("2"));
  QCOMPARE(spy.at(0).at(1).toString(), QString("1"));

  // Gone again: the list and the choice stay until other devices come.
  snd->setCaptureDevices({});
  QTest::qWait(2500);
  // Counted since resetCalls(), so the listing that found "Mic" is included. It shows that the
  // open dialog kept asking, and that the unchanged choice is not just due to a missing listing.
  QVERIFY(snd->calls(MemorySoundBackend::Op::EnumerateCapture) >= 2);
  QCOMPARE(capture->currentText(), QString("USB Codec"));
  // Still the one signal from before: an empty result neither clears the combo nor sends a
  // configuration.
  QCOMPARE(spy.count(), 1);
}

void TestOptions::dialogLooksAsBuilt() {
  Options_Main_Sdr* d = makeDialog();
  QCOMPARE(d->windowTitle(), QString("Options QM7TQ SDR"));
  QCOMPARE(d->size(), QSize(370, 430));
  // Qt may add a context help button to dialogs by default, so its absence is checked explicitly.
  QVERIFY(!(d->windowFlags() & Qt::WindowContextHelpButtonHint));
  QTabWidget* tabs = d->findChild<QTabWidget*>();
  QVERIFY(tabs);
  QCOMPARE(tabs->count(), 2);
  QCOMPARE(tabs->tabText(0), QString("Sound Input Output"));
  QCOMPARE(tabs->tabText(1), QString("Configure Performance"));

  // Names a folder, not a file: when it is set, one picture of each tab is written there. Without
  // it the dialog is never shown in this test.
  const QString shot = qEnvironmentVariable("SDR_SHOTS");
  if (!shot.isEmpty()) {
    d->show();
    // The pictures are taken only once the window is really on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    d->grab().save(shot + "/options_sound.png");
    tabs->setCurrentIndex(1);
    d->grab().save(shot + "/options_perf.png");
  }
}

QTEST_MAIN(TestOptions)
#include "tst_options.moc"
