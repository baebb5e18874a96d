#include "print/jobs/PrintTemplate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "common/AsciiText.h"
#include "common/ModuleFolder.h"
#include "comrt/comdef.hpp"
#include "comrt/format.hpp"
#include "comrt/private_files.hpp"
#include "model/CMDInvoiceRequest.h"
#include "model/ManagerContext.h"
#include "print/jobs/PrintKeyVariables.h"
#include "print/jobs/PrintMessages.h"
#include "print/jobs/PrintPath.h"

namespace {

using Text = std::u16string;
using TextView = std::u16string_view;

// The protected forms of "\(", "\)", "\=" and "\;".
constexpr TextView kOpenEscape = u"@@@";
constexpr TextView kCloseEscape = u"###";
constexpr TextView kEqualsEscape = u"&&&";
constexpr TextView kSemicolonEscape = u"~~~";

constexpr TextView kIniPath = u"INIPATH=";

// Every from (left to right, not overlapping) becomes to, in one pass over
// the text: a template may hold hundreds of thousands of escapes.
void ReplaceAll(Text& text, TextView from, TextView to) {
  if (from.empty()) return;
  std::size_t pos = text.find(from);
  if (pos == Text::npos) return;
  Text out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (; pos != Text::npos; pos = text.find(from, done)) {
    out.append(text, done, pos - done);
    out.append(to);
    done = pos + from.size();
  }
  out.append(text, done, Text::npos);
  text = std::move(out);
}

Text Lower(TextView text) {
  Text lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), ascii::ToLower);
  return lower;
}

bool EqualsNoCase(TextView a, TextView b) {
  return std::ranges::equal(a, b, {}, ascii::ToLower, ascii::ToLower);
}

TextView Trimmed(TextView text) {
  const auto blank = [](char16_t c) { return ascii::IsSpace(c); };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), std::make_reverse_iterator(first), blank);
  return TextView(first, last.base());
}

// The items of an argument text (each ends with ";"; text after the last
// one is no item), and which of them repeats an earlier one. The repeats
// are found in an open table of item numbers in one block; a node per item
// would scatter a long template's items over the heap. Each item's hash is
// known before the items are walked, so the table slot of an item a few
// places ahead is fetched while the current one is parsed: a table of
// hundreds of thousands of items does not fit the processor's caches.
class ArgumentItems {
 public:
  explicit ArgumentItems(TextView text) : m_text(text) {
    for (std::size_t start = 0, end; (end = text.find(u';', start)) != TextView::npos;
         start = end + 1) {
      const std::size_t hash = std::hash<TextView>{}(text.substr(start, end - start));
      m_items.push_back(
          {hash, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});
    }
    std::size_t size = 16;
    while (size < 2 * m_items.size()) size *= 2;
    m_slots.resize(size);
    m_mask = size - 1;
  }

  std::size_t Count() const { return m_items.size(); }
  TextView ItemText(std::size_t k) const {
    return m_text.substr(m_items[k].start, m_items[k].length);
  }

  // False when item k has the text of an earlier one. Asked of every item in
  // turn.
  bool IsFirst(std::size_t k) {
    constexpr std::size_t kAhead = 16;
    if (k + kAhead < m_items.size())
      __builtin_prefetch(&m_slots[m_items[k + kAhead].hash & m_mask], 1);
    const std::size_t hash = m_items[k].hash;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
      Slot& slot = m_slots[i];
      if (slot.tag == 0) {
        slot = {tag, static_cast<std::uint32_t>(k)};
        return true;
      }
      // The tag spares most looks at another item, which may lie anywhere.
      if (slot.tag == tag && m_items[slot.item].hash == hash && ItemText(slot.item) == ItemText(k))
        return false;
    }
  }

 private:
  // The hash's upper half, never 0, which marks a free slot.
  static std::uint32_t Tag(std::size_t hash) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32) | 1u;
  }
  // A BSTR holds fewer than 2^31 characters, so fewer items.
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t item = 0;
  };
  struct Item {
    std::size_t hash;
    std::uint32_t start;
    std::uint32_t length;
  };
  TextView m_text;
  std::vector<Item> m_items;
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
};

