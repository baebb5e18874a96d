/*
 * Keeps a printer record in a settings file, with one section per computer, and lets the user edit
 * it. PrinterSetup() is the full round: PrinterSettingsProfile() reads the record,
 * RunPrinterDialog() changes it, and PrinterSettingsProfile() writes it back. When the stored
 * printer is unknown, reading falls back to a common section and then to a printer whose share or
 * port matches a section, and this may itself write to the file. Failures go into one shared error
 * state in which the first error stands; CauseText() and ReportText() turn it into words.
 */
#include "print/printers/PrinterDocument.h"

#include <climits>
#include <cstring>
#include <vector>

#include "common/AsciiText.h"
#include "common/MessageTable.h"
#include "comrt/codepage.h"
#include "comrt/profile.h"
#include "print/jobs/LayoutVariants.h"
#include "print/jobs/PrintMessages.h"
#include "print/printers/PrintSetupDialog.h"
#include "print/printers/SystemCause.h"

namespace {

// The record's value keys in the order they are read and written, with the
// defaults of a section that names a printer (a letter page).
struct ValueKey {
  const char* name;
  const char* fallback;
};
// Fields::longs, kCopiesKey, kScaleKey and the kLocations table in PrinterSettingsProfile() all
// count by this order, so a key added or moved here must be added or moved there too.
constexpr ValueKey kValueKeys[] = {
    {"Copies", "1"},         {"Collate", "0"},       {"DefaultSource", "0"}, {"Duplex", "1"},
    {"PrintQuality", "0"},   {"PrintScale", "100"},  {"Orientation", "0"},   {"PageSize", "1"},
    {"PageHeight", "15839"}, {"PageWidth", "12239"}, {"MarginLeft", "0"},    {"MarginRight", "0"},
    {"MarginTop", "0"},      {"MarginBottom", "0"}};

// The record's fields in the order of kValueKeys.
struct Fields {
  // Binds to the record without copying it, so the record must outlive this object. Slots 0 and 5
  // of longs are null because Copies and PrintScale are SHORT; loops must handle these two indexes
  // before they follow a pointer.
  explicit Fields(PrinterSettings& r)
      : longs{nullptr,       &r.Collate,     &r.DefaultSource, &r.Duplex,      &r.PrintQuality,
              nullptr,       &r.Orientation, &r.PageSize,      &r.PageHeight,  &r.PageWidth,
              &r.MarginLeft, &r.MarginRight, &r.MarginTop,     &r.MarginBottom},
        copies(r.Copies),
        scale(r.PrintScale) {}
  LONG* longs[14];
  SHORT& copies;
  SHORT& scale;
};
constexpr int kCopiesKey = 0;
constexpr int kScaleKey = 5;

// The leading decimal number of a text (blanks and a sign allowed), 0
// without digits, clamped to 32 bits.
LONG LeadingNumber(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    // Held at 2^32 after each digit, so a long run of digits cannot overflow the 64-bit value,
    // while the result still lies beyond the 32-bit limits tested below. "99999999999" ends as
    // INT32_MAX, "-99999999999" as INT32_MIN, and " -12abc" as -12.
    if (value > 1LL << 32) value = 1LL << 32;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return LONG(value);
}

std::string ProfileString(const char* ini, const char* section, const char* key,
                          const char* fallback, DWORD size) {
  // The size counts the closing zero and must be at least 1; a longer value is cut to size - 1
  // characters.
  std::vector<char> buffer(size, '\0');
  GetPrivateProfileStringA(section, key, fallback, buffer.data(), size, ini);
  return buffer.data();
}

// Writes a printer detail; an empty or unsafe one deletes its key.
void WriteDetail(const char* ini, const char* section, const char* key, const std::string& value) {
  const bool keep = !value.empty() && IsSafeProfileText(value.c_str());
  // A null value removes the key, so a detail of the printer stored before does not linger beside
  // the new name. The result is dropped: a detail that cannot be written does not fail the caller.
  WritePrivateProfileStringA(section, key, keep ? value.c_str() : nullptr, ini);
}

// A printer name read from a settings file, as UTF-8: a file written in
// the 8-bit code page (a settings file of before) holds its name in
// Windows-1252, which is taken as such; UTF-8 stays as it is.
void NameAsUtf8(char* buffer, DWORD size) {
  const std::string_view read(buffer);
  if (comrt::is_valid_utf8(read)) return;
  const std::string name = comrt::ansi_to_utf8(read);
  // The text can grow on conversion, as a "ü" is one byte in Windows-1252 and two in UTF-8. If the
  // result and its closing zero do not fit, the buffer keeps the bytes that were read.
  if (name.size() >= size) return;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
}

}  // namespace

