// Object adjustment per printer: the shifts of the settings file applied to
// the loaded script, the settings file read and written, and the run in
// which the user edits the shifts (dialog 113 over the hidden dialog 111).
#include <new>

#include "common/CatchSet.h"
#include "comrt/codepage.h"
#include "comrt/format.hpp"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintMessages.h"
#include "print/jobs/PrintPath.h"
#include "print/mirvale/MirvaleBase.h"
#include "print/preview/CSetupObjectsDlg.h"
#include "print/preview/ObjectAdjustmentProfile.h"

namespace {

constexpr DWORD kErrInvalidFunction = 1;
constexpr DWORD kErrInvalidHandle = 6;
constexpr DWORD kErrOutOfMemory = 14;
constexpr DWORD kErrPrinting = 63;
constexpr DWORD kErrInvalidName = 123;
constexpr DWORD kErrCanNotComplete = 1003;

// These mark the place of a failure: those ending in Catch go to CatchSiteAt, the rest to SetError
// beside the error code.
enum : int {
  kLocAttached = 1119,
  kLocNoWindow = 1126,
  kLocNoControl = 1133,
  kLocEditCatch = 1149,
  kLocEdit = 1151,
  kLocDestroy = 1161,
  kLocCleanupCatch = 1168,
  kLocCleanup = 1170,
  kLocSetNoControl = 1949,
  kLocSetNoScript = 1958,
  kLocSetNames = 1993,
  kLocSetCatch = 2022,
  kLocSet = 2024,
  kLocSetClearCatch = 2033,
  kLocSetClear = 2035,
  kLocProfileNoPath = 4000,
  kLocProfileCatch = 4099,
  kLocProfile = 4101,
  kLocAdjustCatch = 4193,
  kLocAdjust = 4195,
};

std::string Utf8(const CBstrEx& text) {
  return comrt::to_utf8(std::u16string_view(text.c_str(), text.Length()));
}

}  // namespace

BOOL MirvaleBase::AdjustObjects(CMirvale* control, const std::vector<ObjectAdjustment>& list,
                                SHORT first, SHORT last) {
  if (!control) return 0;
  const bool ran = RunUnderCatchSet(CatchSiteAt(kLocAdjustCatch), [&] {
    const SHORT top = control->GetStatus();
    // Passes count from 1 and an end out of range is pulled in: with a status of 5, first 0 and
    // last 0 give passes 1 to 5. A first above the last runs no pass and still returns 1.
    if (first < 1) first = 1;
    if (last < 1 || last > top) last = top;
    for (SHORT pass = first; pass <= last; ++pass) {
      if (pass - first + 1 == 50) {
        LogMessage(comrt::format("AdjustObjects: %d %d %d", pass, first, last).c_str());
      }
      control->SetObjectEditMode(pass);
      // Both shifts go back to zero on each pass, because the document entry below sets only the
      // parts that are not zero.
      control->SetGlobalShiftX(0);
      control->SetGlobalShiftY(0);
      bool moved = false;
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (i + 1 == 1000) {
          LogMessage(comrt::format("AdjustObjects: %d %d", LONG(i), LONG(list.size())).c_str());
        }
        const ObjectAdjustment& entry = list[i];
        // An object is moved to its present position plus the shift, so a left of 1000 and an lDx
        // of -50 give 950. Names that cannot be selected on this pass are skipped without error,
        // except the reserved name, which shifts the whole document.
        if (control->SelectObject(entry.bstrName.c_str()) != 0) {
          const LONG x = control->GetObjectLeft() + entry.lDx;
          const LONG y = control->GetObjectTop() + entry.lDy;
          control->AdjustObjectX(entry.bstrName.c_str(), x);
          control->AdjustObjectY(entry.bstrName.c_str(), y);
          moved = true;
        } else if (entry.bstrName == ObjectAdjustment::kDocumentShift) {
          if (entry.lDx != 0) control->SetGlobalShiftX(entry.lDx);
          if (entry.lDy != 0) control->SetGlobalShiftY(entry.lDy);
        }
      }
      if (moved) control->RefreshObjects();
    }
  });
  if (!ran) {
    SetError(kErrCanNotComplete, kLocAdjust);
    return 0;
  }
  return 1;
}

BOOL MirvaleBase::AdjustmentProfile(std::vector<ObjectAdjustment>& list, const char* path,
                                    BOOL bRead) {
  if (!path) {
    SetError(kErrInvalidName, kLocProfileNoPath);
    return 0;
  }
  DWORD error = 0;
  int location = 0;
  // A profile the user cannot trust reads as empty: no adjustment is made.
  if (bRead)
    if (const std::string why = PrintPath::Distrusted(path); !why.empty())
      LogMessage(("adjustments not used: " + why).c_str());
  // Read and Write get location to fill with their place of failure, which is reported with the
  // code they return. An exception is reported under kLocProfile instead.
  const bool ran = RunUnderCatchSet(CatchSiteAt(kLocProfileCatch), [&] {
    const std::string computer = GetComputerNameText();
    error = bRead ? ObjectAdjustmentProfile::Read(path, computer, list, location)
                  : ObjectAdjustmentProfile::Write(path, computer, list, location);
  });
  if (!ran) {
    SetError(kErrCanNotComplete, kLocProfile);
    return 0;
  }
  if (error != 0) {
    if (bRead)
      SetError(error, location);
    else
      SetErrorWithCause(error, location, print_message::kSettingsNotWritten, path);
    return 0;
  }
  return 1;
}

