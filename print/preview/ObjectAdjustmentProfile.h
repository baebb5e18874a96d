// The object adjustments in the settings file of a layout script: one
// section per printer driver, chosen by the DriverName of this computer's
// section, else [ObjectAdjustment]; one line "name=dx,dy" in twips per
// object, and $DOCUMENT_GLOBAL_SHIFT for the document.
//
// A section is read whole in one read and written whole in one write, so
// that a reader never sees half of a change and a failed write leaves the
// file as it was.
#ifndef CORVANTA_PRINT_OBJECTADJUSTMENTPROFILE_H
#define CORVANTA_PRINT_OBJECTADJUSTMENTPROFILE_H

#include <string>
#include <string_view>
#include <vector>

#include "comrt/types.h"
#include "print/mirvale/ObjectAdjustment.h"

class ObjectAdjustmentProfile {
 public:
  static constexpr const char* kDefaultSection = "ObjectAdjustment";
  // Location numbers of the failures.
  enum Location : int { kLocRead = 4042, kLocList = 4062, kLocWrite = 4077, kLocName = 4090 };

  // The section that reading uses: the driver's when it holds an entry.
  static std::string SectionToRead(const std::string& path, const std::string& computer);
  // The section that writing uses: the driver's whenever one is named.
  static std::string SectionToWrite(const std::string& path, const std::string& computer);

  // Both answer 0 or a Win32 code, with the location of the failure.
  static DWORD Read(const std::string& path, const std::string& computer,
                    std::vector<ObjectAdjustment>& list, int& location);
  static DWORD Write(const std::string& path, const std::string& computer,
                     const std::vector<ObjectAdjustment>& list, int& location);

  // A value "dx,dy": what can be read of it; "12,abc" is 12, 0.
  static ObjectAdjustment ParseEntry(std::string_view name, std::string_view value);
};

#endif