bool IsPrintKey(TextView key) {
  return std::find(PrintTemplate::kPrintKeys.begin(), PrintTemplate::kPrintKeys.end(), key) !=
         PrintTemplate::kPrintKeys.end();
}

bool IsWebstamp(const PrintVariable& variable) {
  return variable.bstrName.View().starts_with(u"WEBSTAMP");
}

const CMDInvoiceRequest& RequestOf(const ManagerContext& manager) {
  if (manager.Request() == nullptr) _com_issue_error(E_POINTER);
  return *manager.Request();
}

// The parts of a template, found by searching in this order: the argument
// part (cut out first, so it may stand anywhere), the settings folder after
// "INIPATH=", the layout file after the first "=", and the key before it.
struct TemplateParts {
  Text key;
  // Ends with ";" unless empty.
  Text arguments;
  // Ends with a separator; empty when the template names none.
  Text iniFolder;
  // The template holds "=": a layout file is named, perhaps empty.
  bool namesLayout = false;
  Text layoutFile;
};

TemplateParts SplitTemplate(TextView printTemplate) {
  TemplateParts parts;
  Text rest(printTemplate);
  ReplaceAll(rest, u"\\(", kOpenEscape);
  ReplaceAll(rest, u"\\)", kCloseEscape);
  ReplaceAll(rest, u"\\=", kEqualsEscape);
  ReplaceAll(rest, u"\\;", kSemicolonEscape);

  const std::size_t open = rest.find(u'(');
  if (open != Text::npos) {
    const std::size_t close = rest.find(u')');
    if (close != Text::npos && close > open + 1) {
      parts.arguments = rest.substr(open + 1, close - open - 1);
      rest.erase(open, close - open + 1);
    }
  }
  ReplaceAll(rest, u"()", u"");
  Text& arguments = parts.arguments;
  if (!arguments.empty() && arguments.back() != u';') arguments += u';';
  // "~~~" stays until the values are split.
  ReplaceAll(arguments, kOpenEscape, u"(");
  ReplaceAll(arguments, kCloseEscape, u")");
  ReplaceAll(arguments, kEqualsEscape, u"=");

  if (const std::size_t ini = rest.find(kIniPath); ini != Text::npos) {
    parts.iniFolder = rest.substr(ini + kIniPath.size());
    rest.erase(ini);
    std::erase(rest, u'#');
    if (!PrintPath::EndsWithSeparator(CBstrEx(parts.iniFolder))) parts.iniFolder += u'\\';
  }
  if (const std::size_t equals = rest.find(u'='); equals != Text::npos) {
    parts.namesLayout = true;
    parts.layoutFile = rest.substr(equals + 1);
    rest.erase(equals);
  }
  parts.key = Lower(rest);
  return parts;
}

}  // namespace

void PrintTemplate::LogLine(const std::string& text, LONG code) const {
  m_manager.Log().LogMessage(text, code);
}

void PrintTemplate::LogParse(double marker, TextView subject, TextView verb,
                             TextView object) const {
  LogLine(
      comrt::format_utf8("***DBG_MGR_VAL_%2.2f: [%ls] %ls [%ls]", marker, subject, verb, object),
      0);
}

