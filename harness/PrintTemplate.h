// What the print actions hand to the component: the print template made from
// the chosen form, the [PRINT] switches of Quillet.ini, the request type and
// language a form's path names, and the parts of a template that a batch
// run checks (its layout file and its PDF targets). No widgets here.
#pragma once

#include <string>
#include <vector>

#include "Corvanta400.h"

namespace quillet {

// The print mode handed in the time-stamp argument of Print: a normal print,
// the layout designer, or the object adjustment of layout scripts.
inline constexpr LONG kPrintModeNormal = 0;
inline constexpr LONG kPrintModeDesigner = -42;
inline constexpr LONG kPrintModeAdjust = -21;

// The [PRINT] section of Quillet.ini; a missing file or key gives the
// defaults.
struct PrintSettings {
  std::string printTemplate;  // TEMPLATE: replaces the template of the chosen form when set
  bool preview = true;        // PREVIEW (1): the preview action shows the preview
  bool setup = false;         // SETUP (0): the printer dialog before printing
  bool designer = false;      // DESIGNER (0)
  bool adjust = false;        // ADJUST (0)

  // The print mode of the preview action: ADJUST wins over DESIGNER.
  LONG PreviewCode() const {
    return adjust ? kPrintModeAdjust : designer ? kPrintModeDesigner : kPrintModeNormal;
  }
};

PrintSettings ReadPrintSettings(const std::string& iniPath);

// Protocol text (template keys, form names, language names) in lower case by
// ASCII's rules: only A-Z change, whatever the host locale says (a Turkish
// one has no lower-case "I" in ASCII).
std::string AsciiLower(std::string text);

// The template of a form of the forms folder: the folder and the form's
// name, and with prefix the print key its path names ("patSummary=" for a
// path holding "summary", "hcDetail=" for one holding "detail", which wins),
// the folder included. An empty form gives an empty template.
std::string FormTemplate(const std::string& formsDir, const std::string& form, bool withPrefix);

// The request type and the language that a form's path names ("_summary_",
// "_tp_detail_", "_tg_detail_"; "_fr", "_it", else German), without regard to
// case.
RequestType RequestTypeOfForm(const std::string& form);
LanguageType LanguageOfForm(const std::string& form);

// A template taken apart as the component reads it.
struct TemplateParts {
  std::string key;     // the print key as written; empty when none
  std::string layout;  // the layout file as written; empty when none
  // Where the layout file begins in the template; npos when there is none.
  size_t layoutAt = std::string::npos;
  // The PDF target of job 1 and, for a template without print key and
  // layout (the default set), that of job 2; empty when there is none.
  std::string pdfJob1;
  std::string pdfJob2;

  // The PDF targets of the jobs the template makes for an invoice: the
  // default set has a second job only for a tiers garant invoice. Without
  // duplicates; empty when no PDF argument is given.
  std::vector<std::string> PdfTargets(bool tiersGarant) const;
};

TemplateParts ParseTemplate(const std::string& printTemplate);

// The template with a layout file that is not given as an absolute path
// taken in formsDir (which ends with "/"), as the dialog's forms list does.
std::string ResolveLayout(const std::string& printTemplate, const std::string& formsDir);

}  // namespace quillet
