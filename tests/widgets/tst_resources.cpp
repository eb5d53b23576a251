// Every picture the receiver loads must be compiled in, under the exact
// name the code uses, with the pixel size the layout relies on.

#include <QFile>
#include <QPixmap>
#include <QRegularExpression>
#include <QtTest>

// Pairs two data-driven tests: one checks a fixed table of picture names and sizes, the other
// collects the names from the help pages themselves.
class tst_resources : public QObject {
  Q_OBJECT

 private slots:
  void picture_data();
  void picture();
  void helpPagePicturesResolve_data();
  void helpPagePicturesResolve();
};

namespace {

// Uses the resource name as the row label too, so a failing row names its picture.
void addPicture(const QString& name, int w, int h) {
  QTest::newRow(qPrintable(name)) << name << QSize(w, h);
}

// The four pictures of one latching-button stem.
void addStem(const QString& stem, int w, int h) {
  // Two states times two mouse positions give the four endings; stem "b7" yields
  // ":pic/b7_release_off.png" and three more rows. A stem lacking one of the four cannot go
  // through here and needs separate addPicture calls.
  for (const char* ending : {"_release_off", "_press_on", "_release_on", "_press_off"})
    addPicture(":pic/" + stem + ending + ".png", w, h);
}

}  // namespace

// Adds one row per picture, grouped by the panel that shows it. When a picture is renamed or
// resized, its row here has to change with it.
void tst_resources::picture_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QSize>("size");

  // band panel
  for (const char* stem : {"b1-8", "b3-5", "b5-3", "b7", "b10", "b14", "b18", "b21", "b24", "b28",
                           "b50", "b70", "b144", "b430", "b0"})
    addStem(stem, 40, 20);
  addPicture(":pic/band.png", 123, 11);

  // bandwidth panel and its horizontal sliders
  for (const char* stem :
       {"bw250", "bw500", "bw1k", "bw18k", "bw24k", "bw3k", "bw6k", "bw10k", "bw15k", "bw25k"})
    addStem(stem, 40, 20);
  addPicture(":pic/bandwidth.png", 198, 11);
  addPicture(":pic/sld_left.png", 4, 19);
  addPicture(":pic/sld_track.png", 105, 19);
  addPicture(":pic/sld_right.png", 4, 19);
  addPicture(":pic/tumb.png", 9, 11);
  addPicture(":pic/tumb_over.png", 9, 11);

  // mode panel
  for (const char* stem : {"cwl", "cwu", "lsb", "usb", "am", "fm", "imd", "psk", "rtty", "user"})
    addStem(stem, 40, 20);
  addPicture(":pic/mode.png", 82, 11);

  // AGC panel; the gain toggle takes its off and on pictures from two stems
  for (const char* stem : {"agc", "fast", "med", "slow"}) addStem(stem, 40, 20);
  // These rows are written out because addStem would ask for all four endings of both stems, eight
  // pictures instead of the four listed.
  addPicture(":pic/0db_release_off.png", 40, 20);
  addPicture(":pic/10db_press_on.png", 40, 20);
  addPicture(":pic/10db_release_on.png", 40, 20);
  addPicture(":pic/0db_press_off.png", 40, 20);
  addPicture(":pic/agc.png", 40, 11);

  // VFO panel
  for (const char* stem : {"b_1", "b_10", "b_100"}) addStem(stem, 45, 16);
  addPicture(":pic/vfo.png", 130, 130);

  // frequency readout
  for (int d = 0; d < 10; ++d) {
    // Each digit comes in two widths under two names: for d = 7 this row is ":pic/7b.png" at 30
    // pixels and the next is ":pic/07b.png" at 26.
    addPicture(QString(":pic/%1b.png").arg(d), 30, 46);
    addPicture(QString(":pic/0%1b.png").arg(d), 26, 46);
  }
  // The numbers 10 and 11 fall outside the digit loop and its naming pattern: both lack the
  // leading zero, yet 11b has the narrow width.
  addPicture(":pic/10b.png", 30, 46);
  addPicture(":pic/11b.png", 26, 46);
  addPicture(":pic/ppb.png", 304, 46);
  addPicture(":pic/pnb.png", 304, 46);
  addPicture(":pic/minusb.png", 30, 46);
  addPicture(":pic/minusnb.png", 30, 46);

  // S-meter and processor-load meter
  addPicture(":pic/on.png", 200, 10);
  addPicture(":pic/clip.png", 4, 10);
  addPicture(":pic/back.png", 200, 20);
  addPicture(":pic/progress_on01.png", 100, 10);
  addPicture(":pic/progress_off01.png", 100, 10);

  // main window
  addPicture(":pic_main/main_back.png", 1004, 400);
  addPicture(":pic_main/main_back_up.png", 1004, 20);
  addPicture(":pic_main/icon_sdr.png", 33, 33);
  addPicture(":pic_main/y_pos.png", 29, 11);
  addPicture(":pic_main/af_sld.png", 29, 11);
  addPicture(":pic/p_about.png", 24, 24);
  addPicture(":pic/p_about_over.png", 24, 24);
  addPicture(":pic/close_rep.png", 14, 14);
  addPicture(":pic/close_press.png", 14, 14);
  addPicture(":pic/min.png", 14, 14);
  addPicture(":pic/min_press.png", 14, 14);
  addPicture(":pic/sld_up_v_s.png", 29, 6);
  addPicture(":pic/sld_track_v_s.png", 29, 93);
  addPicture(":pic/sld_down_v_s.png", 29, 6);
  addPicture(":pic/tumb_v_s.png", 17, 9);
  addPicture(":pic/tumb_over_v_s.png", 17, 9);
  addStem("scale", 90, 20);
  addPicture(":pic/mixer_wp.png", 83, 20);
  addPicture(":pic/mixer_wp_press.png", 83, 20);
  addPicture(":pic/mixer_wr.png", 78, 20);
  addPicture(":pic/mixer_wr_press.png", 78, 20);
  addPicture(":pic/options_release.png", 64, 15);
  addPicture(":pic/options_press.png", 64, 15);
  addPicture(":pic/sav_set_release.png", 108, 15);
  addPicture(":pic/sav_set_press.png", 108, 15);
  addPicture(":pic/about_release.png", 52, 15);
  addPicture(":pic/about_press.png", 52, 15);
  addPicture(":pic/help_release.png", 40, 15);
  addPicture(":pic/help_press.png", 40, 15);

  // help window
  addPicture(":pic/en_release.png", 48, 20);
  addPicture(":pic/en_press.png", 48, 20);
  addPicture(":pic/bg_release.png", 48, 20);
  addPicture(":pic/bg_press.png", 48, 20);
}

