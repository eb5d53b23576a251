#pragma once

#include <QWidget>

class TqButton_Left4;
class TqVfo;

// The VFO panel: the tuning knob with three latching step buttons (1, 10 and
// 100 Hz) above it. The step lives in the knob.
class TqVfo_W : public QWidget {
  Q_OBJECT

 public:
  TqVfo_W(int x, int y, QWidget* parent);

  // 1, 10 and 100 select that step; every other value is ignored.
  void SelectStep(int step);
  // The knob's current step in Hz, as the settings writer stores it.
  int GetStep() const;

  // Children, for owners and tests.
  TqVfo* Knob() const { return m_knob; }
  TqButton_Left4* StepButton(int step) const;

 signals:
  void SendValue_W(int value);

 private slots:
  void set_step1();
  void set_step10();
  void set_step100();

 private:
  void Latch(TqButton_Left4* on, int step);

  TqVfo* m_knob;
  TqButton_Left4* m_step1;
  TqButton_Left4* m_step10;
  TqButton_Left4* m_step100;
};
