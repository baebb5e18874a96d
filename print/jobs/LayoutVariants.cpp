#include "print/jobs/LayoutVariants.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <sstream>

#include "common/AsciiText.h"
#include "common/SystemInfo.h"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "comrt/profile.h"
#include "comrt/win32.h"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "print/jobs/EsrLineParts.h"
#include "print/jobs/PrintPath.h"
#include "print/jobs/PrintTempFolder.h"

namespace {

// Longest value read from a settings file: 260 characters.
constexpr DWORD kMaxSettingChars = 260;
// The largest layout the engine loads.
constexpr std::size_t kMaxLayoutBytes = 4u << 20;

// The four pieces of the coding line in the slip's OCR font at 10 points,
// 10 characters an inch (the font's advance is 0.723 of its size: 144.6
// twips), set right-aligned one after the other so that together they
// stand where the whole line stood: the last ends at the line's right edge,
// and each one before it ends where the next begins, by the lengths of the
// pieces after it. Every piece's box starts where the line's did, so each
// has room for its text.
constexpr long kPiecePitchTenths = 1446;

// The statement the patch replaces names the whole line's object.
constexpr bool NamesLineObject(std::string_view statement) {
  const std::u16string_view object = EsrLineParts::kLineObject;
  const std::size_t open = statement.find('"');
  if (open == std::string_view::npos || statement.size() != open + object.size() + 2) return false;
  for (std::size_t i = 0; i < object.size(); ++i)
    if (char16_t(statement[open + 1 + i]) != object[i]) return false;
  return statement.back() == '"';
}
static_assert(NamesLineObject(LayoutVariants::kCodingLineStatement));

// The box of the replaced coding-line statement: left, top, right and
// height, the numbers after its kind; the piece statements' own box when
// they cannot be read.
struct CodingLineBox {
  long left = 2000, top = 15620, right = 9460, height = 156;
};

CodingLineBox ReadCodingLineBox(std::string_view statement) {
  CodingLineBox box;
  std::size_t at = statement.find(LayoutVariants::kCodingLineStatement);
  if (at == std::string_view::npos) return box;
  at += LayoutVariants::kCodingLineStatement.size();
  long numbers[5] = {};
  for (long& n : numbers) {
    while (at < statement.size() && (statement[at] == ' ' || statement[at] == '\t')) ++at;
    if (at >= statement.size() || statement[at] != ',') return box;
    ++at;
    while (at < statement.size() && (statement[at] == ' ' || statement[at] == '\t')) ++at;
    const char* first = statement.data() + at;
    const auto [end, error] = std::from_chars(first, statement.data() + statement.size(), n);
    if (error != std::errc() || n < -10000000 || n > 10000000) return box;
    at += std::size_t(end - first);
  }
  return {numbers[1], numbers[2], numbers[3], numbers[4]};
}

std::string PieceStatements(const CodingLineBox& box, const LayoutVariants::PieceChars& after) {
  long rights[EsrLineParts::kPieceCount] = {};
  long chars = 0;
  for (std::size_t i = EsrLineParts::kPieceCount; i-- > 0;) {
    rights[i] = box.right - (chars * kPiecePitchTenths + 5) / 10;
    if (i > 0) chars += long(after[i - 1]);
  }
  std::string out;
  for (std::size_t i = 0; i < EsrLineParts::kPieceCount; ++i) {
    out += comrt::format(
        "\tmv.AddObject \"%ls\", 2, %ld, %ld, %ld, %ld, \"{%ls}\", \"\", "
        "\"FontName=15;ObjectAlign=2;FontSize=10;ObjectFontName=\"\"OCR B\"\";\", "
        "\"FontName=1;ObjectAlign=0;FontSize=8;\"\r\n",
        EsrLineParts::kPieceObjects[i], box.left, box.top, rights[i], box.height,
        EsrLineParts::kPieceVariables[i]);
  }
  return out;
}

CBstrEx ReadSetting(const CBstrEx& file, std::u16string_view section, const OLECHAR* key) {
  const CBstrEx resolved = CBstrEx::FromUtf8(PrintPath::Resolve(file));
  const std::u16string sectionText(section);
  OLECHAR value[kMaxSettingChars] = {};
  GetPrivateProfileStringW(sectionText.c_str(), key, u"", value, kMaxSettingChars,
                           resolved.c_str());
  return CBstrEx(value);
}

UINT ReadSettingInt(const CBstrEx& file, std::u16string_view section, const OLECHAR* key) {
  const CBstrEx resolved = CBstrEx::FromUtf8(PrintPath::Resolve(file));
  const std::u16string sectionText(section);
  return GetPrivateProfileIntW(sectionText.c_str(), key, 0, resolved.c_str());
}

}  // namespace

std::string GetComputerNameText() {
  char name[256] = {};
  DWORD size = sizeof name;
  return GetComputerNameText(GetComputerNameA(name, &size) ? std::string_view(name, size)
                                                           : std::string_view());
}

