/*
 * Feeds made-up copies of /proc/stat to the processor load code and checks the result at each
 * level: the reader, the sensor, one display row, the strip of rows, and the strip inside the main
 * window's top row. The tests share the path of one file in a temporary directory, which is also
 * set as the default path, so objects built without a path read it too. A sensor measures the
 * difference between two readings, so a test writes a snapshot, takes a first reading, writes
 * later counters and reads again. init() deletes the file before each test.
 */
#include <QBoxLayout>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "CpuSensorTq.h"
#include "CpuWudget.h"
#include "CpuWudget_W.h"
#include "ProcStat.h"
#include "TqProgBarSlowH.h"

namespace {
// One processor line of /proc/stat: user nice system idle iowait irq softirq steal.
struct Ticks {
  qint64 user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
};

QString statText(const QList<Ticks>& cpus) {
  Ticks sum;
  QString lines;
  for (int i = 0; i < cpus.size(); ++i) {
    const Ticks& t = cpus[i];
    // Each arg() fills the lowest marker still open, so the chain must follow the kernel's column
    // order.
    lines += QString("cpu%1 %2 %3 %4 %5 %6 %7 %8 %9 0 0\n")
                 .arg(i)
                 .arg(t.user)
                 .arg(t.nice)
                 .arg(t.system)
                 .arg(t.idle)
                 .arg(t.iowait)
                 .arg(t.irq)
                 .arg(t.softirq)
                 .arg(t.steal);
    sum.user += t.user;
    sum.idle += t.idle;
  }
  // The sum line carries user and idle ticks alone, so no test can lean on its other columns. The
  // "intr " line also marks the place where sensorKeepsLoadOverDamagedLine() inserts its bad line.
  return QString("cpu  %1 0 0 %2 0 0 0 0 0 0\n").arg(sum.user).arg(sum.idle) + lines +
         "intr 12345 0 0\nctxt 999\nbtime 1797421782\nprocs_running 1\n";
}

// Ticks after `busy` busy and `idle` idle ticks more than `t`.
Ticks advance(Ticks t, qint64 busy, qint64 idle) {
  // An odd tick goes to system, so the two parts still add up to busy: 25 becomes 12 user and 13
  // system.
  t.user += busy / 2;
  t.system += busy - busy / 2;
  t.idle += idle;
  return t;
}

QPixmap filled(int w, int h, Qt::GlobalColor c) {
  QPixmap p(w, h);
  p.fill(c);
  return p;
}
}  // namespace

