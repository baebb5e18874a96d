// The model built alone: the manager links without the XML layer, the
// mailbox, printing and the widget side, and answers their operations itself.
#include <gtest/gtest.h>
#include <link.h>

#include <string>
#include <vector>

#include "manager_test_support.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using namespace manager_test;

class ModelAlone : public ManagerTest {};

// Printing answers in the caller's language that it is not available:
// Print in the manager's language, PrintAdjust and PrintSetup in the one
// they are given.
TEST_F(ModelAlone, PrintingIsNotAvailableInTheCallersLanguage) {
  struct Case {
    const char* what;
    LanguageType language;
    std::string text;
  };
  const Case cases[] = {
      {"Print", enGerman, "Das Drucken ist in dieser Version nicht verfügbar."},
      {"PrintAdjust", enFrench, "L'impression n'est pas disponible dans cette version."},
      {"PrintSetup", enItalian, "La stampa non è disponibile in questa versione."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CComObject<CRecordingCorvanta>* manager = NewManager();
    ASSERT_NE(manager, nullptr);
    VARIANT_BOOL status = VARIANT_TRUE;
    HRESULT hr = S_OK;
    const std::string what = c.what;
    if (what == "Print") {
      LONG timestamp = -1;
      IMDInvoiceResult* result = nullptr;
      hr = manager->Print(nullptr, enNo, enNo, nullptr, nullptr, 0, &timestamp, &result, &status);
    } else if (what == "PrintAdjust") {
      hr = manager->PrintAdjust(enRequestSummary, c.language, nullptr, &status);
    } else {
      hr = manager->PrintSetup(enRequestSummary, c.language, nullptr, &status);
    }
    EXPECT_EQ(hr, E_NOTIMPL);
    EXPECT_EQ(status, VARIANT_FALSE);
    EXPECT_EQ(ManagerTestAccess::Busy(manager), 0);
    EXPECT_EQ(TakeErrorDescription().rfind(c.text, 0), 0u);
    EXPECT_EQ(AbortText(manager).rfind(c.text, 0), 0u);
    manager->Release();
  }
}

// Without the XML layer there is no document and no mailbox: E_NOTIMPL,
// status false, and the out-parameters stay as the caller gave them.
TEST_F(ModelAlone, XmlAndMailboxAreNotImplemented) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  ASSERT_NE(manager, nullptr);
  VARIANT_BOOL status = VARIANT_TRUE;
  BSTR xml = nullptr;
  LONG validation = 0;
  LONG timestamp = 0;
  EXPECT_EQ(manager->GetXmlContent(&xml, &validation, &timestamp, nullptr, &status), E_NOTIMPL);
  EXPECT_EQ(status, VARIANT_FALSE);
  EXPECT_EQ(xml, nullptr);
  status = VARIANT_TRUE;
  EXPECT_EQ(manager->Send(nullptr, nullptr, nullptr, 0, &status), E_NOTIMPL);
  EXPECT_EQ(status, VARIANT_FALSE);
  status = VARIANT_TRUE;
  BSTR id = nullptr;
  BSTR sender = nullptr;
  EXPECT_EQ(manager->GetNextDocumentInfo(&id, &sender, &timestamp, &status), E_NOTIMPL);
  EXPECT_EQ(status, VARIANT_FALSE);
  manager->Release();
}

// Without the widget layer a transfer's events move no window and cancel
// nothing, and no widget library is loaded.
TEST_F(ModelAlone, TransferShowsNoWindowAndLoadsNoWidgets) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  ASSERT_NE(manager, nullptr);
  ManagerTestAccess::Progress(manager).Show(0, u"Transfering File ...");
  EXPECT_EQ(ManagerTestAccess::Progress(manager).Window(), 0);
  EXPECT_EQ(ManagerTestAccess::Progress(manager).Step(50, u"x", u"y"), 0);
  EXPECT_EQ(manager->OnConnected(), S_OK);
  EXPECT_EQ(manager->OnFileCount(1), S_OK);
  VARIANT_BOOL cancel = VARIANT_TRUE;
  EXPECT_EQ(manager->OnFileProgress(5, &cancel), S_OK);
  EXPECT_EQ(cancel, VARIANT_FALSE);
  EXPECT_EQ(manager->OnFileDone(), S_OK);
  ManagerTestAccess::Progress(manager).Hide();
  manager->Release();

  std::vector<std::string> widgets;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* found) {
        const std::string name = info->dlpi_name ? info->dlpi_name : "";
        if (name.find("libQt6Widgets") != std::string::npos ||
            name.find("libcomrt_ui") != std::string::npos)
          static_cast<std::vector<std::string>*>(found)->push_back(name);
        return 0;
      },
      &widgets);
  EXPECT_EQ(widgets, std::vector<std::string>{});
}

}  // namespace