LONG PrintTemplate::fillPrintSpecs(const CBstrEx& printTemplate, PrintJobChain& jobs) {
  jobs.clear();
  const TemplateParts parts = SplitTemplate(printTemplate.View());
  const Text& key = parts.key;
  const Text& layoutFile = parts.layoutFile;
  if (parts.namesLayout && !PrintPath::Exists(CBstrEx(layoutFile))) {
    LogParse(10.6, u"printFile", u"does not exist", layoutFile);
    return 1;
  }
  if (!key.empty() && !IsPrintKey(key)) {
    LogParse(10.5, u"printKey", u"is unknown", key);
    return 1;
  }
  if (key.empty() && !layoutFile.empty()) {
    LogParse(10.7, u"printKey empty, printFile", u"is", layoutFile);
    return 1;
  }

  const CBstrEx folder(parts.iniFolder);
  const CBstrEx args(parts.arguments);
  const auto add = [&](TextView jobKey, int jobIndex, TextView subject, TextView object) {
    std::optional<PrintJob> job =
        BuildPrintJob(CBstrEx(jobKey), CBstrEx(layoutFile), folder, args, jobIndex);
    if (!job) {
      // The chain is printed whole or not at all.
      jobs.clear();
      LogParse(10.5, subject, u"unsuccessful for", object);
      return false;
    }
    jobs.push_back(std::move(*job));
    return true;
  };
  if (!key.empty()) return add(key, 1, u"fillPrintSpec args", parts.arguments) ? 0 : 1;
  if (RequestOf(m_manager).Header().m_ePaymentMode != 0)
    return add(u"hcdetail", 1, u"fillPrintSpecs", u"hcdetail_TP") ? 0 : 1;
  if (!add(u"patsummary", 1, u"fillPrintSpecs", u"patsummary")) return 1;
  return add(u"hcdetail", 2, u"fillPrintSpecs", u"hcdetail_TG") ? 0 : 1;
}

std::optional<PrintJob> PrintTemplate::BuildPrintJob(const CBstrEx& printKey,
                                                     const CBstrEx& layoutFile,
                                                     const CBstrEx& iniFolder,
                                                     const CBstrEx& arguments, int jobIndex) {
  PrintJob job;
  const CBstrEx defaultName = GetLayoutFileName(printKey);
  if (layoutFile.IsEmpty()) {
    const CBstrEx layout = GetModuleFolder() + defaultName;
    if (!PrintPath::Exists(layout)) return std::nullopt;
    job.bstrLayoutFile = layout;
    job.bstrSettingsFile = iniFolder.IsEmpty() ? layout : iniFolder + defaultName;
  } else {
    job.bstrLayoutFile = layoutFile;
    job.bstrSettingsFile = layoutFile;
    if (!iniFolder.IsEmpty()) {
      CBstrEx settings = iniFolder + CBstrEx(Lower(PrintPath::FileName(layoutFile).View()));
      PrintPath::ReplaceInFileName(settings, u".mvs", u".mvd");
      job.bstrSettingsFile = PrintPath::Exists(settings) ? settings : iniFolder + defaultName;
    }
  }
  job.bstrPrintKey = printKey;
  // Lower case is the settings file's name for comparisons and sections;
  // PrintPath finds the file whatever its spelling.
  job.bstrSettingsFile.MakeLower();
  PrintPath::ReplaceInFileName(job.bstrSettingsFile, u".mvs", u".mvd");

  PrintVariableList parsed = ParsePrintArguments(arguments, jobIndex, job);
  // The key's entries stand in front of the arguments. Each is put in front
  // of its list, so they are gathered on their own and the arguments, which
  // may be hundreds of thousands, are moved behind them once.
  PrintKeyVariables keyVariables(m_manager);
  keyVariables.AddPrintKeyVariables(job.variables, printKey);
  keyVariables.AddEsrAmountVariables(job.variables, printKey);
  if (job.variables.empty()) {
    job.variables = std::move(parsed);
  } else {
    job.variables.reserve(job.variables.size() + parsed.size());
    std::move(parsed.begin(), parsed.end(), std::back_inserter(job.variables));
  }
  return job;
}

