// What the system information of the session log is made of: the running
// system's name and version, registry texts and the status of files.
#ifndef CORVANTA_COMMON_SYSTEMINFO_H
#define CORVANTA_COMMON_SYSTEMINFO_H

#include <string>
#include <string_view>

#include "comrt/registry.h"
#include "comrt/types.h"

// The version facts of a system, as the version mapping reads them.
struct OsVersionFacts {
  // The platform ids of the Windows version structure, and Linux.
  enum Platform : DWORD { Win32s = 0, Windows9x = 1, WindowsNT = 2, Linux = 0x100 };

  DWORD platform = Win32s;
  DWORD major = 0;
  DWORD minor = 0;
  DWORD build = 0;
  // The service-pack text (Windows) or the kernel's release text (Linux).
  std::string servicePack;
  // The "ProductType" registry value of an NT system: WINNT, LANMANNT or
  // SERVERNT.
  std::string productType;
  // The kernel's name (Linux).
  std::string systemName;
};

// The name and version text of a system. Windows names follow the Windows
// version table; Linux gives the kernel's name and "major.minor.patch
// release". Both start empty; Win32s and 9x fill only the name.
void MapOsVersion(const OsVersionFacts& facts, std::string& name, std::string& version);

// The facts of the running kernel (uname).
OsVersionFacts ReadRunningOsVersion();

// MapOsVersion of the running system.
void GetWindowsVersion(std::string& name, std::string& version);

// Reads a text value (valueName null: the default value) of a key into text,
// at most 260 bytes with the terminator. The text is emptied first and stays
// empty on any failure; a longer value is an error (ERROR_MORE_DATA).
// Returns the Win32 error code, 0 on success.
LONG ReadRegistryString(HKEY root, const char* keyPath, const char* valueName, std::string& text);

// "#path#created#modified#size#" for a file, "#path#ERR#" when its status
// cannot be read, as 8-bit (Windows-1252) text for the log. Times are time_t
// seconds (creation: the birth time where the file system keeps one, else
// the status-change time).
// The path (UTF-8) is reported lower-cased, with
// "%systemroot%" replaced by the environment variable SystemRoot; the file
// is looked up with its own case, and path receives that looked-up form.
std::string GetFileStatusText(std::string& path);

#endif
