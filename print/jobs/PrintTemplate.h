// The print template: the one text with which a caller says what to print,
// turned into the chain of print jobs.
//
// A template reads: a print key; optionally an argument part "(name=value;
// ...)"; optionally "=" and a layout file; optionally "#INIPATH=" and the
// folder of the settings files. The parts are found by searching, the
// argument part first, so "INIPATH=" must come last and the key must stand
// before the "=" of the layout. "\(", "\)", "\=" and "\;" protect those
// characters; they are turned back only inside the arguments.
//
// Without key and layout the request's payment mode picks the default
// chain: tiers garant prints the patient summary (job 1) and the detail for
// the insurer (job 2); every other mode the detail alone.
//
// The parser reads the manager's current request (payment mode, language,
// ESR type) and writes two things into it while it builds the jobs: the
// in-favour-of text of an ESR_INFAVOR argument and the reprint mark of a
// detail copy. Its log lines go to the manager's session log.
#ifndef CORVANTA_PRINT_PRINTTEMPLATE_H
#define CORVANTA_PRINT_PRINTTEMPLATE_H

#include <array>
#include <optional>
#include <string_view>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "print/jobs/PrintJob.h"

class ManagerContext;

class PrintTemplate {
 public:
  // The print keys, in lower case; a template's key is compared after it is
  // put in lower case.
  static constexpr std::array<std::u16string_view, 6> kPrintKeys = {
      u"patsummary", u"pat2patsummary", u"patdetail", u"pat2patdetail", u"hcsummary", u"hcdetail"};

  explicit PrintTemplate(ManagerContext& manager) : m_manager(manager) {}

  // Parses a template (not a report-project path) into jobs. 0 with the
  // chain in jobs; 1 after one log line, with jobs empty.
  LONG fillPrintSpecs(const CBstrEx& printTemplate, PrintJobChain& jobs);

  // One job for a key. Without a layout file the key's default layout in
  // the module folder is used; nothing when that does not exist. The
  // arguments must end with ";" (as fillPrintSpecs leaves them).
  std::optional<PrintJob> BuildPrintJob(const CBstrEx& printKey, const CBstrEx& layoutFile,
                                        const CBstrEx& iniFolder, const CBstrEx& arguments,
                                        int jobIndex);

  // The default layout file name of a key, for the request's payment mode
  // and language, such as "MDInvoiceRequest400_TG_Detail_dt.mvs".
  CBstrEx GetLayoutFileName(const CBstrEx& printKey) const;

  // The argument part as variables (head first); takes the job's PDF target
  // and the request's in-favour-of text on the way. An item given twice
  // counts once; an item without "=" is logged and dropped.
  PrintVariableList ParsePrintArguments(const CBstrEx& arguments, int jobIndex, PrintJob& job);

  // True when the variable named the job's PDF target and the job took it.
  // A refused target (existing file, missing folder) is logged and gives
  // false, leaving the variable to the list.
  bool SetPdfArgument(const PrintVariable& variable, int jobIndex, PrintJob& job);

  // A WEBSTAMP argument keeps the element of its job and, when a stamp is
  // printed, gets an empty SENDER_ID entry in front. The result is head
  // first: [SENDER_ID,] the variable. Other variables come back unchanged.
  PrintVariableList AddPrintArgument(PrintVariable variable, int jobIndex);

 private:
  // "***DBG_MGR_VAL_%2.2f: [%s] %s [%s]" as a comment of code 0.
  void LogParse(double marker, std::u16string_view subject, std::u16string_view verb,
                std::u16string_view object) const;
  void LogLine(const std::string& text, LONG code) const;

  ManagerContext& m_manager;
};

#endif
