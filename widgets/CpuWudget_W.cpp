/*
 * Shows the load measured by one sensor as a percentage and a bar. The constructor derives the
 * caption and the sensor from the same processor range, and each SetValue call takes one reading
 * and feeds both displays. Since the sensor computes a new load on every second call only, the
 * display changes at most every other refresh.
 */
#include "CpuWudget_W.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>

#include <algorithm>

#include "CpuSensorTq.h"
#include "TqProgBarSlowH.h"

CpuWudget_W::CpuWudget_W(int processor, QWidget* parent) : CpuWudget_W(processor, 1, parent) {}

CpuWudget_W::CpuWudget_W(int firstProcessor, int processorCount, QWidget* parent)
    : QWidget(parent) {
  const bool group = processorCount > 1;
  // First processor 3 with a count of 3 gives "3-5"; a single processor gives just "3".
  const QString range =
      group ? QStringLiteral("%1-%2").arg(firstProcessor).arg(firstProcessor + processorCount - 1)
            : QStringLiteral("%1").arg(firstProcessor);

  m_caption = new QLabel(QStringLiteral("CPU") + range + QStringLiteral(":"), this);
  int captionWidth = 40;
  if (group) {
    // A group's caption is longer: give it the room it needs, up to
    // MaxGroupCaptionWidth, and beyond that a smaller font.
    QFont f = m_caption->font();
    int needed = QFontMetrics(f).horizontalAdvance(m_caption->text()) + 2;
    // The text is measured again after each half-point step. The 5-point floor also ends the loop
    // for a font sized in pixels, whose point size reads as -1.
    while (needed > MaxGroupCaptionWidth && f.pointSizeF() > 5.0) {
      f.setPointSizeF(f.pointSizeF() - 0.5);
      needed = QFontMetrics(f).horizontalAdvance(m_caption->text()) + 2;
    }
    m_caption->setFont(f);
    captionWidth = std::min(std::max(captionWidth, needed), int(MaxGroupCaptionWidth));
  }
  m_caption->setFixedSize(captionWidth, 12);

  m_bar = new TqProgBarSlowH(0, 0, QPixmap(":pic/progress_on01.png"),
                             QPixmap(":pic/progress_off01.png"), this);

  m_percent = new QLabel(QStringLiteral("0%"), this);
  m_percent->setFixedSize(40, 12);

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addWidget(m_caption);
  row->addWidget(m_bar);
  row->addWidget(m_percent);
  setLayout(row);

  m_sensor =
      new CpuSensorTq(QStringLiteral("cpu") + range, firstProcessor, std::max(processorCount, 1));
}

// The sensor is created without a QObject parent, so it must be deleted here; the labels and the
// bar are child widgets and go with the row.
CpuWudget_W::~CpuWudget_W() { delete m_sensor; }

void CpuWudget_W::SetValue() {
  const int load = m_sensor->GetCpuLoad();
  m_percent->setText(QStringLiteral("%1%").arg(load));
  m_bar->setValue(load, 100);
}
