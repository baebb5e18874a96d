#include "print/preview/ObjectAdjustmentProfile.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "comrt/format.hpp"
#include "comrt/profile.h"
#include "comrt/win32.h"

namespace {

constexpr DWORD kErrInvalidParameter = 87;
constexpr DWORD kErrInsufficientBuffer = 122;
constexpr DWORD kDriverNameSize = 260;
// Room for the lines of a section: far beyond what a form has objects for.
constexpr DWORD kSectionSize = 1 << 20;

std::string DriverName(const std::string& path, const std::string& computer) {
  if (computer.empty()) return {};
  char buffer[kDriverNameSize] = {};
  GetPrivateProfileStringA(computer.c_str(), "DriverName", "", buffer, sizeof buffer, path.c_str());
  return buffer;
}

// The lines of a section; false when they did not fit.
bool SectionLines(const std::string& path, const std::string& section,
                  std::vector<std::string>& lines) {
  // Made once for the thread and never cleared: a fresh megabyte for every
  // read would be zeroed and faulted in for every form, and only the pages
  // a read writes are ever touched. The list the read writes ends with two
  // zeros; so does the buffer before it (a read that fails writes nothing).
  thread_local const std::unique_ptr<char[]> buffer(new char[kSectionSize]);
  buffer[0] = buffer[1] = '\0';
  const DWORD n =
      GetPrivateProfileSectionA(section.c_str(), buffer.get(), kSectionSize, path.c_str());
  if (n >= kSectionSize - 2) return false;
  for (const char* p = buffer.get(); *p; p += std::string_view(p).size() + 1) lines.emplace_back(p);
  return true;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// A signed decimal as "%d" reads it: blanks, a sign, digits; clamped to 32
// bits. Answers where the number ends, or null when there is none.
const char* ReadInt(const char* p, const char* end, LONG& value) {
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  int64_t v = 0;
  const char* from = p;
  if (p < end && *p == '+') ++p;
  const auto [stop, ec] = std::from_chars(p, end, v);
  if (stop == p || (from != p && p < end && *p == '-')) return nullptr;
  if (ec == std::errc::result_out_of_range) v = *p == '-' ? INT32_MIN : INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  if (v > INT32_MAX) v = INT32_MAX;
  value = LONG(v);
  return stop;
}

// A name the file can hold as one key: no '=', no line break, not a
// section header or comment.
bool WritableName(const std::string& name) {
  if (name.empty() || name.front() == '[' || name.front() == ';') return false;
  if (name.front() == ' ' || name.back() == ' ') return false;
  return name.find_first_of("=\r\n") == std::string::npos;
}

}  // namespace

std::string ObjectAdjustmentProfile::SectionToRead(const std::string& path,
                                                   const std::string& computer) {
  const std::string driver = DriverName(path, computer);
  if (driver.empty()) return kDefaultSection;
  std::vector<std::string> lines;
  if (SectionLines(path, driver, lines) && !lines.empty()) return driver;
  return kDefaultSection;
}

std::string ObjectAdjustmentProfile::SectionToWrite(const std::string& path,
                                                    const std::string& computer) {
  const std::string driver = DriverName(path, computer);
  return driver.empty() ? kDefaultSection : driver;
}

ObjectAdjustment ObjectAdjustmentProfile::ParseEntry(std::string_view name,
                                                     std::string_view value) {
  ObjectAdjustment entry{std::string(name), 0, 0};
  const char* end = value.data() + value.size();
  const char* p = ReadInt(value.data(), end, entry.lDx);
  if (!p || p == end || *p != ',') return entry;
  ReadInt(p + 1, end, entry.lDy);
  return entry;
}

DWORD ObjectAdjustmentProfile::Read(const std::string& path, const std::string& computer,
                                    std::vector<ObjectAdjustment>& list, int& location) {
  list.clear();
  std::vector<std::string> lines;
  if (!SectionLines(path, SectionToRead(path, computer), lines)) {
    location = kLocRead;
    return kErrInsufficientBuffer;
  }
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    const std::string_view name = std::string_view(line).substr(0, eq);
    // The first of several equal keys counts, as for a single key read.
    bool seen = false;
    for (const ObjectAdjustment& e : list) seen = seen || SameNoCase(e.bstrName, name);
    if (seen) continue;
    const std::string_view value =
        eq == std::string::npos ? std::string_view("0,0") : std::string_view(line).substr(eq + 1);
    list.push_back(ParseEntry(name, value));
  }
  return 0;
}

DWORD ObjectAdjustmentProfile::Write(const std::string& path, const std::string& computer,
                                     const std::vector<ObjectAdjustment>& list, int& location) {
  std::string block;
  for (const ObjectAdjustment& e : list) {
    if (!WritableName(e.bstrName)) {
      location = kLocName;
      return kErrInvalidParameter;
    }
    block += comrt::format("%s=%d,%d", e.bstrName, e.lDx, e.lDy);
    block.push_back('\0');
  }
  block.push_back('\0');
  if (!WritePrivateProfileSectionA(SectionToWrite(path, computer).c_str(), block.data(),
                                   path.c_str())) {
    location = kLocWrite;
    const DWORD err = GetLastError();
    return err != 0 ? err : DWORD{1003};
  }
  return 0;
}
