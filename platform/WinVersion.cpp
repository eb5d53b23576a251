/*
 * Turns the system's version numbers into a short text, with the mapping kept apart from the query
 * so that it runs on any platform.
 */
#include "WinVersion.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

QString WinVersion::FromVersionInfo(bool ok, unsigned platformId, unsigned major, unsigned minor) {
  QString version = "0.0";
  if (!ok) return version;
  // Only the NT family from Windows 2000 on has a mixer we know.
  if (platformId != 2 || major <= 4) return version;
  // A minor version without a branch, such as 6.2, keeps "0.0".
  if (major == 6) {
    if (minor == 0)
      version = "6.0";
    else if (minor == 1)
      version = "6.1";
  } else if (major == 5) {
    if (minor == 0)
      version = "5.0";
    else if (minor == 1)
      version = "5.1";
    else if (minor == 2)
      version = "5.2";
  }
  return version;
}

QString WinVersion::GetWinVersion() {
#ifdef Q_OS_WIN
  OSVERSIONINFOEXW info;
  ZeroMemory(&info, sizeof(info));
  // Must be set before the call, which reads it to tell which structure it was given.
  info.dwOSVersionInfoSize = sizeof(info);
  const BOOL ok = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
  return FromVersionInfo(ok != FALSE, info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
#else
  return QString("0.0");
#endif
}
