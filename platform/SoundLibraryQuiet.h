#pragma once
// Keeps the sound libraries under PortAudio from flooding the terminal.
// When PortAudio starts, its ALSA layer opens every device name in the ALSA
// configuration and its JACK layer looks for a server; each failure of that
// probing is printed by the library (some eighty lines per start, more with
// no sound server), burying the receiver's own one-line messages.
//
// With the handlers installed, everything the libraries say while probing
// (between enterProbing and leaveProbing) is dropped. What they say at any
// other time (a stream that underran, a server that went away) is counted,
// the first message kept, and takeReport hands both to a normal thread to
// print as one line. The handlers may run in a stream's callback thread, so
// they never print, lock or allocate.

#include <QString>

#include <cstdarg>

class SoundLibraryQuiet {
 public:
  // Installs the ALSA handler, and JACK's error and info functions when
  // PortAudio has loaded libjack; once per process, before PortAudio starts.
  static void install();

  // Brackets the library's start and end, which probe; they nest.
  static void enterProbing();
  static void leaveProbing();

  // The messages since the last report, as one line ("" when none), and
  // the count starts again.
  static QString takeReport();

  // The handlers as the libraries call them.
  static void alsaMessage(const char* file, int line, const char* function, int err,
                          const char* fmt, ...);
  static void jackMessage(const char* text);

 private:
  static void keep(const char* prefix, const char* fmt, va_list args);
};