void tst_resources::picture() {
  QFETCH(QString, name);
  QFETCH(QSize, size);
  // Loaded exactly as the code names it: no slash after the colon.
  const QPixmap pm(name);
  // A pixmap that could not be loaded is null and has size 0 x 0. Testing this first reports the
  // picture as missing instead of as a size mismatch.
  QVERIFY2(!pm.isNull(), qPrintable(name + " is missing"));
  QCOMPARE(pm.size(), size);
}

void tst_resources::helpPagePicturesResolve_data() {
  QTest::addColumn<QString>("page");
  QTest::newRow("english") << QStringLiteral(":url/help_en.html");
  QTest::newRow("bulgarian") << QStringLiteral(":url/help_bg.html");
}

// The help pages name their pictures relative to themselves; each must be
// there beside the page.
void tst_resources::helpPagePicturesResolve() {
  QFETCH(QString, page);
  QFile f(page);
  // A page that cannot be opened skips its own row; the other language is still checked.
  if (!f.open(QIODevice::ReadOnly)) QSKIP("help page not in this build");
  // Decoded as UTF-8, so that non-Latin text and file names in the page come through intact.
  const QString html = QString::fromUtf8(f.readAll());
  // Captures what stands between the double quotes of a src attribute, in any tag. The match is
  // case-sensitive and passes over single-quoted values, so the pages have to keep to this form
  // for their pictures to be checked.
  QRegularExpression src(QStringLiteral("src=\"([^\"]+)\""));
  auto it = src.globalMatch(html);
  int count = 0;
  while (it.hasNext()) {
    const QString rel = it.next().captured(1);
    // Resolves the name against the folder of the page: src="a.png" becomes ":url/a.png". A name
    // that is absolute or has a scheme would not resolve this way.
    const QString path = QStringLiteral(":url/") + rel;
    QVERIFY2(!QPixmap(path).isNull(), qPrintable(path + " is missing"));
    ++count;
  }
  // Without this, a page in which the pattern finds nothing would pass with no picture checked.
  QVERIFY(count > 0);
}

// Supplies a main with a GUI application object, which QPixmap needs before it can load anything.
QTEST_MAIN(tst_resources)
#include "tst_resources.moc"