// A line break would start a new line in the file, and a "]" would end a section header early.
// Null is refused, but an empty text passes, so callers that need a value must test for that
// themselves.
bool IsSafeProfileText(const char* text) { return text && !std::strpbrk(text, "\r\n]"); }

BOOL PrinterExists(const char* name) { return name && comrt::Printers().Exists(name); }

std::string GetMSDefaultPrinter() { return comrt::Printers().DefaultPrinter(); }

// Replaces the whole target section, so keys that stood only in the target are lost. Copying a
// section onto itself succeeds without touching the file.
BOOL CopyProfileSection(const char* ini, const char* source, const char* target) {
  if (std::strcmp(source, target) == 0) return TRUE;
  if (!IsSafeProfileText(target)) return FALSE;
  constexpr DWORD kSize = 1024;
  char buffer[kSize];
  // A return of the size less 2, here 1022, is how this call reports a section that did not fit.
  // Stopping here keeps a cut section from being written over the target.
  if (GetPrivateProfileSectionA(source, buffer, kSize, ini) == kSize - 2) return FALSE;
  return WritePrivateProfileSectionA(target, buffer, ini);
}

bool PrinterDocument::NoPrinterInstalled() { return comrt::Printers().Installed().empty(); }

// The first error stands until it is cleared, so a caller may set a general error after a failed
// call without hiding the more precise one set deeper down.
void PrinterDocument::SetError(DWORD code, int location) {
  if (m_dwError != 0) return;
  m_dwError = code;
  m_nErrorLine = location;
}

void PrinterDocument::SetErrorWithCause(DWORD code, int location, UINT message,
                                        const std::string& insert, const CauseDetail& detail) {
  // Tested here as well as in SetError(), which does not tell whether it took the code. Without
  // this the cause of a later failure would be attached to the first error. A cause left earlier
  // by NoteCause() is replaced.
  if (m_dwError != 0) return;
  SetError(code, location);
  m_nCauseMessage = message;
  m_strCauseInsert = insert;
  m_causeDetail = detail;
}

std::u16string PrinterDocument::CauseText(int language) const {
  if (m_nCauseMessage == 0) return {};
  const LanguageType lang = static_cast<LanguageType>(language);
  // The text is looked for in the language asked for, then in that of the user interface, then in
  // Swiss German, so a message missing from one language still says something.
  std::u16string_view text = FindMessage(LanguageToLangId(lang), m_nCauseMessage);
  if (text.empty()) text = FindMessage(GetUiLanguage(), m_nCauseMessage);
  if (text.empty()) text = FindMessage(kLangIdGermanSwiss, m_nCauseMessage);
  // At most one reason goes into the message: the system error number if there is one, else the
  // note on who else may write, else nothing.
  const CBstrEx why = m_causeDetail.error != 0 ? SystemCause::OfErrno(lang, m_causeDetail.error)
                      : !m_causeDetail.othersMayWrite.empty()
                          ? SystemCause::OfOthersMayWrite(lang, m_causeDetail.othersMayWrite)
                          : CBstrEx(u"");
  return FormatMessageInserts(text, comrt::from_utf8(m_strCauseInsert), why.View(), u"");
}

