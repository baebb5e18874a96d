// The manager object: request creation, properties, error support and
// lifetime, called in-process through its interface.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "manager_test_support.h"
#include "model/CMDInvoiceResult.h"
#include "tests/model/ManagerTestAccess.h"

namespace manager_test {
namespace {

// The expected texts keep the component's %1 mark, which With fills. An empty insert leaves the
// quotes standing, so the refusal of a text that is no path begins "Das XML-File '' ist nicht".
const std::string kMessage114De = "Das XML-File '%1' ist nicht vom Type 'msInvoiceRequest400'!\n";
const std::string kMessage125De =
    "'%1' ist keine gew\u00f6hnliche Datei (sondern ein Ordner, eine Pipe oder ein Ger\u00e4t) und "
    "wird nicht als MDInvoiceRequest-Dokument gelesen!\n";

// Takes the text by value, so the shared constants stay untouched. Replaces the first "%1" and no
// later one; a text without it makes replace throw std::out_of_range.
std::string With(std::string text, const std::string& insert) {
  text.replace(text.find("%1"), 2, insert);
  return text;
}

class ManagerCreateRequest : public ManagerTest {};

// One call of CreateMDInvoiceRequest with the second argument as UTF-8.
struct CreateOutcome {
  HRESULT hr;
  // When not null it carries a reference of its own, which the test has to release besides the
  // manager's.
  IMDInvoiceRequest* request;
};

// The language comes last here so that it can default, but goes first in the interface call. The
// Italian default differs from the manager's own default, German, so a text in the wrong language
// shows up.
CreateOutcome Create(ICorvanta* manager, const std::string& argument, LONG version = 400,
                     LONG id = 7, LanguageType language = enItalian) {
  CComBSTR text(std::u16string_view(Wide(argument)));
  // Starts as a pointer that is neither null nor valid: a null in the outcome then proves that the
  // method cleared it on a refusal.
  IMDInvoiceRequest* request = reinterpret_cast<IMDInvoiceRequest*>(0x1);
  const HRESULT hr = manager->get_CreateMDInvoiceRequest(language, text, version, id, &request);
  return {hr, request};
}

TEST_F(ManagerCreateRequest, ClassifiesTheSecondArgument) {
  Write("v300.xml", Document("300"));
  Write("v400.xml", Document("400"));
  std::filesystem::create_directory(File("folder.xml"));
  // The literal is split after \x7f because the E that follows is a hex digit and would be read as
  // part of the escape. The file holds 7 + 100 = 107 bytes.
  Write("quillet", std::string("\x7f"
                               "ELF\x02\x01\x01",
                               7) +
                       std::string(100, '\0'));
  struct Case {
    const char* what;
    std::string argument;
    HRESULT hr;
    bool handedOut;
    // Compared as a whole when loads is 0, but only searched for inside the abort text when the
    // loader ran.
    std::string abortText;
    // How often the recorder must see a document handed over; 0 means the argument was settled
    // before that step.
    int loads;
  };
  // Three kinds of result appear: S_OK, positive codes such as 627, which COM counts as success
  // although nothing is handed out, and the negative E_FAIL. The pair of 261 and 260 characters
  // pins the limit up to which a text that names no file passes as a package name.
  const Case cases[] = {
      {"261 characters: a document without a schema reference", std::string(261, 'x'), 627, false,
       With(kMessage114De, ""), 0},
      {"260 characters naming no file: a package name", std::string(260, 'p'), S_OK, true, "", 0},
      {"a short package name", "Praxis 2000", S_OK, true, "", 0},
      {"the empty package name", "", S_OK, true, "", 0},
      // A package name goes into every document: a control character is
      // refused, as the setters refuse it, and no request is handed out.
      {"a package name with a control character", "X\x01Y", 648, false,
       "get_CreateMDInvoiceRequest software_package: Der Text enth\u00e4lt an Stelle 2 das "
       "Zeichen U+0001, das ein XML-Dokument nicht enthalten darf; nichts wurde "
       "\u00fcbernommen!\n",
       0},
      {"a file of version 300", File("v300.xml"), 625, false,
       "Die im XML-File angegebene Schemaversion '300' ist nicht kompatibel zur Schemaversion "
       "'400' des Programms\n",
       0},
      // An existing path is a stored document: a folder or a program is
      // refused as one, naming it, and is never taken for a package name.
      {"a folder: not a regular file", File("folder.xml"), 638, false,
       With(kMessage125De, File("folder.xml")), 0},
      {"a program file: no stored document", File("quillet"), 627, false,
       With(kMessage114De, File("quillet")), 0},
      {"a document text with no '>'", std::string(300, 'y'), 627, false, With(kMessage114De, ""),
       0},
      {"the reference only in front of the first '>'",
       "<r loc=\"MDInvoiceRequest_400.xsd\">" + std::string(300, ' ') + "<x/>", 627, false,
       With(kMessage114De, ""), 0},
      // The module folder holds no schema: the loader cannot check the
      // document and hands out nothing.
      {"a document of version 400 as text, no schema", Document("400"), E_FAIL, false,
       "MDInvoiceRequest_400.xsd", 1},
      {"a file of version 400, no schema", File("v400.xml"), E_FAIL, false,
       "MDInvoiceRequest_400.xsd", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new manager, so the load count and abort text start fresh. answerSet stays
    // false, so the recorder counts the hand-over and passes it on to the component's own loader.
    CComObject<CRecordingCorvanta>* manager = NewManager();
    // Error info belongs to the thread, not to the manager, so what an earlier call left would
    // otherwise be taken for this case's.
    SetErrorInfo(0, nullptr);
    const CreateOutcome out = Create(manager, c.argument);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(out.request != nullptr, c.handedOut);
    if (c.loads > 0)  // the loader's text names the schema it missed
      EXPECT_NE(AbortText(manager).find(c.abortText), std::string::npos) << AbortText(manager);
    else
      EXPECT_EQ(AbortText(manager), c.abortText);
    EXPECT_EQ(manager->loads, c.loads);
    // Only a negative result carries error info.
    EXPECT_EQ(TakeErrorDescription() != "<none>", c.hr < 0);
    if (out.request) {
      // The name has to arrive unchanged, also the empty one and the one of 260 characters.
      EXPECT_EQ(ManagerTestAccess::Request(manager)->SoftwarePackage().ToUtf8(), c.argument);
      out.request->Release();
    }
    manager->Release();
  }
}

TEST_F(ManagerCreateRequest, HandsADocumentToTheLoaderWithTheVersionAsMode) {
  const std::string document = Document("400");
  // The file begins with a UTF-8 byte order mark, while the text expected at the loader has none:
  // the mark must not arrive as part of the document.
  const std::string path = Write("stored.xml", "\xEF\xBB\xBF" + document);
  struct Case {
    HRESULT answer;
    bool handedOut;
  };
  // A positive loader code (a document that is not valid) still hands the
  // request out; a negative one does not.
  for (const Case c : {Case{S_OK, true}, Case{626, true}, Case{E_POINTER, false}}) {
    // The same document goes in once as the caller's text and once as a path. Both ways must give
    // the loader equal text, though one arrives as UTF-16 and the other as UTF-8 bytes.
    for (const std::string& argument : {document, path}) {
      CComObject<CRecordingCorvanta>* manager = NewManager();
      // With the answer set the recorder does not call the real loader, so the missing schema
      // plays no part here.
      manager->answerSet = true;
      manager->answer = c.answer;
      const CreateOutcome out = Create(manager, argument, 6, 99, enFrench);
      EXPECT_EQ(out.hr, c.answer);
      EXPECT_EQ(manager->loads, 1);
      EXPECT_EQ(manager->loadMode, 6);
      EXPECT_EQ(manager->loadedText, Wide(document));
      ASSERT_EQ(out.request != nullptr, c.handedOut);
      // Read through the manager because a negative answer hands out no pointer; the caller's
      // version, id and language must be in the request even then.
      CMDInvoiceRequest& request = *ManagerTestAccess::Request(manager);
      // A document or its path must not end up as the name of the software package.
      EXPECT_TRUE(request.SoftwarePackage().IsEmpty());
      EXPECT_EQ(request.SoftwareVersion(), 6);
      EXPECT_EQ(request.SoftwareID(), 99);
      EXPECT_EQ(request.Language(), enFrench);
      if (out.request) out.request->Release();
      manager->Release();
    }
  }
}

TEST_F(ManagerCreateRequest, HandsOutTheSameRequestWithTheCallersFields) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  // A language that neither request call uses, so the check at the end can tell the manager's
  // language from an invoice's.
  manager->put_ModuleLanguage(enItalian);
  const CreateOutcome first = Create(manager, "Praxis", 310, 5, enGerman);
  ASSERT_EQ(first.hr, S_OK);
  // The empty debug file appears between the two calls. The request must report Debug() as 1 after
  // the second, so the file is looked for again and its presence alone counts.
  Write(std::string(InvoiceBase::kDebugLogName), "");
  // Set wrong by hand: the second call has to put the log back to the manager's Italian, or the
  // language check below fails.
  ManagerTestAccess::Log(manager)->m_eLanguage = enGerman;
  const CreateOutcome second = Create(manager, "Klinik", 320, 6, enFrench);
  ASSERT_EQ(second.hr, S_OK);

  // Both calls return one object, so the second call's fields also replace what the holder of the
  // first pointer sees.
  EXPECT_EQ(first.request, second.request);
  EXPECT_EQ(first.request, static_cast<IMDInvoiceRequest*>(ManagerTestAccess::Request(manager)));
  const CMDInvoiceRequest& request = *ManagerTestAccess::Request(manager);
  EXPECT_EQ(request.SoftwarePackage().ToUtf8(), "Klinik");
  EXPECT_EQ(request.SoftwareVersion(), 320);
  EXPECT_EQ(request.SoftwareID(), 6);
  EXPECT_EQ(request.Language(), enFrench);
  EXPECT_EQ(request.Debug(), 1);
  // The texts stay in the manager's language, not the invoice's.
  EXPECT_EQ(ManagerTestAccess::Log(manager)->m_eLanguage, enItalian);
  // One object, but two calls and so two references: each has to be given back.
  first.request->Release();
  second.request->Release();
  manager->Release();
}

TEST_F(ManagerCreateRequest, RefusesWhileBusyWithEmptyErrorText) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  Create(manager, std::string(261, 'x'));  // leaves an abort text behind
  // Raised by hand to stand for a call that is still running, since the test has a single thread.
  ManagerTestAccess::Busy(manager) = 1;
  const CreateOutcome out = Create(manager, "Praxis");
  EXPECT_EQ(out.hr, E_FAIL);
  EXPECT_EQ(out.request, nullptr);
  EXPECT_EQ(TakeErrorDescription(), "");
  // The text left by the refused 261 characters must be gone, or a client would read an old reason
  // for this failure.
  EXPECT_EQ(AbortText(manager), "");

