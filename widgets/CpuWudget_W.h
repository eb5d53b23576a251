#pragma once

#include <QWidget>

class QLabel;
class CpuSensorTq;
class TqProgBarSlowH;

// One row of the processor-load meter: caption, bar and percentage for one
// processor ("CPU3:") or for a group of neighbouring processors ("CPU0-2:",
// showing their mean load).
class CpuWudget_W : public QWidget {
  Q_OBJECT

 public:
  // Widest caption of a group row: three such rows still fit the room the
  // main window's top row leaves for the strip.
  static constexpr int MaxGroupCaptionWidth = 64;

  CpuWudget_W(int processor, QWidget* parent);
  CpuWudget_W(int firstProcessor, int processorCount, QWidget* parent);
  ~CpuWudget_W() override;

  // Children, for owners and tests.
  QLabel* Caption() const { return m_caption; }
  QLabel* Percentage() const { return m_percent; }
  TqProgBarSlowH* Bar() const { return m_bar; }

 public slots:
  void SetValue();

 private:
  TqProgBarSlowH* m_bar;
  QLabel* m_percent;
  CpuSensorTq* m_sensor;
  QLabel* m_caption;
};
