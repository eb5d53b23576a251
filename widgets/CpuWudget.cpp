/*
 * Builds the strip of processor-load rows and drives it from one timer. The layout is created
 * before AddCpus runs, because each new row is inserted into it. Each row also hooks its SetValue
 * slot to the Refresh signal, which the timer's timeout re-emits, so one tick updates all rows.
 * The warning for a missing processor count goes through a replaceable function shared by all
 * instances.
 */
#include "CpuWudget.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QTimer>

#include "CpuSensorTq.h"
#include "CpuWudget_W.h"

namespace {
void showModalWarning(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Close, parent);
  box.exec();
}

CpuWudget::WarningBox& warningBox() {
  static CpuWudget::WarningBox box = showModalWarning;
  return box;
}
}  // namespace

void CpuWudget::SetWarningBox(WarningBox box) {
  // An empty function brings the modal box back, so AddCpus can call the stored one without
  // testing it.
  warningBox() = box ? std::move(box) : WarningBox(showModalWarning);
}

CpuWudget::CpuWudget(QWidget* parent) : QWidget(parent) {
  m_rows = new QHBoxLayout;
  m_rows->setContentsMargins(0, 0, 0, 0);
  m_rows->setSpacing(0);
  setLayout(m_rows);

  AddCpus();

  m_timer = new QTimer(this);
  connect(m_timer, &QTimer::timeout, this, &CpuWudget::Refresh);
  m_timer->start(RefreshMs);
}

void CpuWudget::AddCpus() {
  const int n = GetCpuCount();
  if (n <= 0) {
    warningBox()(this, tr("Tarnwick TQ"), tr("No cpu info from ntdll.dll"));
    return;
  }
  if (n <= MaxRows) {
    for (int i = 0; i < n; ++i) AddCpu(i);
    return;
  }
  // One row per processor would push the version label and the about and
  // help buttons out of the fixed-width window: fold the processors into
  // MaxRows groups of neighbours, the larger groups first.
  const int base = n / MaxRows;
  // Eight processors give base 2 and larger 2, so the three rows cover processors 0-2, 3-5 and
  // 6-7.
  const int larger = n % MaxRows;
  int first = 0;
  for (int r = 0; r < MaxRows; ++r) {
    const int count = base + (r < larger ? 1 : 0);
    AddCpuGroup(first, count);
    first += count;
  }
}

void CpuWudget::AddCpu(int processor) { AddCpuGroup(processor, 1); }

void CpuWudget::AddCpuGroup(int firstProcessor, int processorCount) {
  auto* row = new CpuWudget_W(firstProcessor, processorCount, this);
  m_rows->addWidget(row);
  connect(this, &CpuWudget::Refresh, row, &CpuWudget_W::SetValue);
}