  // A print call raises the flag for its run only (here one with a request
  // type that names no form).
  ManagerTestAccess::Busy(manager) = 0;
  // Starts true, so the false below shows that the failing call wrote it.
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(manager->PrintSetup(static_cast<RequestType>(0), enGerman, nullptr, &status), E_FAIL);
  EXPECT_EQ(status, VARIANT_FALSE);
  EXPECT_EQ(ManagerTestAccess::Busy(manager), 0);
  manager->Release();
}

// A caller's characters outside Windows-1252 reach the session log (UTF-8)
// as given, in the trace of the call and of its address copy, and the
// abort text that quotes a refused value shows them too, in the log's
// comment and in GetAbortInfo.
TEST_F(ManagerCreateRequest, TheLogAndTheAbortTextKeepTheCallersCharacters) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  const CreateOutcome created = Create(manager, "Praxis", 400, 2, enGerman);
  ASSERT_EQ(created.hr, S_OK);
  IMDInvoiceRequest* request = created.request;
  const std::string family = "Petrović";
  const std::string given = "Παπαδόπουλος";
  IAddress* address = nullptr;
  ASSERT_EQ(request->get_CreateAddress(&address), S_OK);
  VARIANT_BOOL ok = VARIANT_FALSE;
  address->SetPerson(CComBSTR(Wide(family)), CComBSTR(Wide(given)), nullptr, nullptr, &ok);
  address->SetPostal(CComBSTR(u"Weg 1"), nullptr, CComBSTR(u"8000"), CComBSTR(Wide("Zürich")),
                     nullptr, CComBSTR(u"CH"), &ok);
  EXPECT_EQ(request->SetPatient(address, enMale, 30000.0, nullptr, CComBSTR(Wide(given)), &ok),
            S_OK);
  address->Release();

