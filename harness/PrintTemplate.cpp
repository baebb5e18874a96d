/*
 * Builds print templates from form names, reads the print switches, and takes a template apart
 * into key, layout file and PDF targets. ParseTemplate does the main work on a Tracked copy, which
 * shrinks and grows as escapes are replaced and parts cut out while each character keeps its
 * original position. ResolveLayout relies on that position to put the forms folder into the
 * untouched template. PdfTargets then picks from the parsed jobs those that apply to the invoice.
 */
#include "PrintTemplate.h"

#include <algorithm>

#include "QuilletIni.h"
#include "comrt/profile.h"

namespace quillet {

namespace {

// Found at a position above 0, as the form rules want it.
bool HoldsAfterStart(const std::string& text, const char* part) {
  // Only the first occurrence counts: a text that begins with the part gives false even if the
  // part comes again later.
  const size_t at = text.find(part);
  return at != std::string::npos && at > 0;
}

bool Switch(const std::string& iniPath, const char* key, int defaultValue) {
  return GetPrivateProfileIntA("PRINT", key, defaultValue, iniPath.c_str()) != 0;
}

// Template text whose characters remember where they stood in the text as
// written, so that a part found after cuts can be named in the original.
struct Tracked {
  std::string text;
  // One entry for each character of text; every edit must change both together, or positions no
  // longer match.
  std::vector<size_t> origin;

  explicit Tracked(const std::string& t) : text(t), origin(t.size()) {
    for (size_t i = 0; i < t.size(); ++i) origin[i] = i;
  }
  void Erase(size_t pos, size_t count) {
    // Clipping lets a caller pass npos for "to the end". pos must not lie beyond the text, or the
    // subtraction wraps around.
    count = std::min(count, text.size() - pos);
    text.erase(pos, count);
    origin.erase(origin.begin() + static_cast<std::ptrdiff_t>(pos),
                 origin.begin() + static_cast<std::ptrdiff_t>(pos + count));
  }
  void Replace(size_t pos, size_t count, const std::string& with) {
    // All inserted characters take the position of the first one replaced. With "\(" at 5, the
    // three marks all get 5 and the character after them keeps 7.
    const size_t from = origin[pos];
    Erase(pos, count);
    text.insert(pos, with);
    origin.insert(origin.begin() + static_cast<std::ptrdiff_t>(pos), with.size(), from);
  }
  void ReplaceAll(const std::string& what, const std::string& with) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop forever.
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
      Replace(at, what.size(), with);
  }
};

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The PDF target of job 1 and job 2 in a PDF argument's value: job 1 takes
// the text before the first comma, job 2 the text after it (its leading
// commas stripped); a value without comma is both jobs' target.
void AddTargets(const std::string& value, bool twoJobs, std::string* job1, std::string* job2) {
  // For example, "a.pdf,,b.pdf" gives job 1 "a.pdf" and job 2 "b.pdf", while ",b.pdf" leaves job 1
  // empty.
  const size_t comma = value.find(',');
  if (comma == std::string::npos) {
    *job1 = value;
    if (twoJobs) *job2 = value;
    return;
  }
  *job1 = value.substr(0, comma);
  if (twoJobs) {
    const size_t from = value.find_first_not_of(',', comma);
    *job2 = from == std::string::npos ? std::string() : value.substr(from);
  }
}

}  // namespace

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

PrintSettings ReadPrintSettings(const std::string& iniPath) {
  PrintSettings settings;
  settings.printTemplate = ReadIniText(iniPath, "PRINT", "TEMPLATE", "");
  settings.preview = Switch(iniPath, "PREVIEW", 1);
  settings.setup = Switch(iniPath, "SETUP", 0);
  settings.designer = Switch(iniPath, "DESIGNER", 0);
  settings.adjust = Switch(iniPath, "ADJUST", 0);
  return settings;
}

std::string FormTemplate(const std::string& formsDir, const std::string& form, bool withPrefix) {
  if (form.empty()) return {};
  std::string text = formsDir + form;
  if (withPrefix) {
    // The lower-case copy serves the search only; the template keeps the spelling of the path.
    const std::string lower = AsciiLower(text);
    const char* prefix = "";
    if (HoldsAfterStart(lower, "summary")) prefix = "patSummary=";
    if (HoldsAfterStart(lower, "detail")) prefix = "hcDetail=";
    text = prefix + text;
  }
  return text;
}

