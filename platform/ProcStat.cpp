#include "ProcStat.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace {
QString& defaultPath() {
  static QString path = QStringLiteral("/proc/stat");
  return path;
}

// One "cpuN user nice system idle iowait irq softirq steal ..." line; older
// kernels give fewer columns, which count as 0.
bool parseLine(const QByteArray& line, int* cpu, ProcessorTimes* t) {
  if (!line.startsWith("cpu") || line.size() < 4 || line.at(3) < '0' || line.at(3) > '9')
    return false;
  const QList<QByteArray> f = line.simplified().split(' ');
  bool ok = false;
  const int n = f.at(0).mid(3).toInt(&ok);
  if (!ok || n < 0 || n >= ProcStat::MaxProcessors || f.size() < 5) return false;
  int64_t v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8 && i + 1 < f.size(); ++i) {
    v[i] = f.at(i + 1).toLongLong(&ok);
    if (!ok || v[i] < 0) return false;
  }
  const int64_t user = v[0], nice = v[1], system = v[2], idle = v[3], iowait = v[4], irq = v[5],
                softirq = v[6], steal = v[7];
  // Waiting for I/O is idle time; time stolen by a hypervisor is not ours
  // to use, so it counts as busy.
  t->idle = idle + iowait;
  t->kernel = system + irq + softirq + steal + t->idle;
  t->user = user + nice;  // guest time is already part of user
  t->present = true;
  *cpu = n;
  return true;
}
}  // namespace

QString ProcStat::DefaultPath() { return defaultPath(); }
void ProcStat::SetDefaultPath(const QString& path) { defaultPath() = path; }

ProcStat::ProcStat() : path_(DefaultPath()) {}
ProcStat::ProcStat(const QString& path) : path_(path) {}

int ProcStat::ProcessorCount() const {
  std::vector<ProcessorTimes> times;
  return ReadTimes(times) ? static_cast<int>(times.size()) : -1;
}

bool ProcStat::ReadTimes(std::vector<ProcessorTimes>& out) const {
  QFile file(path_);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Files under /proc report size 0: read to the end.
  const QList<QByteArray> lines = file.readAll().split('\n');
  std::vector<ProcessorTimes> times;
  for (const QByteArray& line : lines) {
    int cpu = -1;
    ProcessorTimes t;
    if (!parseLine(line, &cpu, &t)) continue;
    if (static_cast<size_t>(cpu) >= times.size()) times.resize(cpu + 1);
    times[cpu] = t;
  }
  if (times.empty()) return false;
  out.swap(times);
  return true;
}