CBstrEx PrintTemplate::GetLayoutFileName(const CBstrEx& printKey) const {
  const CMDInvoiceRequest& request = RequestOf(m_manager);
  Text name;
  if (printKey.View().find(u"summary") != TextView::npos) {
    name = u"InvoiceRequest400_Summary";
  } else {
    name = u"MDInvoiceRequest400";
    switch (request.Header().m_ePaymentMode) {
      case 0:
        name += u"_TG";
        break;
      case 1:
      case 3:
        name += u"_TP";
        break;
      default:
        break;
    }
    name += u"_Detail";
  }
  switch (request.Language()) {
    case 2:
      name += u"_fr";
      break;
    case 3:
      name += u"_it";
      break;
    case 4:
      name += u"_en";
      break;
    default:
      name += u"_dt";
      break;
  }
  name += u".mvs";
  return CBstrEx(name);
}

PrintVariableList PrintTemplate::ParsePrintArguments(const CBstrEx& arguments, int jobIndex,
                                                     PrintJob& job) {
  // Gathered last entry first and turned round at the end: putting each
  // entry in front of the list as it comes would move the whole list each
  // time.
  PrintVariableList reversed;
  ArgumentItems items(arguments.View());
  reversed.reserve(items.Count());
  for (std::size_t k = 0; k < items.Count(); ++k) {
    if (!items.IsFirst(k)) continue;
    const TextView item = items.ItemText(k);
    const std::size_t equals = item.find(u'=');
    if (equals == TextView::npos) {
      LogParse(11.1, item, u" has no =", u"DROPPED");
      continue;
    }
    const TextView name = Trimmed(item.substr(0, equals));
    const TextView valueText = item.substr(equals + 1);
    CBstrEx value;
    if (valueText.find(kSemicolonEscape) == TextView::npos) {
      value = CBstrEx(valueText);
    } else {
      Text unescaped(valueText);
      ReplaceAll(unescaped, kSemicolonEscape, u";");
      value = CBstrEx(unescaped);
    }

    if (name.starts_with(u"ESR_INFAVOR_") || name == u"ESR_IN_FAVOR") {
      m_manager.SetEsrInFavorOf(value);
      continue;
    }
    PrintVariable variable{CBstrEx(name), std::move(value)};
    if (SetPdfArgument(variable, jobIndex, job)) continue;
    if (!IsWebstamp(variable)) {
      reversed.push_back(std::move(variable));
      continue;
    }
    PrintVariableList entries = AddPrintArgument(std::move(variable), jobIndex);
    std::move(entries.rbegin(), entries.rend(), std::back_inserter(reversed));
  }
  std::reverse(reversed.begin(), reversed.end());
  return reversed;
}