  // 36 characters, one more than an invoice id may have.
  const std::string id = "Кузнецова-王秀英-" + given + "-Petrović-";
  // 9 + 1 + 3 + 1 + 12 + 1 + 8 + 1 = 36. The count is in UTF-16 units, one for each of these
  // characters, whereas id.size() would count UTF-8 bytes and come out higher.
  ASSERT_EQ(comrt::from_utf8(id).size(), 36u);
  // The refusal is a positive code, which a client testing only for failed results would miss; the
  // reason is in the abort text.
  EXPECT_GT(request->SetInvoice(CComBSTR(Wide(id)), 40000.0, 0, nullptr, 0, nullptr, nullptr, &ok),
            0);
  BSTR abort = nullptr;
  ASSERT_EQ(request->GetAbortInfo(&abort, &ok), S_OK);
  // The length comes from the BSTR itself. The string belongs to the caller, so it is copied to
  // UTF-8 first and then freed.
  const std::string abortText = comrt::to_utf8(std::u16string_view(abort, SysStringLen(abort)));
  SysFreeString(abort);
  EXPECT_EQ(abortText, "SetInvoice invoice_id: Der Wert '" + id +
                           "' ist zu lang, erlaubt sind höchstens 35 "
                           "Zeichen!\n");
  request->Release();
  manager->Release();

