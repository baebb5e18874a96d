// The invoice form printer: prints one print job's form from the owning
// manager's current request, through the report engine (projects .lst and
// .lbl, the first base) or as a layout script (the second base, whose
// variable map fills the script's {NAME} placeholders).
//
// Every field and variable reaches the engine through the three define
// wrappers. The service rows come one at a time from the row iteration,
// grouped by tariff section (each section opened by a header on its first
// row and closed by a subtotal on its last) or merged in date order; a
// result line with the invoice total may follow. The variable catalogue
// (parties, law, treatment, invoice header, totals and payment slip) has a
// define operation per block, giving every variable its own name as sample
// value, and a fill operation, giving it its value from the request.
//
// Values are formatted independently of the process locale; names and
// values are UTF-16 throughout.
#ifndef CORVANTA_PRINT_LLINVOICE_H
#define CORVANTA_PRINT_LLINVOICE_H

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/CBstrEx.h"
#include "comrt/types.h"
#include "model/AddressRecord.h"
#include "model/ServiceRecords.h"
#include "print/invoice/CInvoicePrintDlg.h"
#include "print/invoice/CLLJob.h"
#include "print/invoice/ServiceRow.h"
#include "print/invoice/SortedRowEntry.h"

class CMDInvoiceRequest;
class InvoiceBase;
class PrintContext;

class LLInvoice : public CLLJob, public CInvoicePrintDlg {
 public:
  // Sections in their print order; every per-section array follows it.
  enum Section : int {
    kSectionTarmed,
    kSectionCantonal,
    kSectionLab,
    kSectionDrug,
    kSectionMigel,
    kSectionUnclassified,
    kSectionPhysio,
    kSectionCount
  };
  // The result line's entry of m_headerShown.
  static constexpr int kResultEntry = kSectionCount;
  // The longest sender id that still gets its underline.
  static constexpr int kMaxSenderIdChars = 160;

  struct SectionState {
    int bDone = 0;
    int bHeaderPending = 0;
  };

  LLInvoice(HWND hParent, PrintContext* pOwner, int resultLine, int layout);
  ~LLInvoice() override;

  void Init(HWND hParent, PrintContext* pOwner, int resultLine, int layout);

  // ---- One print job ---------------------------------------------------------------
  // ".lst" and ".lbl", in any case, are the report engine's projects; any
  // other layout is a layout script.
  static bool IsReportProject(std::string_view path);
  // Virtual so that tests of the dispatch can play a form.
  // Opens the job's form (the engine follows the layout file's extension):
  // 0, or an error code with the abort info set.
  virtual int Open(const char* templatePath, const char* iniPath, LONG timestamp);
  // The abort text "-1223" for a user's cancel; 1223.
  int ReportCancel();
  // The form's designer or object adjustment.
  virtual int Design();
  // One copy of the form: the print setup, the preview or the print run.
  virtual int doPrint(int bPrintDialog, int bPreview, int copies);

  // ---- The page layout's hooks (layout script) -------------------------------
  // The job's variables as text changes of the objects of their names, for
  // all passes; 1 when the job has none.
  int ApplyDocumentOptions(CMirvale* control) override;
  // The whole catalogue, then the charge fields.
  int PrepareVariables() override;
  // INVOICE_CHARGE_PRINTED: the sum of the rows fetched so far.
  int OnRowPrinted() override;
  // The totals and the payment slip again, before each page's closing pass.
  int FillPageVariables() override;
  int OnTableStart() override;
  // Row 0 starts the rows; 0 when none is left. A row whose fields could not
  // all be filled still counts (the fill logs its failure).
  int FetchRow(LONG rowNumber) override;

  // ---- Define wrappers --------------------------------------------------------
  // 0 when the value was taken: the engine's answer, or for a layout script
  // -1 when the map refused it.
  // A value held as a string is passed on as that string.
  int DefineField(LONG job, std::u16string_view name, std::u16string_view value);
  int DefineField(LONG job, std::u16string_view name, const CBstrEx& value);
  int DefineField(LONG job, std::u16string_view name, const char16_t* value) {
    return DefineField(job, name, std::u16string_view(value));
  }
  // A Boolean field of the report engine (the SHOW_ switches); a layout
  // script has none, so nothing happens there and the answer is 0.
  int DefineFieldExt(LONG job, std::u16string_view name, std::u16string_view value);
  // A variable the layout script refuses throws _com_error(E_FAIL); the
  // report engine's answer is not used.
  void DefineVariable(LONG job, std::u16string_view name, std::u16string_view value);
  void DefineVariable(LONG job, std::u16string_view name, const CBstrEx& value);
  void DefineVariable(LONG job, std::u16string_view name, const char16_t* value) {
    DefineVariable(job, name, std::u16string_view(value));
  }

  // ---- Text helpers ------------------------------------------------------------
  // International code (left out when it holds "41"; "+" added unless it
  // starts with "+" or "00"), local code (one leading "0" dropped after an
  // international code), number, separated by blanks.
  static CBstrEx FormatPhoneText(const PhoneRecord& phone);
  // "unknown", exactly, becomes 13 blanks.
  static CBstrEx BlankUnknownEan(const CBstrEx& ean);
  // The postal code, prefixed "<country>-" for a country other than CH.
  static CBstrEx FormatZipText(const CBstrEx& zip, const CBstrEx& countryCode);

  // ---- Log hooks and the error report ----------------------------------------
  void LogMessage(const char* text) override;
  void LogScriptLine(const char* text) override;
  // The layout-script engine's error as abort info; its code, 0 for none.
  int ReportPrintError();

