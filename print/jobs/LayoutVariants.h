// The variants of a layout that a job's settings file may ask for before
// the job prints:
// - the address zone: [Global] Addresszone=left picks the summary layout
//   whose address block sits on the left ("_summaryLeft_"), when it exists;
// - the ESR patch: for printers whose driver needs the coding line in
//   pieces ([<computer>] DriverName, then [ESR_<driver>] PAT_ESR_PATCH), a
//   copy of the summary layout in which the coding-line object is replaced
//   by four objects that print ESR_LINE1 to ESR_LINE4 (EsrLineParts names
//   them), made only for a slip whose line is split in those pieces
//   (EsrLineParts::PrintsInPieces).
//
// The copy is written into the process's private folder (PrintTempFolder)
// under the layout's name with "_dummy.mvs" in place of ".mvs", not
// beside the layout: layout folders may be shared or read-only.
#ifndef CORVANTA_PRINT_LAYOUTVARIANTS_H
#define CORVANTA_PRINT_LAYOUTVARIANTS_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/CBstrEx.h"
#include "print/jobs/EsrLineParts.h"
#include "print/jobs/PrintJob.h"

class ManagerContext;

// The name of this computer: the system's name, whole, else the registry's
// value of it; trailing white space and then trailing backslashes removed.
std::string GetComputerNameText();
// The same with the system's answer given; empty means the call failed.
std::string GetComputerNameText(std::string_view systemName);

class LayoutVariants {
 public:
  // The statement of the coding-line object that the patch replaces (the
  // closing quote keeps ESR_CODINGLINE1 and the like out).
  static constexpr std::string_view kCodingLineStatement = "mv.AddObject \"ESR_CODINGLINE\"";

  explicit LayoutVariants(ManagerContext& manager) : m_manager(manager) {}

  // The layout the job is to print: the lower-cased path; for a summary
  // layout with Addresszone=left the left variant's lower-cased path when
  // that file exists, else the layout as it came in.
  CBstrEx SelectAddressZoneLayout(const CBstrEx& layout, const CBstrEx& settingsFile) const;

  // Writes the patched copy when the settings switch it on for this
  // computer's driver and the request's slip prints its line in pieces, and
  // makes it the job's layout; true when it did.
  bool PatchEsrLayout(PrintJob& job) const;

  // The lengths of the pieces after the first of a coding line: 14, 14 and
  // 11 for the usual line with a 27-digit reference.
  using PieceChars = std::array<std::size_t, EsrLineParts::kPieceCount - 1>;
  static constexpr PieceChars kUsualPieceChars = {14, 14, 11};
  static PieceChars PieceCharsOf(const CBstrEx& codingLine);

  // Copies layout to the private folder's file copyName with every
  // coding-line statement replaced by the four piece statements, set where
  // the replaced line stood by the pieces' lengths, every line ending in
  // CR LF; the copy's path in copyPath. True when the whole layout was
  // copied.
  static bool WriteEsrPatchedLayout(const CBstrEx& layout, std::string_view copyName,
                                    std::string& copyPath,
                                    const PieceChars& pieceChars = kUsualPieceChars);

 private:
  void Log(const std::string& text) const;

  ManagerContext& m_manager;
};

#endif
