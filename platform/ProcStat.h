#pragma once
// The processor time counters of the system, read from /proc/stat: what the
// processor-load meter needs of the platform. For every processor the
// cumulative idle time, kernel time (idle included) and user time, all in
// the same unit (clock ticks), so a load is 1 - dIdle / (dKernel + dUser).

#include <QString>
#include <cstdint>
#include <vector>

struct ProcessorTimes {
  int64_t idle = 0;
  int64_t kernel = 0;  // includes idle
  int64_t user = 0;
  bool present = false;  // false: the processor's line was missing or unreadable
};

class ProcStat {
 public:
  // A file with more processor lines than this is taken as damaged.
  static constexpr int MaxProcessors = 8192;

  // The file read by readers made without a path; tests point it at a fake.
  static QString DefaultPath();
  static void SetDefaultPath(const QString& path);

  ProcStat();
  explicit ProcStat(const QString& path);

  const QString& Path() const { return path_; }

  // Number of processors (highest "cpuN" number + 1), or -1 when the file
  // cannot be read or lists no processor.
  int ProcessorCount() const;

  // Fills out with one record per processor, indexed by processor number
  // (a processor missing from the file, e.g. offline, or whose line cannot
  // be read, reads all zero and not present).
  // Returns false, leaving out untouched, when the file cannot be read or
  // lists no processor.
  bool ReadTimes(std::vector<ProcessorTimes>& out) const;

 private:
  QString path_;
};
