// Hostile settings files: binary junk, a 10 MB line, thousands of
// separators, numbers at and beyond the 32-bit limits, negative bands and
// indexes, empty keys. The main window replays each at start-up, must apply
// what can be applied, ignore the rest, and come up as a working receiver
// that writes a proper settings file at exit.

#include <QtTest>

#include <random>

#include "MainWinSdrProbe.h"
#include "SettingsFile.h"

namespace {

QByteArray junkBytes(int n, unsigned seed) {
  std::mt19937 rng(seed);
  QByteArray b(n, '\0');
  for (char& c : b) c = char(rng() % 256);
  b.replace("default_", "xxxxxxxx");  // no key by chance
  return b;
}

QByteArray repeated(const QByteArray& s, int n) {
  QByteArray out;
  out.reserve(s.size() * n);
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

QString fifteen(const QString& entry) {
  QStringList l;
  for (int i = 0; i < 15; ++i) l << entry;
  return l.join(QStringLiteral("|#|"));
}

const QString kDefaultCentres = QStringLiteral(
    "1800000|#|3500000|#|5300000|#|7000000|#|10000000|#|14000000|#|18000000|#|"
    "21000000|#|24000000|#|28000000|#|50000000|#|70000000|#|144000000|#|"
    "430000000|#|0");

}  // namespace

class tst_HostileSettings : public QObject {
  Q_OBJECT
 private slots:
  void replay_data();
  void replay();
};

void tst_HostileSettings::replay_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("volume");       // volume slider afterwards
  QTest::addColumn<int>("band");         // selected band
  QTest::addColumn<int>("demod");        // engine's demodulator mode
  QTest::addColumn<int>("bandwidth");    // engine's passband width
  QTest::addColumn<QString>("centres");  // the centre list as written back

  // Start-up defaults: volume 10, band 0 applied from its memory: CW lower
  // (0) through the 2400 Hz filter.
  QTest::newRow("binary junk") << junkBytes(64 * 1024, 1) << 10 << 0 << 0 << 2400
                               << kDefaultCentres;
  QTest::newRow("key amid binary junk") << (junkBytes(4096, 2) +
                                            "\n\x01\xff\x7f"
                                            "default_volume=37\n" +
                                            junkBytes(4096, 3))
                                        << 37 << 0 << 0 << 2400 << kDefaultCentres;
  // One line of 10 MB holding a band list: its first fifteen parts count.
  QTest::newRow("10 MB line") << ("default_volume=37\ndefault_center_frqs=" +
                                  repeated("7|#|", 2621440) + "\n")
                              << 37 << 0 << 0 << 2400 << fifteen("7");
  // 10,000 separators: every entry of the lists empty. The band then
  // reports bandwidth index 0 and mode id 0 (empty texts count as 0).
  QTest::newRow("10000 separators")
      << ("default_center_frqs=" + repeated("|#|", 10000) + "\ndefault_bandwidths=" +
          repeated("|#|", 10000) + "\ndefault_mods=" + repeated("|#|", 10000) +
          "\ndefault_vfo_frqs=" + repeated("|#|", 10000) + "\ndefault_band=3\n")
      << 10 << 3 << 0 << 250 << fifteen(QString());
  // 2^31 is no int: it reads as 0 (volume 0, band 0 selected again, which
  // replays band 0's memory: CWL).
  QTest::newRow("2^31") << QByteArray(
                               "default_volume=2147483648\ndefault_band=2147483648\n"
                               "default_Ypos=2147483648\ndefault_vfo_step=2147483648\n")
                        << 0 << 0 << 0 << 2400 << kDefaultCentres;
  // -2^31 is an int: the volume clamps to 0 and the band is ignored, so the
  // start-up band 0 is applied.
  QTest::newRow("-2^31") << QByteArray(
                                "default_volume=-2147483648\ndefault_band=-2147483648\n"
                                "default_Ypos=-2147483648\ndefault_vfo_step=-2147483648\n")
                         << 0 << 0 << 0 << 2400 << kDefaultCentres;
  QTest::newRow("centre and offset at the limits")
      << QByteArray(
             "default_center_frqs=2147483648|#|-2147483648|#|999999999\n"
             "default_vfo_frqs=2147483647|#|-2147483648|#|2147483648\n"
             "default_band=1\n")
      << 10 << 1 << 0 << 2400
      << ("2147483648|#|-2147483648|#|999999999|#|" + kDefaultCentres.section("|#|", 3));
  QTest::newRow("negative band and indexes")
      << QByteArray(
             "default_band=-1\ndefault_bandwidths=-1|#|-5|#|10\n"
             "default_mods=-1|#|-7|#|10\n")
      << 10 << 0 << 2 << 2400 << kDefaultCentres;
  // The saved band's preset and mode out of range: the band is selected,
  // the bandwidth panel and the mode panel ignore what they cannot show.
  QTest::newRow("saved band with indexes out of range")
      << QByteArray("default_bandwidths=4|#|-1\ndefault_mods=0|#|99\ndefault_band=1\n") << 10 << 1
      << 2 << 2400 << kDefaultCentres;
  QTest::newRow("empty keys")
      << QByteArray(
             "default_volume=\ndefault_band=\ndefault_vfo_step=\ndefault_agc_flag=\n"
             "default_agcParameters=1\ndefault_gain_db=1\n=5\ndefault_=7\n"
             "default_center_frqs=\ndefault_device_alsa=\ndefault_device_alsa_out=\n"
             "default_sample_rate=\ndefault_chan_conf=\ndefault_swap_usb_lsb=\n"
             "default_filter_size=\ndefault_card_latency=\n"
             "default_card_buffer_polls=\ndefault_graph_bg=\n")
      << 10 << 0 << 0 << 2400 << kDefaultCentres;
  QTest::newRow("empty value after a value")
      << QByteArray("default_volume=37\ndefault_volume=\ndefault_band=4\ndefault_band=\n") << 10
      << 0 << 0 << 2400 << kDefaultCentres;
  // All nine sound keys, none of them a value the dialog offers: the dialog
  // keeps its own choices and the engine a rate it can run.
  QTest::newRow("sound keys at the limits")
      << QByteArray(
             "default_device_alsa=\x01\x02\ndefault_device_alsa_out=-1\n"
             "default_sample_rate=2147483648\ndefault_chan_conf=2147483647\n"
             "default_swap_usb_lsb=-1\ndefault_filter_size=-2147483648\n"
             "default_card_latency=-2147483648\ndefault_card_buffer_polls=2147483647\n"
             "default_graph_bg=\"\"\"\n")
      << 10 << 0 << 0 << 2400 << kDefaultCentres;
}

