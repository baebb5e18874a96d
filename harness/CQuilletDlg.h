// The main dialog of the program: the test list, the forms list, the
// language list and the action buttons. It holds the one manager of the run.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "Corvanta400.h"
#include "comrt/atl.hpp"
#include "comrt/comdef.hpp"

class QComboBox;
class QLineEdit;
class QPushButton;
class CQuilletApp;

class CQuilletDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CQuilletDlg(CQuilletApp& app, QWidget* parent = nullptr);
  ~CQuilletDlg() override;

  // Start-up work of the dialog: settings, forms list, test list.
  void OnInitDialog();

  int GetItemVersion() const;
  int GetItemTestNumber() const;
  std::string GetLanguageText() const;
  static LanguageType LanguageOf(const std::string& text);
  static bool IsValidatorInstalled(const char* name);
  bool ProbeComponent(int version);
  int EnsureManager();
  // True with a manager; otherwise reports why there is none.
  bool ReportMissingManager();
  void ReadMailboxSettings();
  void FillFormsList();
  void PruneTestList();

  // The item actions behind the buttons; each answers whether it did its
  // whole job (batch runs turn a no into a failing exit status).
  bool OnXml();
  bool OnPreview();
  bool OnPrint();
  bool OnPrintSetup();
  bool OnPrintAdjust();
  // Accepts a stored document as a new entry of the test list and selects
  // it; what the file dialog of "open XML file..." leads to.
  bool OpenXmlFile(const std::string& path);
  // Selects the test entry of a number; false when the list lacks it.
  bool SelectTest(int number);
  int TestEntryCount() const;
  // Selects a language of the language list; false when it lacks it.
  bool SelectLanguage(const QString& language);
  // Where the XML action writes (default: MDInvoiceRequest_400.xml in the
  // program folder), and whether it opens what it wrote.
  void SetXmlOutput(const std::string& path, bool open);
  const std::string& XmlOutputPath() const { return m_strXmlOutput; }
  // The template of the preview and print actions, for a batch run: it
  // replaces the chosen form's and the settings file's, and the settings
  // file's SETUP asks for no printer dialog.
  void SetPrintTemplate(const std::string& printTemplate);
  // A batch run: a test invoice is built whole or not at all (see
  // Invoice400::BuildInvoice).
  void SetBatchRun() { m_bBatchRun = true; }
  bool IsBatchRun() const { return m_bBatchRun; }

  // The print template of the selected form (see quillet::FormTemplate);
  // empty with the empty form selected.
  std::string GetFormTemplate(bool withPrefix) const;

  // The payment mode of the request the last build or loaded file made
  // (0 tiers garant, 1 tiers payant); -1 when none is known.
  int RequestPaymentMode() const { return m_nRequestPaymentMode; }

  // Read and written by the test invoices.
  CComBSTR m_bstrSender;
  CComBSTR m_bstrRecipient;
  LONG m_bSortServices = 0;
  CComBSTR m_bstrSenderID;
  comrt::com_ptr<IAddress> m_pReceiverAddress;

  // Parses the label of an opened-file entry ("01: name"; any number of
  // digits before the colon). False for a test entry.
  static bool ParseFileItem(const QString& label, int* number, QString* name);
  // The version x 100 and the test number a test label names; 0 when none.
  static int VersionOfLabel(const QString& label);
  static int TestNumberOfLabel(const QString& label);

 protected:
  // Enter ends the dialog as OK while no push button has the focus, as the
  // dialog has no default button.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  HWND Owner();
  void Report(std::u16string_view text);
  bool BuildSelectedTest();
  // Runs the test worker for a test item, the file worker for an opened
  // file, under the catch set.
  bool RunItemAction(const std::function<bool()>& test,
                     const std::function<bool(const std::string&)>& file);
  bool XmlTest();
  bool XmlFile(const std::string& path);
  bool PreviewTest();
  bool PreviewFile(const std::string& path);
  bool PrintTest();
  bool PrintFile(const std::string& path);
  bool PrintTestWith(bool previewAction);
  bool PrintFileWith(const std::string& path, bool previewAction);
  // Prints the manager's current request; the preview action reads the
  // preview and designer switches. fileLanguage: the module language of an
  // opened file.
  bool PrintCurrentRequest(bool previewAction, const LanguageType* fileLanguage);
  bool RunPrintSetup();
  bool RunPrintAdjust();
  bool RunPrintSetupOrAdjust(bool adjust);
  // Loads an opened file into the manager's current request; false (and
  // reported) when the manager refuses it.
  bool LoadOpenedFile(const std::string& path, LanguageType* language, IMDInvoiceRequest** request);
  bool CheckXmlFile(const std::string& path);
  bool WriteAndOpenXml(BSTR xml);
  bool WriteXmlContent();
  std::string GetOpenedFilePath(int index, const QString& name) const;
  void OnTestSelection(int index);
  void BrowseFormsFolder();
  void ShowAbout();

  CQuilletApp& m_app;
  QComboBox* m_cbForms = nullptr;
  QComboBox* m_cbTests = nullptr;
  QComboBox* m_cbLanguage = nullptr;
  QLineEdit* m_strFormsPath = nullptr;
  comrt::com_ptr<IUnknown> m_pManager300;
  comrt::com_ptr<ICorvanta> m_pManager;
  // Why the component could not be created when the registry store was in
  // the way (locked, unreadable); empty otherwise.
  std::string m_strProbeFailure;
  std::vector<std::string> m_arrXmlFiles;
  std::string m_strXmlOutput;
  bool m_bOpenXml = true;
  std::string m_strBatchTemplate;
  int m_nRequestPaymentMode = -1;
  bool m_bBatchTemplate = false;
  bool m_bBatchRun = false;
};