  // ---- Report-engine job operations -----------------------------------------------
  int DefineFields(LONG job) override;
  int DefineVariables(LONG job) override;
  int FillFields(LONG job) override;
  int FillVariables(LONG job) override;
  // The row loops, chosen by LAYOUT: 1 alternates the rows between the
  // tables ":Tabelle1" and ":Tabelle2", 2 fills ":Tabelle1" before
  // ":Tabelle2" on each page, any other value prints one table. LAYOUT 1
  // and 2 print the merged list. 0, or the engine's answer that ended the
  // print; copies are separate runs.
  int PrintRecords(LONG job, LONG lastPage, int copies) override;
  int PrintSingleTable(LONG job, LONG lastPage, int copies);
  int PrintAlternatingTables(LONG job, LONG lastPage, int copies);
  int PrintFirstTableThenSecond(LONG job, LONG lastPage, int copies);

  // ---- Row iteration ------------------------------------------------------------
  // 0 when a row is ready, -1 when there is none.
  int StartRows();
  int NextRow();
  int BuildSortedRows();
  void InsertSortedRow(const SortedRowEntry& entry);
  int NextSectionRow(Section section);
  int NextResultRow();

  // ---- Service rows, switches and charges ------------------------------------------
  void SetTarmedRow(const TarmedRecord& record);
  void SetServiceRow(const ServiceRecord& record);
  void ClearServiceRow();
  int GetVatIndex(double rate) const;
  int DefineServiceFields(LONG job);
  int FillServiceFields(LONG job);
  int ResetRowSwitches(LONG job);
  int ClearHeaderSwitches(LONG job);
  int RestoreHeaderSwitches(LONG job);
  void ClearShownHeaders();
  int DefineChargeFields(LONG job);
  int FillChargeFields(LONG job);

  // ---- Party variables --------------------------------------------------------------
  int DefinePatientVariables(LONG job);
  int FillPatientVariables(LONG job);
  int DefineBillerVariables(LONG job);
  int FillBillerVariables(LONG job);
  int DefineGuarantorVariables(LONG job);
  int FillGuarantorVariables(LONG job);
  int DefineInsuranceVariables(LONG job);
  int FillInsuranceVariables(LONG job);
  int DefineReceiverVariables(LONG job);
  int FillReceiverVariables(LONG job);
  int DefineProviderVariables(LONG job);
  int FillProviderVariables(LONG job);
  int DefineReferrerVariables(LONG job);
  int FillReferrerVariables(LONG job);

  // ---- Law, treatment, invoice, totals and payment slip -----------------------
  int DefineLawVariables(LONG job);
  int FillLawVariables(LONG job);
  int DefineTreatmentLocationVariables(LONG job);
  int FillTreatmentLocationVariables(LONG job);
  int DefineTreatmentVariables(LONG job);
  int FillTreatmentVariables(LONG job);
  int DefineInvoiceVariables(LONG job);
  int FillInvoiceVariables(LONG job);
  int DefineTotalsAndSlipVariables(LONG job);
  int FillTotalsAndSlipVariables(LONG job);

  // The printing that made the form.
  PrintContext* Owner() const { return m_pOwner; }

  // ---- The job's road and order ----------------------------------------------------
  // Whether the open form is a layout script (else a report-engine project):
  // Open decides it from the layout's extension; the road's tests set it.
  int IsLayoutScript() const { return m_bLayoutScript; }
  void SetLayoutScript(int layoutScript) { m_bLayoutScript = layoutScript; }
  // Whether the rows go in date order rather than by section (nonzero).
  int SortServices() const { return m_bSortServices; }
  void SetSortServices(int sortServices) { m_bSortServices = sortServices; }

 protected:
  // The local date and time of a fill (INVOICE_DOC_DATE and _TIME).
  virtual SYSTEMTIME LocalNow() const;
  // The job wrapper's own failures, on the owner's log in its language.
  void SetAbortMessage(LONG code, UINT messageId, std::u16string_view insert1,
                       std::u16string_view insert2) override;

 private:
  enum PartyBlock : int;
  const CMDInvoiceRequest* Request() const;
  // The manager's log; null without an owner.
  InvoiceBase* ManagerLog() const;
  // The request's language text n.
  CBstrEx Label(UINT id) const;
  // A service of a section, null past the end of its list.
  const TarmedRecord* TarmedAt(int index) const;
  const ServiceRecord* ServiceAt(Section section, int index) const;
  int SectionSize(Section section) const;
  bool BuildRow(Section section, int index);
  int DefinePartyVariables(LONG job, PartyBlock block);
  int FillPartyVariables(LONG job, PartyBlock block, const AddressRecord& address,
                         const PartyRecord* party, const PatientRecord* patient);
  // Whether the job prints the coding line in four parts.
  bool SplitsCodingLine() const;
  // The frame the three row loops share, for LAYOUT 0, 1 or 2.
  int PrintRows(LONG job, LONG lastPage, int layout);

  friend struct FormTestAccess;

  // ---- Members ------------------------------------------------------------------------
  int m_bLayoutScript = 1;
  // The context of the printing that made the form: the running job's
  // state, and the manager printed for.
  PrintContext* m_pOwner = nullptr;
  std::array<SectionState, kSectionCount> m_sectionState{};
  int m_bResultDone = 0;
  int m_lTotalRows = 0;
  int m_bResultLine = 0;
  std::array<int, kSectionCount + 1> m_headerShown{};
  int m_eLayout = 0;
  std::array<int, kSectionCount> m_sectionIndex{};
  std::array<int, kSectionCount> m_sectionCount{};
  double m_dPrintedSum = 0.0;
  ServiceRow m_row;
  int m_bRowObligationNo = 0;
  int m_bSortServices = 0;
  int m_lSortedCursor = 0;
  std::vector<SortedRowEntry> m_sortedRows;
};

#endif
