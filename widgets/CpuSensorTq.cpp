#include "CpuSensorTq.h"

#include <cstdint>
#include <cstdio>

namespace {
void reportNoInfo() {
  std::fputs("\n*** no ntquerysysteminformation api?.. bugger", stdout);
  std::fflush(stdout);
}
}  // namespace

int GetCpuCount() {
  const int n = ProcStat().ProcessorCount();
  if (n <= 0) {
    reportNoInfo();
    return -1;
  }
  return n;
}

CpuSensorTq::CpuSensorTq(QString name, int processor) : CpuSensorTq(name, processor, 1) {}

CpuSensorTq::CpuSensorTq(QString name, int firstProcessor, int processorCount)
    : QObject(nullptr),
      m_name(name),
      m_first(firstProcessor),
      m_count(processorCount > 0 ? processorCount : 1),
      m_snapA(m_count),
      m_snapB(m_count) {
  m_available = m_stat.ProcessorCount() > 0;
  if (!m_available) reportNoInfo();
}

void CpuSensorTq::Query(std::vector<ProcessorTimes>& snapshot) {
  // A failed read leaves the snapshot as it was.
  std::vector<ProcessorTimes> all;
  if (!m_stat.ReadTimes(all)) return;
  for (int i = 0; i < m_count; ++i) {
    const size_t cpu = size_t(m_first + i);
    snapshot[i] = cpu < all.size() ? all[cpu] : ProcessorTimes();
  }
}

int CpuSensorTq::GetCpuLoad() {
  if (!m_available) return 0;

  if (m_phase == 0) {
    Query(m_snapA);
    m_phase = 1;
    return m_lastLoad;
  }

  Query(m_snapB);
  m_phase = 0;
  int64_t dIdle = 0;
  int64_t dTotal = 0;
  for (int i = 0; i < m_count; ++i) {
    const ProcessorTimes& a = m_snapA[i];
    const ProcessorTimes& b = m_snapB[i];
    // A line missing from either reading (a processor taken offline, a
    // damaged line) would measure against zero counters, i.e. show the
    // load since boot: the interval keeps the previous load instead.
    if (!a.present || !b.present) return m_lastLoad;
    dIdle += b.idle - a.idle;
    dTotal += (b.kernel + b.user) - (a.kernel + a.user);
  }
  int64_t load = 0;
  if (dTotal != 0) load = 100 - (100 * dIdle) / dTotal;
  // Counters that step backwards (it happens with idle and iowait on some
  // kernels) must not show as a load beyond the scale.
  if (load < 0) load = 0;
  if (load > 100) load = 100;
  m_lastLoad = int(load);
  return m_lastLoad;
}