  const std::string log = SessionLog();
  EXPECT_TRUE(comrt::is_valid_utf8(log));
  for (const std::string& part : std::vector<std::string>{
           "methode=\"SetPerson\" argv1=\"" + family + "\" argv2=\"" + given + "\"",
           "methode=\"SetPostal\" argv1=\"Weg 1\" argv2=\"\" argv3=\"8000\" argv4=\"Zürich\"",
           "methode=\"SetPatient\"", "argv5=\"" + given + "\"",
           "methode=\"SetInvoice\" argv1=\"" + id + "\"",
           "<!-- SetInvoice invoice_id: Der Wert '" + id + "' ist zu lang"})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
}

TEST_F(ManagerCreateRequest, TracesNoDocumentTextAndTheWholePointer) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  manager->answerSet = true;
  manager->answer = S_OK;
  // The request is kept until the end of the test, so its address stays valid for the comparison
  // with the log.
  const CreateOutcome document = Create(manager, Document("400"), 0, 1, enGerman);
  ASSERT_EQ(document.hr, S_OK);
  const CreateOutcome package = Create(manager, "Praxis", 400, 2, enGerman);
  ASSERT_EQ(package.hr, S_OK);
  // A path is no document text: it is shown.
  Create(manager, Write("stored.xml", Document("400")), 0, 3, enGerman).request->Release();

  const std::string log = SessionLog();
  // This element name is in each text that Document makes, so finding it would mean that document
  // content reached the log.
  EXPECT_EQ(log.find("invoice:header"), std::string::npos) << log;
  const std::string pointer =
      comrt::format("%x", reinterpret_cast<uintptr_t>(static_cast<void*>(document.request)));
  // Eight hex digits hold 32 bits. Only a longer address lets the checks below notice a pointer
  // that was cut to its lower half.
  EXPECT_GT(pointer.size(), 8u) << "a pointer of this platform has more than 32 bits";
  EXPECT_NE(log.find("methode=\"get_CreateMDInvoiceRequest\" argv1=\"1\" argv2=\"####\" "
                     "argv3=\"0\" argv4=\"1\" argv5=\"" +
                     pointer + "\""),
            std::string::npos)
      << log;
  // The package call shows its name in clear and the same pointer as the document call, because
  // the manager hands out one request.
  EXPECT_NE(
      log.find("argv1=\"1\" argv2=\"Praxis\" argv3=\"400\" argv4=\"2\" argv5=\"" + pointer + "\""),
      std::string::npos)
      << log;
  EXPECT_NE(log.find("argv2=\"" + File("stored.xml") + "\" argv3=\"0\" argv4=\"3\""),
            std::string::npos)
      << log;
  // Two references are left here; the call with the path gave its own back at once.
  document.request->Release();
  package.request->Release();
  manager->Release();
}

// ---- Properties -------------------------------------------------------------

class ManagerProperties : public ManagerTest {};

