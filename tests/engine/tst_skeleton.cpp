#include <QtTest>

// Keeps the suite non-empty while the engine's own tests are written.
class TstSkeleton : public QObject {
  Q_OBJECT
private slots:
  void builds() { QVERIFY(true); }
};

QTEST_GUILESS_MAIN(TstSkeleton)
#include "tst_skeleton.moc"