RequestType RequestTypeOfForm(const std::string& form) {
  const std::string lower = AsciiLower(form);
  // Each later match overwrites an earlier one, so the order of the tests decides when a path
  // holds several of the parts.
  RequestType type = enRequestUndefined;
  if (HoldsAfterStart(lower, "_summary_")) type = enRequestSummary;
  if (HoldsAfterStart(lower, "_tp_detail_")) type = enRequestDetailTP;
  if (HoldsAfterStart(lower, "_tg_detail_")) type = enRequestDetailTG;
  return type;
}

LanguageType LanguageOfForm(const std::string& form) {
  const std::string lower = AsciiLower(form);
  LanguageType language = enGerman;
  if (HoldsAfterStart(lower, "_fr")) language = enFrench;
  if (HoldsAfterStart(lower, "_it")) language = enItalian;
  return language;
}

// As an example, "hcDetail=a.lay(pdf=x.pdf)" gives the key "hcDetail", the layout "a.lay" at
// position 9 and the job 1 target "x.pdf".
TemplateParts ParseTemplate(const std::string& printTemplate) {
  // The component's order: escapes protected, the argument part cut out,
  // the settings folder cut off, then the layout file after the first "=".
  Tracked t(printTemplate);
  // The marks must be in place before any search for a bracket, "=" or ";", so that an escaped
  // character is not taken for a separator.
  t.ReplaceAll("\\(", "@@@");
  t.ReplaceAll("\\)", "###");
  t.ReplaceAll("\\=", "&&&");
  t.ReplaceAll("\\;", "~~~");

  std::string arguments;
  const size_t open = t.text.find('(');
  if (open != std::string::npos) {
    const size_t close = t.text.find(')');
    // An empty pair of brackets fails this test and is removed by the replacement below instead.
    if (close != std::string::npos && close > open + 1) {
      arguments = t.text.substr(open + 1, close - open - 1);
      t.Erase(open, close - open + 1);
    }
    t.ReplaceAll("()", "");
  }
  const size_t ini = t.text.find("INIPATH=");
  if (ini != std::string::npos) {
    t.Erase(ini, std::string::npos);
    t.ReplaceAll("#", "");
  }

  TemplateParts parts;
  const size_t equals = t.text.find('=');
  // Without "=" the position is npos, and substr takes the whole text as the key.
  parts.key = t.text.substr(0, equals);
  if (equals != std::string::npos && equals + 1 < t.text.size()) {
    parts.layout = t.text.substr(equals + 1);
    // In "(pdf=x)=a.lay" the layout starts at 1 after the cut, but origin gives 8, its place in
    // the template as written.
    parts.layoutAt = t.origin[equals + 1];
  }

  // Only the default set of a template without key and layout has a second
  // job.
  const bool twoJobs = parts.key.empty() && parts.layout.empty();
  ReplaceAll(arguments, "@@@", "(");
  ReplaceAll(arguments, "###", ")");
  ReplaceAll(arguments, "&&&", "=");
  std::string job1, job2;
  size_t from = 0;
  // The second condition admits a last item without ";". After it, from is past the end and the
  // loop stops.
  for (size_t end;
       (end = arguments.find(';', from)) != std::string::npos || from < arguments.size();
       from = end + 1) {
    if (end == std::string::npos) end = arguments.size();
    const std::string item = arguments.substr(from, end - from);
    const size_t eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = AsciiLower(Trim(item.substr(0, eq)));
    if (name != "pdf" && name != "pdf_noprint") continue;
    std::string value = item.substr(eq + 1);
    // Restored only after the split at ";", so an escaped semicolon stays inside its value.
    ReplaceAll(value, "~~~", ";");
    std::string a, b;
    AddTargets(value, twoJobs, &a, &b);
    // A later PDF argument takes a job's target over.
    if (!a.empty()) job1 = a;
    if (!b.empty()) job2 = b;
  }
  parts.pdfJob1 = job1;
  parts.pdfJob2 = job2;
  return parts;
}

std::vector<std::string> TemplateParts::PdfTargets(bool tiersGarant) const {
  std::vector<std::string> targets;
  if (!pdfJob1.empty()) targets.push_back(pdfJob1);
  if (tiersGarant && !pdfJob2.empty() && pdfJob2 != pdfJob1) targets.push_back(pdfJob2);
  return targets;
}

std::string ResolveLayout(const std::string& printTemplate, const std::string& formsDir) {
  const TemplateParts parts = ParseTemplate(printTemplate);
  // layoutAt is set only together with a non-empty layout, so front() is valid once the first test
  // has passed.
  if (parts.layoutAt == std::string::npos || parts.layout.front() == '/') return printTemplate;
  std::string resolved = printTemplate;
  resolved.insert(parts.layoutAt, formsDir);
  return resolved;
}

}  // namespace quillet