TEST_F(ManagerProperties, DefaultsAndStoredValues) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  // The variables start with values other than the first defaults they are to receive, so a getter
  // that writes nothing is noticed.
  ModusType modus = enDebug;
  LONG copies = 0;
  YesNoType yesNo = enYes;
  LanguageType language = enEnglish;
  EXPECT_EQ(manager->get_Modus(&modus), S_OK);
  EXPECT_EQ(modus, enProduction);
  EXPECT_EQ(manager->get_PrintCopies(&copies), S_OK);
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(manager->get_PrintPreview(&yesNo), S_OK);
  EXPECT_EQ(yesNo, enNo);
  EXPECT_EQ(manager->get_ModuleLanguage(&language), S_OK);
  EXPECT_EQ(language, enGerman);
  EXPECT_EQ(manager->get_ForceOutput(&yesNo), S_OK);
  EXPECT_EQ(yesNo, enNo);
  EXPECT_EQ(manager->get_EnableLog(&yesNo), S_OK);
  EXPECT_EQ(yesNo, enYes);

  // Nothing is validated.
  EXPECT_EQ(manager->put_Modus(static_cast<ModusType>(17)), S_OK);
  EXPECT_EQ(manager->put_PrintCopies(-3), S_OK);
  manager->get_Modus(&modus);
  manager->get_PrintCopies(&copies);
  EXPECT_EQ(modus, 17);
  EXPECT_EQ(copies, -3);

  // ForceOutput counts only exactly enYes.
  for (const auto& [value, stored] :
       {std::pair{2, enNo}, std::pair{1, enYes}, std::pair{-1, enNo}, std::pair{0, enNo}}) {
    EXPECT_EQ(manager->put_ForceOutput(static_cast<YesNoType>(value)), S_OK);
    manager->get_ForceOutput(&yesNo);
    EXPECT_EQ(yesNo, stored) << value;
    // The getter speaks in YesNoType, while the manager itself holds 1 or 0; both views must agree
    // for each value put.
    EXPECT_EQ(ManagerTestAccess::ForceOutput(manager), stored == enYes ? 1 : 0);
  }

  EXPECT_EQ(manager->get_ModuleLanguage(nullptr), E_POINTER);
  manager->Release();
}

TEST_F(ManagerProperties, VersionTexts) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  CComBSTR version;
  CComBSTR text;
  EXPECT_EQ(manager->get_ModuleVersion(&version), S_OK);
  EXPECT_EQ(manager->get_ModuleVersionText(&text), S_OK);
  EXPECT_EQ(version.view(), u"4.00.012");
  EXPECT_EQ(text.view(), u"MDInvoiceRequest4.00.012 ATL Module");
  // 16 characters of name, 8 of version and 11 of " ATL Module" make 35; no blank stands between
  // name and version.
  EXPECT_EQ(text.Length(), 35u);
  manager->Release();
  EXPECT_NE(SessionLog().find("methode=\"get_ModuleVersionText\" argv1=\"MDInvoiceRequest4.00.012 "
                              "ATL Module\""),
            std::string::npos);
}

TEST_F(ManagerProperties, EnableLogStaysOnWhileTheDebugFileExists) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  YesNoType value = enYes;
  // The module folder is new for each test and holds no debug file yet, so here the switch goes
  // off as asked.
  EXPECT_EQ(manager->put_EnableLog(enNo), S_OK);
  manager->get_EnableLog(&value);
  EXPECT_EQ(value, enNo);

  const std::string debugFile = Write(std::string(InvoiceBase::kDebugLogName), "");
  // The same call as before, now with the file present: it still returns, but the log stays on.
  manager->put_EnableLog(enNo);
  manager->get_EnableLog(&value);
  EXPECT_EQ(value, enYes);
  // Only exactly enYes switches it on by itself.
  std::filesystem::remove(debugFile);
  // The log was on until now, so reading enNo afterwards shows that 2 switches it off and is not
  // merely ignored.
  manager->put_EnableLog(static_cast<YesNoType>(2));
  manager->get_EnableLog(&value);
  EXPECT_EQ(value, enNo);
  manager->put_EnableLog(enYes);
  manager->get_EnableLog(&value);
  EXPECT_EQ(value, enYes);
  manager->Release();

  // The trace follows the change: switching off is not traced, switching
  // on is.
  const std::string log = SessionLog();
  EXPECT_EQ(log.find("methode=\"put_EnableLog\" argv1=\"2\""), std::string::npos);
  EXPECT_NE(log.find("status=\"0\" interface=\"ICorvanta\" methode=\"put_EnableLog\" argv1=\"1\""),
            std::string::npos);
}

TEST_F(ManagerProperties, ModuleLanguageSwitchesAbortTextsAndTheRequest) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  struct Case {
    LanguageType language;
    std::string text;
  };
  const Case cases[] = {
      {enFrench, "Le fichier de XML ' 'n'est pas du type 'mdInvoiceRequest400'!\n"},
      {enItalian, "L'archivio di XML '' non \u00e8 del tipo 'mdInvoiceRequest400'!\n"},
      {enGerman, With(kMessage114De, "")},
  };
  // One manager goes through all the languages, so each refusal must replace the text of the round
  // before; German comes last to show that the way back works too.
  for (const Case& c : cases) {
    EXPECT_EQ(manager->put_ModuleLanguage(c.language), S_OK);
    EXPECT_EQ(ManagerTestAccess::Request(manager)->Language(), c.language);
    // Create asks for an Italian request in each round, yet the abort text must follow the
    // manager's language.
    EXPECT_EQ(Create(manager, std::string(261, 'x')).hr, 627);
    EXPECT_EQ(AbortText(manager), c.text);
  }
  manager->Release();
}

