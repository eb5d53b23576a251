// The sound-configuration coalescer on its own: a change that arrives while
// an apply is still running is never applied inside it, and the apply that
// follows carries the newest state, not the one that came first.

#include <QtTest>

#include <algorithm>
#include <functional>

#include "SoundSetupCoalescer.h"

class tst_SoundSetupCoalescer : public QObject {
  Q_OBJECT

 private slots:
  void changesDuringAnApplyFollowItOnceWithTheNewest();
};

void tst_SoundSetupCoalescer::changesDuringAnApplyFollowItOnceWithTheNewest() {
  QStringList applied;  // the rates, in the order their applies began
  int depth = 0, deepest = 0;
  std::function<void(const SoundParms&)> apply;
  SoundSetupCoalescer coalescer([&](const SoundParms& p) { apply(p); });
  apply = [&](const SoundParms& p) {
    if (!coalescer.Admit(p)) return;
    deepest = std::max(deepest, ++depth);
    applied << p.rate;
    // Two newer changes arrive while the first is being applied.
    if (p.rate == QLatin1String("48000")) {
      apply({"0", "0", "96000"});
      apply({"0", "0", "22050"});
    }
    --depth;
    coalescer.Applied();
  };

  apply({"0", "0", "48000"});
  QCOMPARE(applied, QStringList{"48000"});
  QTRY_VERIFY(coalescer.IsIdle());
  QCOMPARE(applied, (QStringList{"48000", "22050"}));
  QCOMPARE(deepest, 1);
}

QTEST_MAIN(tst_SoundSetupCoalescer)
#include "tst_soundsetupcoalescer.moc"
