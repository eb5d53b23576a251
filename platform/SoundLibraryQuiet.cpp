#include "SoundLibraryQuiet.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<int> probing{0};
// Messages since the last report, and the first of them: a slot that one
// writer claims (empty -> writing), fills and marks full; the reader empties
// it. No thread ever waits on it.
std::atomic<unsigned> messages{0};
enum { kEmpty, kWriting, kFull };
std::atomic<int> slotState{kEmpty};
char slot[256];

bool claimSlot() {
  int expected = kEmpty;
  return slotState.compare_exchange_strong(expected, kWriting, std::memory_order_acquire);
}

void jackInfo(const char*) {}

using JackSetFunction = void (*)(void (*)(const char*));
}  // namespace

void SoundLibraryQuiet::install() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&SoundLibraryQuiet::alsaMessage);
    // libjack is there only when PortAudio was built with JACK; the receiver
    // does not link it, so its setters are looked up among what is loaded.
    if (auto setError =
            reinterpret_cast<JackSetFunction>(dlsym(RTLD_DEFAULT, "jack_set_error_function")))
      setError(&SoundLibraryQuiet::jackMessage);
    if (auto setInfo =
            reinterpret_cast<JackSetFunction>(dlsym(RTLD_DEFAULT, "jack_set_info_function")))
      setInfo(&jackInfo);
  });
}

void SoundLibraryQuiet::enterProbing() { probing.fetch_add(1, std::memory_order_acq_rel); }

void SoundLibraryQuiet::leaveProbing() { probing.fetch_sub(1, std::memory_order_acq_rel); }

void SoundLibraryQuiet::alsaMessage(const char* file, int line, const char* function, int err,
                                    const char* fmt, ...) {
  if (probing.load(std::memory_order_acquire) > 0) return;
  messages.fetch_add(1, std::memory_order_relaxed);
  if (!claimSlot()) return;
  // As ALSA's own handler words it, so that it can be looked up.
  int n = std::snprintf(slot, sizeof slot, "ALSA lib %s:%i:(%s) ", file ? file : "?", line,
                        function ? function : "?");
  if (n < 0) n = 0;
  if (fmt && size_t(n) < sizeof slot) {
    va_list args;
    va_start(args, fmt);
    const int m = std::vsnprintf(slot + n, sizeof slot - n, fmt, args);
    va_end(args);
    if (m > 0) n += m;
  }
  if (err && size_t(n) < sizeof slot)
    std::snprintf(slot + n, sizeof slot - n, ": %s", snd_strerror(err));
  slotState.store(kFull, std::memory_order_release);
}

void SoundLibraryQuiet::jackMessage(const char* text) {
  if (probing.load(std::memory_order_acquire) > 0) return;
  messages.fetch_add(1, std::memory_order_relaxed);
  if (!claimSlot()) return;
  std::snprintf(slot, sizeof slot, "JACK: %s", text ? text : "");
  slotState.store(kFull, std::memory_order_release);
}

QString SoundLibraryQuiet::takeReport() {
  const bool full = slotState.load(std::memory_order_acquire) == kFull;
  const unsigned count = messages.exchange(0, std::memory_order_relaxed);
  if (!full) {
    // A message counted but still being kept shows in the next report.
    if (count > 0) messages.fetch_add(count, std::memory_order_relaxed);
    return QString();
  }
  const QString first = QString::fromLocal8Bit(slot).trimmed();
  slotState.store(kEmpty, std::memory_order_release);
  if (count <= 1) return first;
  return QStringLiteral("%1 (and %2 more sound library messages)").arg(first).arg(count - 1);
}