// Without a cause the caller's text for the code is used. A cause marked complete stands alone;
// any other is followed by a detail in brackets, as in "cause (detail)", where a print server's
// fault takes precedence over the text for the error code.
std::u16string PrinterDocument::ReportText(int language, std::u16string_view codeText) const {
  if (m_nCauseMessage == 0) return std::u16string(codeText);
  if (m_causeDetail.complete) return CauseText(language);
  const LanguageType lang = static_cast<LanguageType>(language);
  const CBstrEx detail = m_causeDetail.server.kind != comrt::ServerFault::Kind::kNone
                             ? SystemCause::OfServer(lang, m_causeDetail.server)
                             : SystemCause::OfWin32(lang, m_dwError);
  std::u16string text = CauseText(language);
  if (!detail.IsEmpty()) text += u" (" + std::u16string(detail.View()) + u")";
  return text;
}

void PrinterDocument::NoteCause(UINT message, const std::string& insert,
                                const CauseDetail& detail) {
  // Stores a cause without raising an error. A later SetError() leaves the cause in place, so the
  // two are reported together. The first noted cause stands, and nothing is noted once an error is
  // set.
  if (m_dwError != 0 || m_nCauseMessage != 0) return;
  m_nCauseMessage = message;
  m_strCauseInsert = insert;
  m_causeDetail = detail;
}

// Returns the message that explains why a printer cannot be used, or 0 when it is found, running
// and accepting jobs. The name comes back for use in the message: the printer's own, or that of a
// silent print server. The server argument may be null and is filled only together with
// kNoPrintServer.
UINT PrinterDocument::DiagnosePrinter(const std::string& printer, std::string& name,
                                      comrt::ServerFault* server) {
  using namespace print_message;
  comrt::PrinterSystem& printers = comrt::Printers();
  name = printer.empty() ? printers.DefaultPrinter() : printer;
  // The printer asked for alone: its state as the spooler tells it now.
  if (!name.empty()) {
    if (const std::optional<comrt::PrinterInfo> p = printers.State(name)) {
      name = p->name;
      // Tested before the accepting flag, so a printer that is both stopped and not accepting is
      // reported as stopped.
      if (p->stopped) return kPrinterStopped;
      if (!p->accepting) return kPrinterNotAccepting;
      return 0;
    }
  }
  const std::vector<comrt::PrinterInfo> installed = printers.Installed();
  // An empty list has three explanations, tried in this order: a server that stays silent, a
  // server that cannot be reached, and, with no fault known, no printer installed.
  if (installed.empty()) {
    // A server that took the request and stayed silent: its name says it.
    std::string silent = printers.NotAnswering();
    if (!silent.empty()) {
      name = std::move(silent);
      return kPrintServerSilent;
    }
    comrt::ServerFault fault = printers.Unreachable();
    if (fault.kind == comrt::ServerFault::Kind::kNone) return kNoPrinterInstalled;
    if (server) *server = std::move(fault);
    return kNoPrintServer;
  }
  // Printers exist at this point. An empty name means that none was asked for and there is no
  // default; otherwise the named printer is not known to the system.
  if (name.empty()) return kNoDefaultPrinter;
  return kPrinterRemoved;
}

std::string PrinterDocument::JobPrinter(const char* iniPath) {
  PrinterSettings record;
  InitPrinterSettings(record);
  // This read is not free of effects: it can set the error state and, when the stored printer is
  // unknown, copy sections within the file. A missing path, a failed read and an empty name all
  // lead to the default printer.
  if (iniPath && *iniPath && PrinterSettingsProfile(record, iniPath, 1) && record.DeviceName[0])
    return record.DeviceName;
  return GetMSDefaultPrinter();
}

void PrinterDocument::LogMessage(const char*) {}

void PrinterDocument::Log(const char* label, const char* value) {
  // A null value is logged as empty text. SetMSDefaultPrinter() relies on this, as it logs its
  // name before testing it for null.
  LogMessage((std::string(label) + ": " + (value ? value : "")).c_str());
}

void PrinterDocument::Log(const char* label, long value) {
  Log(label, std::to_string(value).c_str());
}

// ---- Printer dialogs ------------------------------------------------------------------