BOOL MirvaleBase::RunObjectAdjustment() {
  m_bCancelled = 0;
  // A run needs the object to itself: with a control already attached it stops before making a
  // window.
  if (m_spMirvale) {
    SetError(kErrInvalidFunction, kLocAttached);
    return 0;
  }
  if (!CreateHidden()) {
    SetError(kErrInvalidHandle, kLocNoWindow);
    m_spMirvale = nullptr;
    return 0;
  }
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocNoControl);
    return 0;
  }
  BOOL result = 0;
  if (!RunUnderCatchSet(CatchSiteAt(kLocEditCatch),
                        [&] { result = SetObjectAdjustments(m_bCancelled); })) {
    SetError(kErrCanNotComplete, kLocEdit);
    result = 0;
  }
  // The flag outranks a good result and is cleared, so that it does not count against the next
  // run.
  if (m_bControlError) {
    m_bControlError = 0;
    SetError(kErrPrinting, kLocEdit);
    result = 0;
  }
  // The cleanup runs whether the edit succeeded, failed or threw, and can only turn the result to
  // 0. The control is let go after the attempt to destroy the window.
  if (!RunUnderCatchSet(CatchSiteAt(kLocCleanupCatch), [&] {
        if (!CleanDoc()) result = 0;
        DestroyWindow();
        if (HasWindow()) {
          SetError(kErrInvalidHandle, kLocDestroy);
          result = 0;
        }
      })) {
    SetError(kErrCanNotComplete, kLocCleanup);
    result = 0;
  }
  m_spMirvale = nullptr;
  return result;
}

// Loads the script, collects its object names, runs the dialog and writes the settings file only
// after OK. Cancelling alone does not make the result 0 and is told by cancelled, so a caller must
// look at both.
BOOL MirvaleBase::SetObjectAdjustments(BOOL& cancelled) {
  cancelled = 0;
  if (!m_spMirvale) {
    SetError(kErrInvalidHandle, kLocSetNoControl);
    return 0;
  }
  if (m_bstrScriptPath.Length() == 0) {
    SetError(kErrInvalidName, kLocSetNoScript);
    return 0;
  }
  BOOL result = 1;
  const bool ran = RunUnderCatchSet(CatchSiteAt(kLocSetCatch), [&] {
    m_spMirvale->ClearDocument();
    LoadScript(std::u16string(m_bstrScriptPath.c_str(), m_bstrScriptPath.Length()));
    const std::string ini = Utf8(m_bstrIniPath);
    std::vector<ObjectAdjustment> entries;
    if (!AdjustmentProfile(entries, ini.c_str(), 1)) {
      result = 0;
      return;
    }
    std::vector<std::string> names;
    const SHORT top = m_spMirvale->GetStatus();
    // Names are gathered pass by pass, passes and objects both counting from 1; a name met on two
    // passes is listed twice.
    for (SHORT pass = 1; pass <= top; ++pass) {
      if (pass == 50) LogMessage(comrt::format("SetObjectAdjustments: %d %d", pass, top).c_str());
      m_spMirvale->SetObjectEditMode(pass);
      const SHORT count = m_spMirvale->GetObjectCount();
      for (SHORT i = 1; i <= count; ++i) {
        if (i == 1000) LogMessage(comrt::format("SetObjectAdjustments1: %d %d", i, count).c_str());
        std::string name = m_spMirvale->GetObjectName(i);
        // A failed push_back gets its own error here. The return leaves just the lambda, so the
        // document is still cleared below.
        try {
          names.push_back(std::move(name));
        } catch (const std::bad_alloc&) {
          SetError(kErrOutOfMemory, kLocSetNames);
          result = 0;
          return;
        }
      }
    }
    // The dialog works on names and entries through pointers, so both must live until exec has
    // returned.
    CSetupObjectsDlg dialog(m_hParent, &names, &entries, m_eLanguage);
    const int outcome = dialog.exec();
    if (outcome == QDialog::Accepted) {
      if (!AdjustmentProfile(entries, ini.c_str(), 0)) result = 0;
    } else {
      cancelled = 1;
    }
  });
  if (!ran) {
    // A script that does not load has set its own error already.
    result = 0;
  }
  if (result == 0) SetError(kErrCanNotComplete, kLocSet);
  // Clearing stands outside the first catch set so that it also follows a failure or an exception
  // there.
  if (!RunUnderCatchSet(CatchSiteAt(kLocSetClearCatch), [&] { m_spMirvale->ClearDocument(); })) {
    SetError(kErrCanNotComplete, kLocSetClear);
    result = 0;
  }
  return result;
}