bool PrintTemplate::SetPdfArgument(const PrintVariable& variable, int jobIndex, PrintJob& job) {
  const TextView name = variable.bstrName.View();
  const bool noPrint = EqualsNoCase(name, u"PDF_NOPRINT");
  if (!noPrint && !EqualsNoCase(name, u"PDF")) return false;
  job.bPdfWanted = 1;
  if (noPrint) job.bNoPrint = 1;

  // Job n takes element n of the list; a value without a comma serves both.
  const TextView value = variable.bstrValue.View();
  const std::size_t comma = value.find(u',');
  Text target(comma == TextView::npos ? value
              : jobIndex == 2         ? value.substr(comma + 1)
                                      : value.substr(0, comma));
  target.erase(0, target.find_first_not_of(u','));
  // One path for the check and for the write: "\" separates as "/" does,
  // and a file to be written is the name as written (a name that differs
  // only in case is another file here).
  std::replace(target.begin(), target.end(), u'\\', u'/');
  const CBstrEx targetText(target);

  using namespace print_message;
  const auto refuse = [&](UINT message, const CBstrEx& insert) {
    job.nPdfRefusal = message;
    job.bstrPdfRefusal = insert;
  };
  // A path of the other platform ("C:\temp\x.pdf") names a drive, which
  // this computer has not: not a relative path, but the wrong kind.
  if (target.size() >= 2 && target[1] == u':' &&
      (ascii::IsUpper(target[0]) || ascii::IsLower(target[0]))) {
    job.bPdfWanted = 0;
    refuse(kPdfWindowsPath, targetText);
    LogLine(comrt::format("PDF file [%ls] names a drive - do nothing", target), 11);
    return false;
  }
  // A relative target would be written wherever the caller's working
  // folder happens to be.
  if (!target.empty() && target.front() != u'/') {
    job.bPdfWanted = 0;
    refuse(kPdfWithoutFolder, targetText);
    LogLine(comrt::format_utf8("PDF file [%ls] is no absolute path - do nothing", target), 11);
    return false;
  }
  if (PrintPath::ExistsAsWritten(targetText)) {
    job.bPdfWanted = 0;
    // An existing PDF is never replaced: a PDF_NOPRINT job would end with
    // no output at all, and a PDF job would print its paper without the
    // PDF asked for.
    refuse(kPdfExists, targetText);
    LogLine(comrt::format_utf8("PDF file [%ls] exists - do nothing", target), 11);
    return false;
  }
  const int nameStart = PrintPath::FileNameStart(targetText);
  const CBstrEx folder = nameStart > 1 ? PrintPath::Folder(targetText) : CBstrEx(u"");
  if (folder.IsEmpty() || !PrintPath::ExistsAsWritten(folder)) {
    job.bPdfWanted = 0;
    // An empty element asks for no PDF.
    if (!target.empty()) {
      if (folder.IsEmpty())
        refuse(kPdfWithoutFolder, targetText);
      else
        refuse(kPdfFolderMissing, folder);
    }
    LogLine(comrt::format_utf8("PDF directory [%ls] does not exist - do nothing", folder.View()),
            11);
    return false;
  }
  // What a killed export left in the folder (patient data, of any target)
  // goes first, also when this call is refused later on.
  comrt::SweepStaleFilesOfStemEnding(folder.ToUtf8(), ".partial", "");
  // The folder must take the PDF: the export's own partial file is made
  // there and removed again (a read-only file system, no permission).
  std::string probe;
  const int fd = comrt::CreateUniqueFile(
      folder.ToUtf8(), PrintPath::FileName(targetText).ToUtf8() + ".partial", "", probe);
  if (fd < 0) {
    const int error = errno;
    job.bPdfWanted = 0;
    // The name, not the folder, when the export's partial file beside the
    // target cannot have so long a name.
    if (error == ENAMETOOLONG) {
      refuse(kPdfNameTooLong, targetText);
      LogLine(comrt::format_utf8("PDF file name [%ls] is too long - do nothing", target), 11);
      return false;
    }
    refuse(kPdfFolderNotWritable, folder);
    job.nPdfRefusalErrno = error;
    LogLine(comrt::format_utf8("PDF directory [%ls] cannot be written - do nothing", folder.View()),
            11);
    return false;
  }
  ::close(fd);
  ::unlink(probe.c_str());
  job.bstrPdfFile = targetText;
  job.bstrPdfFolder = folder;
  return true;
}

PrintVariableList PrintTemplate::AddPrintArgument(PrintVariable variable, int jobIndex) {
  if (!IsWebstamp(variable)) return {std::move(variable)};
  const TextView value = variable.bstrValue.View();
  const std::size_t comma = value.find(u',');
  bool senderBlank = false;
  Text kept;
  if (jobIndex == 2) {
    if (comma != TextView::npos) kept = value.substr(comma + 1);
    senderBlank = !kept.empty();
  } else {
    kept = value.substr(0, comma);
    senderBlank = !kept.empty() || comma == TextView::npos;
  }
  variable.bstrValue = CBstrEx(kept);
  PrintVariableList entries{std::move(variable)};
  if (senderBlank) AddPrintVariable(entries, CBstrEx(u"SENDER_ID"), CBstrEx(u""));
  return entries;
}