BOOL PrinterDocument::RunPrinterDialog(PrinterSettings& record, BOOL* cancelled, BOOL returnDefault,
                                       int kind) {
  JobSettings prepared;
  // A block is prepared only when the record names a printer and the default is not asked for,
  // because RunSetupDialog() refuses a block together with returnDefault. Kind 0 is the page
  // setup, any other value the print setup.
  const bool withBlock = !returnDefault && record.DeviceName[0];
  if (withBlock) prepared = JobSettings::FromRecord(record);
  const JobSettings* block = withBlock ? &prepared : nullptr;
  return kind == 0 ? RunPageSetupDialog(record, block, returnDefault, cancelled)
                   : RunPrintSetupDialog(record, block, returnDefault, cancelled);
}

BOOL PrinterDocument::RunPageSetupDialog(PrinterSettings& record, const JobSettings* prepared,
                                         BOOL returnDefault, BOOL* cancelled) {
  return RunSetupDialog(record, prepared, returnDefault, cancelled, true);
}

BOOL PrinterDocument::RunPrintSetupDialog(PrinterSettings& record, const JobSettings* prepared,
                                          BOOL returnDefault, BOOL* cancelled) {
  return RunSetupDialog(record, prepared, returnDefault, cancelled, false);
}

// Returns TRUE for a cancelled dialog too and then leaves the record as it was, so callers must
// look at the cancelled flag before they use the record.
BOOL PrinterDocument::RunSetupDialog(PrinterSettings& record, const JobSettings* prepared,
                                     BOOL returnDefault, BOOL* cancelled, bool pageSetup) {
  if (cancelled) *cancelled = 0;
  if (prepared && returnDefault) {
    SetError(ERROR_INVALID_PARAMETER, pageSetup ? kLocPageSetupBlocks : kLocPrintSetupBlocks);
    return FALSE;
  }
  JobSettings job;
  if (prepared) {
    job = *prepared;
  } else {
    // Without a prepared block the job starts from an initialised record and the default printer,
    // whose name may be empty.
    PrinterSettings initial;
    InitPrinterSettings(initial);
    job = JobSettings::FromRecord(initial);
    job.printer = GetMSDefaultPrinter();
  }
  // 1 means accepted, 0 cancelled, and -1 that there is no printer to work with. With
  // returnDefault no dialog is shown and the 1 stands, provided there is a default printer.
  int answer = 1;
  if (!returnDefault)
    answer = ShowPrinterDialog(job, pageSetup);
  else if (job.printer.empty())
    answer = -1;  // no default printer
  if (answer < 0) {
    // No printer to choose: the code is this road's own, so the cause
    // stands alone, with what the system said of a print server that
    // could not be reached.
    std::string name;
    CauseDetail detail;
    const UINT cause = DiagnosePrinter(job.printer, name, &detail.server);
    SetErrorWithCause(ERROR_INVALID_DATA, pageSetup ? kLocPageSetupFailed : kLocPrintSetupFailed,
                      cause, name, detail);
    return FALSE;
  }
  if (answer == 0) {
    if (cancelled) *cancelled = 1;
    return TRUE;
  }
  if (!job.ToRecord(record, pageSetup)) {
    SetError(kErrorInvalidPrinterName, pageSetup ? kLocPageSetupName : kLocPrintSetupName);
    return FALSE;
  }
  return TRUE;
}

// Gives the answer codes RunSetupDialog() expects. The job is changed only when the dialog is
// accepted, so a cancelled one leaves it untouched.
int PrinterDocument::ShowPrinterDialog(JobSettings& job, bool pageSetup) {
  if (NoPrinterInstalled()) return -1;
  PrintSetupDialog dialog(m_hParent, job, pageSetup, DialogLanguage());
  if (dialog.exec() != QDialog::Accepted) return 0;
  job = dialog.Settings();
  return 1;
}

// ---- Default printer and paper source of this process ---------------------------------

