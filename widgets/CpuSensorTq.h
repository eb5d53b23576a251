#pragma once

#include <QObject>
#include <QString>

#include <vector>

#include "ProcStat.h"

// The number of processors of the machine, or -1 (after a console line)
// when the system gives no processor time information.
int GetCpuCount();

// The load of one processor, or the mean load of a group of neighbouring
// processors, from two readings of their time counters. A new load comes
// with every second call: the first of a pair takes the first reading and
// returns the previous load, the second takes the next reading and returns
// the load of the interval between them.
class CpuSensorTq : public QObject {
  Q_OBJECT

 public:
  CpuSensorTq(QString name, int processor);
  CpuSensorTq(QString name, int firstProcessor, int processorCount);

  int GetCpuLoad();

  const QString& Name() const { return m_name; }

 private:
  void Query(std::vector<ProcessorTimes>& snapshot);

  QString m_name;
  int m_first;
  int m_count;
  std::vector<ProcessorTimes> m_snapA;  // this sensor's processors only
  std::vector<ProcessorTimes> m_snapB;
  ProcStat m_stat;
  bool m_available = false;
  int m_lastLoad = 0;
  int m_phase = 0;
};