// ---- Error support and lifetime --------------------------------------------------

class ManagerObject : public ManagerTest {};

TEST_F(ManagerObject, ErrorInfoForNegativeResultsOnly) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  EXPECT_EQ(manager->InterfaceSupportsErrorInfo(IID_ICorvanta), S_OK);
  EXPECT_EQ(manager->InterfaceSupportsErrorInfo(IID_IMDInvoiceRequest), S_FALSE);
  EXPECT_EQ(manager->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);

  EXPECT_EQ(Create(manager, std::string(261, 'x')).hr, 627);
  // 627 is positive and so a success to COM: the reason is found in the abort text alone.
  EXPECT_EQ(TakeErrorDescription(), "<none>");
  // GetAbortInfo reads the text and leaves it.
  EXPECT_EQ(AbortText(manager), With(kMessage114De, ""));
  EXPECT_EQ(AbortText(manager), With(kMessage114De, ""));
  // The code is kept apart from the text, and reading the text twice has not reset it.
  EXPECT_EQ(AbortInfo::lastCode, 627);

  // A print setup for a request type that names no form replaces that text
  // with its own and fails with error info that carries it.
  VARIANT_BOOL status = VARIANT_TRUE;
  EXPECT_EQ(manager->PrintSetup(static_cast<RequestType>(0), enGerman, nullptr, &status), E_FAIL);
  EXPECT_EQ(status, VARIANT_FALSE);
  // Written without a line end because the description is only searched for it, while the abort
  // text must equal it with "\n" added.
  const std::string unknown =
      "Der Formulartyp 0 ist unbekannt: erlaubt sind 1 (Zusammenfassung), 2 (Detail Tiers payant) "
      "und 3 (Detail Tiers garant).";
  EXPECT_NE(TakeErrorDescription().find(unknown), std::string::npos);
  EXPECT_EQ(AbortText(manager), unknown + "\n");
  manager->Release();
}

TEST_F(ManagerObject, RequestAndResultOutliveTheManager) {
  CComObject<CRecordingCorvanta>* manager = NewManager();
  ASSERT_NE(ManagerTestAccess::Request(manager), nullptr);
  ASSERT_NE(ManagerTestAccess::Result(manager), nullptr);
  // Request and result share the manager's log object, and the result points to the request. The
  // rest of the test lets these owners go one by one.
  EXPECT_EQ(ManagerTestAccess::Request(manager)->SharedLog(), ManagerTestAccess::Log(manager));
  EXPECT_EQ(ManagerTestAccess::Result(manager)->m_pLog, ManagerTestAccess::Log(manager));
  EXPECT_EQ(ManagerTestAccess::Result(manager)->m_pRequest, ManagerTestAccess::Request(manager));

  // The id 42 is a mark: it is read again through the result after the test has released the
  // request.
  const CreateOutcome out = Create(manager, "Praxis", 400, 42);
  ASSERT_EQ(out.hr, S_OK);
  CComObject<CMDInvoiceResult>* result = ManagerTestAccess::Result(manager);
  // Without this reference the result would depend on the manager's alone and could not be used
  // after the release below.
  result->AddRef();
  // A weak pointer does not keep the log alive, so it can tell when the last owner has gone.
  std::weak_ptr<InvoiceBase> log = ManagerTestAccess::Log(manager);
  manager->Release();

  // The request still traces through the shared log object.
  ASSERT_FALSE(log.expired());
  VARIANT_BOOL status = VARIANT_FALSE;
  EXPECT_EQ(out.request->Initialize(enPaymentGarant, enPurposeInvoice, 0, &status), S_OK);
  out.request->Release();
  // The result keeps its request.
  EXPECT_EQ(result->m_pRequest->SoftwareID(), 42);
  ASSERT_FALSE(log.expired());
  result->Release();
  // Releasing the result also lets go of the request it kept, and with these two the last owners
  // of the log.
  EXPECT_TRUE(log.expired());
}

}  // namespace
}  // namespace manager_test