BOOL PrinterDocument::SetMSDefaultPrinter(const char* name) {
  Log("SetMSDefaultPrinter: begin ", name);
  if (!name || !*name) {
    Log("ERR - SetMSDefaultPrinter: !pPrinterName ", "");
    return FALSE;
  }
  comrt::PrinterSystem& printers = comrt::Printers();
  const std::optional<comrt::PrinterInfo> printer = printers.Find(name);
  if (!printer) {
    Log("ERR - SetMSDefaultPrinter: W2K lpfSetDefaultPrinter ", name);
    return FALSE;
  }
  // The name found in the printer system is stored, not the text passed in, which may be spelled
  // differently.
  printers.SetDefaultOverride(printer->name);
  Log("SetMSDefaultPrinter: end TRUE ", name);
  return TRUE;
}

BOOL PrinterDocument::SetPrinterDevice(const char* name, SHORT newSource, SHORT* oldSource) {
  Log("SetPrinterDevice: begin", long(newSource));
  comrt::PrinterSystem& printers = comrt::Printers();
  const std::optional<comrt::PrinterInfo> printer =
      name ? printers.Find(name) : std::optional<comrt::PrinterInfo>();
  if (!printer) {
    Log("ERR SetPrinterDevice: !bFlag || (hPrinter == NULL", 0L);
    return FALSE;
  }
  // The old source has to be read before the override is set, or the caller would get the new one
  // back and could not restore the former.
  if (oldSource) *oldSource = printers.Source(printer->name);
  printers.SetSourceOverride(printer->name, newSource);
  Log("SetPrinterDevice: after", "TRUE");
  return TRUE;
}

BOOL PrinterDocument::ReadMiscellaneousSettings(const char* ini) {
  if (!ini || !*ini) {
    SetError(kErrorInvalidName, kLocMiscNoIni);
    return FALSE;
  }
  auto read = [&](const char* key, BOOL& member) {
    const std::string value = ProfileString(ini, "Miscellaneous", key, "", 30);
    // A missing or empty key leaves the member as it is. Any other text sets it: "true" in any
    // case turns it on, everything else turns it off, even "1".
    if (!value.empty()) member = ascii::EqualNoCase(value, "TRUE");
  };
  read("ShowProgress", m_bShowProgress);
  read("PrintFromPreview", m_bPrintFromPreview);
  return TRUE;
}

// ---- The printer per computer ---------------------------------------------------------

std::string PrinterDocument::GetComputerNameText() { return ::GetComputerNameText(); }

std::string PrinterDocument::ComputerSection() {
  const std::string name = GetComputerNameText();
  // A computer name that is empty or cannot stand in a section header shares the common section.
  return name.empty() || !IsSafeProfileText(name.c_str()) ? kCommonSection : name;
}

// Reads or writes the record in this computer's section. A read starts from an initialised record
// and may succeed with an empty DeviceName, which means that no printer is stored or found;
// callers have to test for that.
BOOL PrinterDocument::PrinterSettingsProfile(PrinterSettings& r, const char* ini, BOOL read) {
  if (!ini || !*ini) {
    SetError(kErrorInvalidName, kLocProfileNoIni);
    return FALSE;
  }
  const std::string section = ComputerSection();
  Fields fields(r);
  if (read) {
    InitPrinterSettings(r);
    // The name must be read before the values: for an unknown printer this call can copy another
    // section into this computer's section, and the loop below then reads the copied values.
    if (!ReadDeviceName(ini, section.c_str(), sizeof r.DeviceName, r.DeviceName)) {
      SetError(ERROR_INSUFFICIENT_BUFFER, kLocProfileName);
      return FALSE;
    }
    if (!r.DeviceName[0]) return TRUE;
    m_printerSwitch.bForceMSPrint =
        BOOL(GetPrivateProfileIntA(section.c_str(), "FORCE_MSPRINT", 0, ini));
    for (int i = 0; i < 14; ++i) {
      const LONG value = LeadingNumber(
          ProfileString(ini, section.c_str(), kValueKeys[i].name, kValueKeys[i].fallback, 100)
              .c_str());
      if (i == kCopiesKey)
        fields.copies = SHORT(value);
      else if (i == kScaleKey)
        fields.scale = SHORT(value) == 0 ? SHORT(100) : SHORT(value);
      else
        *fields.longs[i] = value;
    }
    return TRUE;
  }
  if (!WriteDeviceName(ini, section.c_str(), r.DeviceName)) {
    SetErrorWithCause(GetLastError(), kLocProfileWriteName, print_message::kSettingsNotWritten,
                      ini);
    return FALSE;
  }
  // The error location reported for each key, in the order of kValueKeys: a failure to write
  // PrintScale, index 5, is reported as 3712.
  static constexpr int kLocations[14] = {3682, 3688, 3694, 3700, 3706, 3712, 3719,
                                         3725, 3731, 3737, 3743, 3749, 3755, 3761};
  // Writing stops at the first failure. The device name and the keys before it have been written
  // by then, so the section can hold a mix of new and old values.
  for (int i = 0; i < 14; ++i) {
    const long value = i == kCopiesKey  ? long(fields.copies)
                       : i == kScaleKey ? long(fields.scale)
                                        : long(*fields.longs[i]);
    if (!WritePrivateProfileStringA(section.c_str(), kValueKeys[i].name,
                                    std::to_string(value).c_str(), ini)) {
      SetErrorWithCause(GetLastError(), kLocations[i], print_message::kSettingsNotWritten, ini);
      return FALSE;
    }
  }
  return TRUE;
}