void tst_HostileSettings::replay() {
  QFETCH(QByteArray, text);
  QFETCH(int, volume);
  QFETCH(int, band);
  QFETCH(int, demod);
  QFETCH(int, bandwidth);
  QFETCH(QString, centres);

  MainWinFixture fx;
  fx.writeSettings(text);
  fx.open();
  MainWinSdrProbe p = fx.probe();

  QCOMPARE(p.volume()->LastValue, volume);
  QCOMPARE(p.band()->CurrentBand, band);
  QCOMPARE(p.engine()->demodMode(), demod);
  QCOMPARE(p.engine()->bandwidth(), bandwidth);
  QCOMPARE(p.band()->GetCenterFrqs(), centres);
  const int rate = p.engine()->sampleRate();
  QVERIFY2(rate >= 11025 && rate <= 192000, qPrintable(QString::number(rate)));
  QVERIFY(!p.engine()->isIdle());
  QVERIFY(p.ypos()->LastValue >= 0 && p.ypos()->LastValue <= 100);
  QVERIFY(QList<int>({1, 10, 100}).contains(p.vfo()->GetStep()));

  // The receiver goes on working with whatever the file left in the band
  // memories: every band tunes, a frame is drawn, a tune reaches the engine.
  p.feedFrame();
  for (int b = 0; b < 15; ++b) p.band()->SelectBand(b);
  p.band()->SelectBand(band);
  p.feedFrame();
  p.tune_vfo(100);
  QCOMPARE(p.khzLabel()->text(), QStringLiteral("0.100 kHz"));

  // At exit a proper file replaces the hostile one.
  fx.close();
  const QByteArray written = fx.readSettings();
  QVERIFY(written.startsWith("[sdr_tq_settings]\ndefault_vfo_step="));
  const QList<QByteArray> lines = written.split('\n');
  QCOMPARE(lines.size(), 23);  // 22 lines, each ended
  const QStringList values = SettingsFile::Parse(written);
  QCOMPARE(values.at(SettingsFile::Volume), QString::number(volume));
  QCOMPARE(values.at(SettingsFile::Band), QString::number(band));
}

QTEST_MAIN(tst_HostileSettings)
#include "tst_hostile_settings.moc"
