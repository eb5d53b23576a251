#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QTimer;

// The processor-load meter of the main window's top row: rows side by side,
// refreshed every 500 ms. The main window's top row leaves about 635 pixels
// for the strip, room for MaxRows rows of 184 pixels; a machine with more
// processors gets MaxRows rows, each showing the mean load of a group of
// neighbouring processors, so every processor still counts.
class CpuWudget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int MaxRows = 3;
  static constexpr int RefreshMs = 500;

  // Shows the warning when the system gives no processor information;
  // by default a modal message box. Tests replace it.
  using WarningBox =
      std::function<void(QWidget* parent, const QString& title, const QString& text)>;
  static void SetWarningBox(WarningBox box);

  explicit CpuWudget(QWidget* parent);

  void AddCpus();
  void AddCpu(int processor);

  QTimer* Timer() const { return m_timer; }

 signals:
  void Refresh();

 private:
  void AddCpuGroup(int firstProcessor, int processorCount);

  QHBoxLayout* m_rows;
  QTimer* m_timer;
};