BOOL PrinterDocument::ReadDeviceName(const char* ini, const char* section, DWORD size,
                                     char* buffer) {
  // A return of size - 1 means that the name filled the buffer and may be cut. The error is set,
  // and the search goes on with the part that was read.
  if (GetPrivateProfileStringA(section, "DeviceName", "", buffer, size, ini) >= size - 1)
    SetError(ERROR_INSUFFICIENT_BUFFER, kLocReadName);
  NameAsUtf8(buffer, size);
  // A print that sends nothing to paper takes the printer at its word.
  if (buffer[0] && (comrt::PrintServerIsUnused() || PrinterExists(buffer))) return TRUE;
  // Reached when the section has no name or names a printer the system does not know. The buffer
  // is then overwritten with the result of the search.
  return ResolveDeviceName(ini, section, size, buffer);
}

// Tries the printer of the common section first, then any installed printer that a section of the
// file matches by share or port. It returns TRUE with an empty buffer when neither yields one;
// FALSE is left for a name that fills the buffer.
BOOL PrinterDocument::ResolveDeviceName(const char* ini, const char* section, DWORD size,
                                        char* buffer) {
  if (GetPrivateProfileStringA(kCommonSection, "DeviceName", "", buffer, size, ini) >= size - 1) {
    SetError(ERROR_INSUFFICIENT_BUFFER, kLocResolveName);
    return FALSE;
  }
  NameAsUtf8(buffer, size);
  if (!buffer[0]) return TRUE;
  if (comrt::PrintServerIsUnused() || PrinterExists(buffer)) {
    // The copy comes first because it replaces the whole section and would wipe out details
    // written before it. When the section is the common one, both calls do nothing.
    CopyProfileSection(ini, kCommonSection, section);
    WritePrinterDetails(ini, buffer, section);
    return TRUE;
  }
  const std::string found = FindMatchingPrinter(ini, section);
  // This also empties the buffer when nothing matched, so the unknown name from the common section
  // does not reach the caller.
  std::snprintf(buffer, size, "%s", found.c_str());
  // A match brings the details up to date. Without one, the computer's section gets an empty
  // DriverName, while the common section is left alone.
  if (!found.empty())
    WritePrinterDetails(ini, buffer, section);
  else if (std::strcmp(section, kCommonSection) != 0)
    WritePrivateProfileStringA(section, "DriverName", "", ini);
  return TRUE;
}