std::string GetComputerNameText(std::string_view systemName) {
  std::string name(systemName);
  if (name.empty())
    ReadRegistryString(HKEY_LOCAL_MACHINE,
                       "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                       "ComputerName", name);
  while (!name.empty() && ascii::IsSpace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && name.back() == '\\') name.pop_back();
  return name;
}

void LayoutVariants::Log(const std::string& text) const { m_manager.Log().LogMessage(text, 11); }

CBstrEx LayoutVariants::SelectAddressZoneLayout(const CBstrEx& layout,
                                                const CBstrEx& settingsFile) const {
  CBstrEx lower = layout;
  lower.MakeLower();
  const int nameStart = PrintPath::FileNameStart(lower);
  const int summary = PrintPath::FileName(lower).Find(u"_summary_");
  if (summary < 0 || nameStart + summary == 0) return lower;

  CBstrEx zone = ReadSetting(settingsFile, u"Global", u"Addresszone");
  if (zone.CompareNoCase(CBstrEx(u"left")) != 0 || zone.IsEmpty()) return lower;
  PrintPath::ReplaceInFileName(lower, u"_summary_", u"_summaryLeft_");
  return PrintPath::Exists(lower) ? lower : layout;
}

bool LayoutVariants::PatchEsrLayout(PrintJob& job) const {
  // A slip whose line is not split prints it whole from the layout as it
  // is; its pieces would stay unfilled.
  const CMDInvoiceRequest* request = m_manager.Request();
  if (request && !EsrLineParts::PrintsInPieces(request->Esr().m_esr.eEsrType)) return false;
  const std::string computer = GetComputerNameText();
  if (computer.empty()) return false;
  const CBstrEx driver =
      ReadSetting(job.bstrSettingsFile, CBstrEx::FromUtf8(computer).View(), u"DriverName");
  if (driver.IsEmpty()) return false;
  const CBstrEx switchSection = CBstrEx(u"ESR_") + driver;
  if (ReadSettingInt(job.bstrSettingsFile, switchSection.View(), u"PAT_ESR_PATCH") == 0)
    return false;

  CBstrEx copyName = PrintPath::FileName(job.bstrLayoutFile);
  if (copyName.Replace(u".mvs", u"_dummy.mvs") == 0) {
    // Without ".mvs" the copy would take the layout's own name.
    Log(comrt::format_utf8("ESR patch of [%ls] skipped: the copy would replace the layout",
                           job.bstrLayoutFile.View()));
    return false;
  }
  // The pieces are placed by the lengths this invoice's line gives them.
  const PieceChars pieceChars =
      request ? PieceCharsOf(request->Esr().m_esr.bstrCodingLine) : kUsualPieceChars;
  std::string copyPath;
  if (!WriteEsrPatchedLayout(job.bstrLayoutFile, copyName.ToUtf8(), copyPath, pieceChars))
    return false;
  job.bstrLayoutFile = CBstrEx::FromUtf8(copyPath);
  return true;
}

LayoutVariants::PieceChars LayoutVariants::PieceCharsOf(const CBstrEx& codingLine) {
  const EsrLineParts parts = EsrLineParts::Split(codingLine);
  if (parts.line2.IsEmpty() && parts.line3.IsEmpty()) return kUsualPieceChars;
  PieceChars chars{};
  for (std::size_t i = 0; i < chars.size(); ++i)
    chars[i] = std::size_t(parts.Piece(i + 1).Length());
  return chars;
}

bool LayoutVariants::WriteEsrPatchedLayout(const CBstrEx& layout, std::string_view copyName,
                                           std::string& copyPath, const PieceChars& pieceChars) {
  // Only a layout the user can trust, as the engine reads it.
  std::string bytes;
  if (comrt::ReadTrustedFile(PrintPath::Resolve(layout), bytes, kMaxLayoutBytes) !=
      comrt::FileDistrust::kNone)
    return false;
  std::istringstream in(bytes);
  const int fd = PrintTempFolder::CreateFile(copyName, copyPath);
  if (fd < 0) return false;
  std::unique_ptr<FILE, int (*)(FILE*)> out(::fdopen(fd, "wb"), std::fclose);
  if (!out) {
    ::close(fd);
    ::unlink(copyPath.c_str());
    return false;
  }
  bool written = true;
  for (std::string line; written && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find(kCodingLineStatement) != std::string::npos) {
      const std::string pieces = PieceStatements(ReadCodingLineBox(line), pieceChars);
      written = std::fwrite(pieces.data(), 1, pieces.size(), out.get()) == pieces.size();
    } else {
      line += "\r\n";
      written = std::fwrite(line.data(), 1, line.size(), out.get()) == line.size();
    }
  }
  written = written && in.eof() && !in.bad();
  if (std::fclose(out.release()) != 0) written = false;
  // A half-written copy is of no use to anyone.
  if (!written) ::unlink(copyPath.c_str());
  return written;
}