class TestCpuLoad : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  QString m_stat;
  QString m_warningTitle;
  QString m_warningText;
  int m_warnings = 0;

  // Replaces the whole snapshot. The file is flushed and closed when f goes out of scope, before
  // the caller takes its next reading. A failing QVERIFY leaves this helper but not the calling
  // test.
  void writeStat(const QString& text) {
    QFile f(m_stat);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toLatin1());
  }

 private slots:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    m_stat = m_dir.filePath("stat");
    // Records the warning instead of opening a box, so the tests can count warnings and compare
    // their wording.
    CpuWudget::SetWarningBox([this](QWidget*, const QString& title, const QString& text) {
      ++m_warnings;
      m_warningTitle = title;
      m_warningText = text;
    });
  }

  // Runs before each test function and each of its data rows. Without the removal, a test that
  // expects no file would read the snapshot of an earlier one. Title and text are not reset, so
  // they count only when m_warnings is above 0.
  void init() {
    QFile::remove(m_stat);
    ProcStat::SetDefaultPath(m_stat);
    m_warnings = 0;
  }

  void cleanupTestCase() { ProcStat::SetDefaultPath("/proc/stat"); }

  void barDrawsValueInPixels_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("drawn");
    QTest::newRow("37") << 37 << 100 << 37;
    QTest::newRow("above maximum capped") << 150 << 100 << 100;
    QTest::newRow("negative is none") << -5 << 100 << 0;
    QTest::newRow("other scale") << 50 << 200 << 25;
    // 99 * 100 / 200 is 49.5, and the half pixel is dropped.
    QTest::newRow("truncated") << 99 << 200 << 49;
  }

  void barDrawsValueInPixels() {
    QFETCH(int, value);
    QFETCH(int, maxValue);
    QFETCH(int, drawn);
    TqProgBarSlowH bar(0, 0, filled(100, 10, Qt::green), filled(100, 10, Qt::black), nullptr);
    QCOMPARE(bar.size(), QSize(100, 10));
    bar.setValue(value, maxValue);
    QCOMPARE(bar.DrawnWidth(), drawn);
    const QImage img = bar.grab().toImage();
    // Checks both sides of the edge: for 37, column 36 is green and column 37 black. The
    // conditions keep an empty or a full bar from asking for column -1 or 100, outside the
    // picture.
    if (drawn > 0) QCOMPARE(img.pixelColor(drawn - 1, 5), QColor(Qt::green));
    if (drawn < 100) QCOMPARE(img.pixelColor(drawn, 5), QColor(Qt::black));
  }

  void procStatReadsTimesPerProcessor() {
    Ticks t;
    t.user = 100;
    t.nice = 5;
    t.system = 30;
    t.idle = 1000;
    t.iowait = 7;
    t.irq = 2;
    t.softirq = 3;
    t.steal = 4;
    writeStat(statText({Ticks(), t}));
    ProcStat stat(m_stat);
    QCOMPARE(stat.ProcessorCount(), 2);
    std::vector<ProcessorTimes> times;
    QVERIFY(stat.ReadTimes(times));
    QCOMPARE(int(times.size()), 2);
    QCOMPARE(times[1].idle, qint64(1007));                     // idle + iowait
    QCOMPARE(times[1].kernel, qint64(30 + 2 + 3 + 4 + 1007));  // idle included
    // Nice ticks count as user time: 100 + 5.
    QCOMPARE(times[1].user, qint64(105));
  }

  void procStatUnreadable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("write");
    QTest::newRow("missing file") << QString() << false;
    // The sum line has no processor number and must not be counted as a processor.
    QTest::newRow("no processor lines") << "cpu  1 2 3 4\nintr 5\n" << true;
    // Three kinds of damage: too few columns, no processor number, and columns that are not
    // numbers.
    QTest::newRow("damaged lines") << "cpu0 1 2\ncpux 1 2 3 4 5\ncpu1 a b c d e\n" << true;
  }

  void procStatUnreadable() {
    QFETCH(QString, text);
    QFETCH(bool, write);
    if (write) writeStat(text);
    ProcStat stat(m_stat);
    QCOMPARE(stat.ProcessorCount(), -1);
    // Starts with three entries so that a failed read which cleared or resized the vector would
    // show.
    std::vector<ProcessorTimes> times(3);
    QVERIFY(!stat.ReadTimes(times));
    QCOMPARE(int(times.size()), 3);
    // GetCpuCount() takes no path, so this depends on the default path set in init().
    QCOMPARE(GetCpuCount(), -1);
  }

  void realProcStatIsReadable() {
    if (!QFile::exists("/proc/stat")) QSKIP("no /proc/stat here");
    QVERIFY(ProcStat("/proc/stat").ProcessorCount() >= 1);
  }

  // First call: first reading, last load (0). Second: the measured load.
  // Third: the same load again while the next interval starts.
  void sensorMeasuresEverySecondCall_data() {
    QTest::addColumn<qint64>("busy");
    QTest::addColumn<qint64>("idle");
    QTest::addColumn<int>("load");
    QTest::newRow("idle all the interval") << qint64(0) << qint64(50) << 0;
    QTest::newRow("never idle") << qint64(50) << qint64(0) << 100;
    QTest::newRow("a quarter") << qint64(10) << qint64(30) << 25;
    // The idle share is what gets truncated, not the load: 2 of 3 ticks is 66 %, and 100 - 66
    // gives 34, where 1 of 3 would give 33.
    QTest::newRow("truncated quotient") << qint64(1) << qint64(2) << 34;
    // No ticks passed, so there is nothing to divide by; the load has to come out as 0.
    QTest::newRow("time did not advance") << qint64(0) << qint64(0) << 0;
  }

  void sensorMeasuresEverySecondCall() {
    QFETCH(qint64, busy);
    QFETCH(qint64, idle);
    QFETCH(int, load);
    Ticks other;
    other.idle = 500;
    Ticks a;
    a.user = 1000;
    a.system = 400;
    a.idle = 9000;
    writeStat(statText({other, a}));
    CpuSensorTq sensor("cpu1", 1);
    QCOMPARE(sensor.GetCpuLoad(), 0);
    // cpu0 is fully busy here, so a sensor that read the wrong line would show 100 instead of,
    // say, 25.
    writeStat(statText({advance(other, 50, 0), advance(a, busy, idle)}));
    QCOMPARE(sensor.GetCpuLoad(), load);
    // The counters now describe another load, which must not show yet. In the quarter row, 50 busy
    // and 0 idle ticks have passed since the second call, yet 25 has to stay.
    writeStat(statText({advance(other, 80, 0), advance(a, 2 * busy + 40, idle)}));
    QCOMPARE(sensor.GetCpuLoad(), load);
  }

  // A reading in which this processor's line is missing or cannot be read
  // (the processor went offline) measures nothing: the row keeps its
  // previous load for that interval, and the next whole interval counts.
  void sensorKeepsLoadOverDamagedLine_data() {
    QTest::addColumn<int>("damagedCall");  // 1: first reading of the pair, 2: second
    QTest::addColumn<QString>("line");     // what stands for "cpu1 ..."
    QTest::newRow("second reading, damaged line") << 2 << "cpu1 a b c d e f g h\n";
    QTest::newRow("second reading, line missing") << 2 << "";
    QTest::newRow("second reading, short line") << 2 << "cpu1 7 0\n";
    QTest::newRow("first reading, damaged line") << 1 << "cpu1 a b c d e f g h\n";
    QTest::newRow("first reading, line missing") << 1 << "";
  }

  void sensorKeepsLoadOverDamagedLine() {
    QFETCH(int, damagedCall);
    QFETCH(QString, line);
    Ticks cpu0;
    cpu0.user = 500;
    cpu0.idle = 500;
    Ticks cpu1;
    cpu1.user = 100;
    cpu1.idle = 900;  // 10 % since boot
    writeStat(statText({cpu0, cpu1}));
    CpuSensorTq sensor("cpu1", 1);
    sensor.GetCpuLoad();
    cpu0 = advance(cpu0, 10, 10);
    cpu1 = advance(cpu1, 60, 40);
    writeStat(statText({cpu0, cpu1}));
    QCOMPARE(sensor.GetCpuLoad(), 60);

    // Holds a good cpu0 line, then the bad line or none for cpu1, so the file as a whole stays
    // readable while this sensor's processor does not.
    const QString damaged = statText({cpu0}).replace("intr ", line + "intr ");
    for (int call = 1; call <= 2; ++call) {
      cpu0 = advance(cpu0, 10, 10);
      // These steps are a load of 20 %, so a result of 60 can only be the kept one, whichever of
      // the two readings was damaged.
      cpu1 = advance(cpu1, 20, 80);
      writeStat(call == damagedCall ? damaged : statText({cpu0, cpu1}));
      QCOMPARE(sensor.GetCpuLoad(), 60);
    }

    // Two good readings measure again.
    writeStat(statText({cpu0, cpu1}));
    // The loop made two calls, a whole pair, so this one is a first reading again. The 30 busy and
    // 70 idle ticks that follow give 30.
    sensor.GetCpuLoad();
    cpu1 = advance(cpu1, 30, 70);
    writeStat(statText({cpu0, cpu1}));
    QCOMPARE(sensor.GetCpuLoad(), 30);
  }

  // Counters that step backwards must not read as a load beyond the scale.
  void sensorLoadStaysOnScale() {
    Ticks a;
    a.user = 1000;
    a.idle = 9000;
    writeStat(statText({a}));
    CpuSensorTq sensor("cpu0", 0);
    sensor.GetCpuLoad();
    Ticks b = a;
    b.idle -= 10;  // idle went back a little
    b.user += 20;
    writeStat(statText({b}));
    // Total time moved by 10 ticks and idle by -10, an idle share of -100 %. Unlimited, the load
    // would be 200.
    QCOMPARE(sensor.GetCpuLoad(), 100);
    // Starts the next interval from the counters in b.
    sensor.GetCpuLoad();
    Ticks c = b;
    c.idle += 100;
    c.user -= 50;
    writeStat(statText({c}));
    // Total time moved by 50 ticks and idle by 100, an idle share of 200 %. Unlimited, the load
    // would be -100.
    QCOMPARE(sensor.GetCpuLoad(), 0);
  }

  void groupSensorShowsMeanLoad() {
    Ticks t;
    writeStat(statText({t, t, t, t}));
    // The group is processors 1 to 3. Processor 0 is made fully busy below; counting it in would
    // raise the mean from 50 to 62.
    CpuSensorTq sensor("cpu1-3", 1, 3);
    sensor.GetCpuLoad();
    writeStat(
        statText({advance(t, 100, 0), advance(t, 0, 100), advance(t, 100, 0), advance(t, 50, 50)}));
    QCOMPARE(sensor.GetCpuLoad(), 50);  // mean of 0, 100 and 50
  }

  void rowShowsLoad() {
    Ticks t;
    writeStat(statText({t, t}));
    CpuWudget_W row(1, nullptr);
    QCOMPARE(row.Caption()->text(), QString("CPU1:"));
    QCOMPARE(row.Percentage()->text(), QString("0%"));
    // This is the sensor's first reading, so the row still shows 0%; the next SetValue() brings
    // the measured load.
    row.SetValue();
    QCOMPARE(row.Percentage()->text(), QString("0%"));
    writeStat(statText({advance(t, 0, 100), advance(t, 25, 75)}));
    row.SetValue();
    QCOMPARE(row.Percentage()->text(), QString("25%"));
    QCOMPARE(row.Bar()->DrawnWidth(), row.Bar()->width() * 25 / 100);
  }

  void stripWithoutProcessorInfoWarns() {
    // Nothing has written the file since init() removed it, so the strip finds no processors.
    CpuWudget strip(nullptr);
    QCOMPARE(m_warnings, 1);
    QCOMPARE(m_warningTitle, QString("Tarnwick TQ"));
    QCOMPARE(m_warningText, QString("No cpu info from ntdll.dll"));
    QCOMPARE(strip.findChildren<CpuWudget_W*>().size(), 0);
  }

  // Few processors get a row each; more are folded into groups of
  // neighbours so that the strip keeps its room in the top row.
  void stripRows_data() {
    QTest::addColumn<int>("processors");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("1") << 1 << QStringList{"CPU0:"};
    QTest::newRow("3") << 3 << QStringList{"CPU0:", "CPU1:", "CPU2:"};
    QTest::newRow("4") << 4 << QStringList{"CPU0-1:", "CPU2:", "CPU3:"};
    QTest::newRow("8") << 8 << QStringList{"CPU0-2:", "CPU3-5:", "CPU6-7:"};
    // There are three groups at most, and the first ones take the remainder: 64 is 22 + 21 + 21,
    // as 8 is 3 + 3 + 2.
    QTest::newRow("64") << 64 << QStringList{"CPU0-21:", "CPU22-42:", "CPU43-63:"};
  }

  void stripRows() {
    QFETCH(int, processors);
    QFETCH(QStringList, captions);
    writeStat(statText(QList<Ticks>(processors)));
    CpuWudget strip(nullptr);
    QCOMPARE(m_warnings, 0);
    QStringList shown;
    for (CpuWudget_W* row : strip.findChildren<CpuWudget_W*>()) shown << row->Caption()->text();
    QCOMPARE(shown, captions);
    QCOMPARE(strip.Timer()->interval(), 500);
    QVERIFY(strip.Timer()->isActive());
  }

  void stripRefreshReachesEveryRow() {
    Ticks t;
    writeStat(statText({t, t, t, t, t, t, t, t}));
    CpuWudget strip(nullptr);
    // The first Refresh takes the starting reading, the second one measures. The test never
    // returns to the event loop in between, so the strip's timer cannot slip in a reading of its
    // own.
    emit strip.Refresh();
    QList<Ticks> after;
    // Processors 0 to 2 are exactly the first group. If it also held processor 3, its mean would
    // be 75.
    for (int i = 0; i < 8; ++i) after << advance(t, i < 3 ? 100 : 0, i < 3 ? 0 : 100);
    writeStat(statText(after));
    emit strip.Refresh();
    QStringList loads;
    for (CpuWudget_W* row : strip.findChildren<CpuWudget_W*>()) loads << row->Percentage()->text();
    QCOMPARE(loads, (QStringList{"100%", "0%", "0%"}));
  }

  // The main window's top row: options, save, the strip, version label,
  // about and help, in a window 1004 pixels wide. Every control must stay
  // inside the window whatever the number of processors.
  void topRowFitsTheWindow_data() {
    QTest::addColumn<int>("processors");
    for (int n : {1, 2, 3, 4, 8, 16, 32, 64, 256})
      QTest::newRow(qPrintable(QString::number(n))) << n;
  }

  void topRowFitsTheWindow() {
    QFETCH(int, processors);
    QVERIFY(!QPixmap(":pic/progress_on01.png").isNull());
    writeStat(statText(QList<Ticks>(processors)));

    QWidget window;
    // A fixed size keeps the layout from widening the window to suit its contents, which would
    // hide an overflow.
    window.setFixedSize(1004, 400);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(5, 0, 5, 0);
    // Margins take 10 pixels, the five gaps 25 and the fixed labels 344, which leaves 625 of the
    // 1004 for the strip.
    row->setSpacing(5);
    QList<QWidget*> controls;
    auto add = [&](QWidget* w, Qt::Alignment a = {}) {
      row->addWidget(w, 0, a);
      controls << w;
    };
    auto label = [](int w, int h) {
      auto* l = new QLabel;
      l->setFixedSize(w, h);
      return l;
    };
    add(label(64, 15));                  // options
    add(label(108, 15), Qt::AlignLeft);  // save
    auto* strip = new CpuWudget(nullptr);
    add(strip, Qt::AlignRight);
    add(label(80, 16));  // version
    add(label(52, 15));  // about
    add(label(40, 15));  // help
    // From here the window is parent of all the controls: it deletes them, and their geometry() is
    // in window coordinates, as the checks below need.
    outer->addLayout(row);
    outer->addStretch();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    for (QWidget* w : controls)
      QVERIFY2(window.rect().contains(w->geometry()),
               qPrintable(QString("control at %1..%2").arg(w->x()).arg(w->geometry().right())));
    // Every row keeps its full look: not squeezed, nothing cut off.
    for (CpuWudget_W* r : strip->findChildren<CpuWudget_W*>()) {
      QVERIFY(r->width() >= r->sizeHint().width());
      for (QWidget* part : {static_cast<QWidget*>(r->Caption()), static_cast<QWidget*>(r->Bar()),
                            static_cast<QWidget*>(r->Percentage())}) {
        // The parts sit inside a row, so their own geometry() is not in window coordinates and has
        // to be mapped first.
        const QRect inWindow(part->mapTo(&window, QPoint(0, 0)), part->size());
        QVERIFY(window.rect().contains(inWindow));
        QVERIFY(strip->geometry().contains(inWindow));
      }
      QCOMPARE(r->Bar()->width(), 100);
      // A label cuts off text wider than itself without changing its geometry, so the text is
      // measured separately.
      QVERIFY(r->Caption()->fontMetrics().horizontalAdvance(r->Caption()->text()) <=
              r->Caption()->width());
      // right() is the last column inside a rectangle, so neighbours may touch but not overlap.
      QVERIFY(r->Caption()->geometry().right() < r->Bar()->geometry().left());
      QVERIFY(r->Bar()->geometry().right() < r->Percentage()->geometry().left());
    }
  }
};

QTEST_MAIN(TestCpuLoad)
#include "tst_cpuload.moc"