BOOL PrinterDocument::WriteDeviceName(const char* ini, const char* section, const char* name) {
  if (!IsSafeProfileText(name) || !IsSafeProfileText(section)) {
    // The caller takes its error code from GetLastError(), so a name refused here must set one
    // itself, as a failed write does.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!WritePrivateProfileStringA(section, "DeviceName", name, ini)) return FALSE;
  // The details follow the name but do not affect the result: once the name is written, the call
  // succeeds.
  WritePrinterDetails(ini, name, section);
  return TRUE;
}

void PrinterDocument::WritePrinterDetails(const char* ini, const char* name, const char* section) {
  // The common section serves several computers, so it is given no server, port, share or driver
  // of a single one.
  if (std::strcmp(section, kCommonSection) == 0 || !IsSafeProfileText(section)) return;
  const std::optional<comrt::PrinterInfo> printer = comrt::Printers().Find(name ? name : "");
  // For a printer the system does not know, details already in the section stay as they are.
  if (!printer) return;
  WriteDetail(ini, section, "ServerName", printer->server);
  WriteDetail(ini, section, "PortName", printer->port);
  WriteDetail(ini, section, "ShareName", printer->share);
  WriteDetail(ini, section, "DriverName", printer->driver);
}

// Takes the first installed printer, in the system's order, that any section matches. The search
// has a lasting effect: on a match the section found has been copied over the one passed in.
std::string PrinterDocument::FindMatchingPrinter(const char* ini, const char* section) {
  for (const comrt::PrinterInfo& printer : comrt::Printers().Installed())
    if (MatchPrinterSection(ini, section, printer)) return printer.name;
  return "";
}

BOOL PrinterDocument::MatchPrinterSection(const char* ini, const char* section,
                                          const comrt::PrinterInfo& printer) {
  constexpr DWORD kSize = 1024;
  char names[kSize] = {};
  // The names come as one block, each ended by a zero and the last followed by an empty one. The
  // loop steps from name to name and stops at the empty one or after 49 sections.
  if (GetPrivateProfileSectionNamesA(names, kSize, ini) == 0) return FALSE;
  constexpr int kMaxSections = 49;
  const char* s = names;
  for (int n = 0; *s && n < kMaxSections; ++n, s += std::strlen(s) + 1) {
    // The fallback stands for a missing key. An empty fallback could not be told from an empty
    // value, and for PortName it would equal the port of a printer that has none.
    const std::string share = ProfileString(ini, s, "ShareName", "@nothing_found@", 260);
    // The share is the port's last part: "q" must not match "\\srv\q1".
    const std::string tail = "\\" + share;
    // With the share "q1" the tail is "\q1", which ends the port "\\srv\q1". An empty share is
    // ruled out, since its tail would be a lone backslash.
    bool match = !share.empty() && printer.port.size() >= tail.size() &&
                 printer.port.compare(printer.port.size() - tail.size(), tail.size(), tail) == 0;
    if (!match) {
      const std::string port = ProfileString(ini, s, "PortName", "@nothing_found@", 260);
      // A port with a colon, such as "LPT1:", is a local one that bears the same name on many
      // computers, so equal names do not show that it is the same printer.
      match = port == printer.port && printer.port.find(':') == std::string::npos;
    }
    if (match) {
      CopyProfileSection(ini, s, section);
      return TRUE;
    }
  }
  return FALSE;
}

// Runs the steps in a fixed order and stops at the first that fails, leaving the error set by that
// step.
BOOL PrinterDocument::PrinterSetup(BOOL returnDefault, const char* ini) {
  PrinterSettings record;
  std::memset(&record, 0, sizeof record);
  m_bCancelled = 0;
  if (!ini || !*ini) {
    SetError(kErrorInvalidName, kLocSetupNoIni);
    return FALSE;
  }
  if (!PrinterSettingsProfile(record, ini, TRUE)) return FALSE;
  if (!RunPrinterDialog(record, &m_bCancelled, returnDefault, m_nPrinterDialogKind)) return FALSE;
  // Cancelling counts as success, and the record is not written back; callers tell it from a saved
  // setup by m_bCancelled. The read above may still have changed the file if it had to look for
  // the printer.
  if (m_bCancelled) return TRUE;
  return PrinterSettingsProfile(record, ini, FALSE);
}
