/*
 * Builds a complete medical test invoice by calling the component's request interface with fixed
 * parties and the data of one test. BuildInvoice sets the members and runs BuildSteps under a
 * guard; that obtains the request, fills in header, parties, treatment and law, and then hands
 * over to AddServices, whose own guard covers the adders of the service families. Failures take
 * two paths: a failing HRESULT becomes an exception and ends the guarded part, while a refusal
 * found in a checked status is shown and counted and the build goes on. The adders share the
 * request and the running hook count.
 */
#include "Invoice400.h"

#include "CQuilletDlg.h"
#include "GuardedCall.h"
#include "comrt/oleauto.h"
#include "comrt/win32.h"

namespace {

using quillet::Check;

// The persons, companies and numbers of the test data. The provider, the
// patient and the guarantor share one street; the biller and the guarantor
// one company name; every phone and fax number is the biller's.
constexpr const char16_t* kStreet = u"Bahnhofstrasse 12";
constexpr const char16_t* kZip = u"4410";
constexpr const char16_t* kTown = u"Liestal";
constexpr const char16_t* kCompany = u"Praxisgemeinschaft Sonnenhof";
constexpr const char16_t* kPhone = u"921 11 22";
constexpr const char16_t* kFax = u"921 11 23";
constexpr const char16_t* kParticipant = u"010123453";
// The nine digits of kParticipant with 51 appended. SetESR gets this longer form together with an
// empty token, and the shorter one together with the separate token 52, so the two constants must
// not be swapped alone.
constexpr const char16_t* kParticipantWithToken = u"01012345351";
constexpr const char16_t* kBankAccount = u"01-12345-3";
constexpr const char16_t* kRemark =
    u"Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor incididunt "
    u"ut labore et dolore magna aliqua enim ad minim veniam quis nostrud exercitation ullamco";

// An OLE date counts days from 30 December 1899, so 17 April 1962 becomes 22753.0. The time fields
// stay zero, which makes the result a whole number. If the conversion fails, the result stays 0.
DATE OleDate(WORD year, WORD month, WORD day) {
  SYSTEMTIME st{};
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  DOUBLE date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

}  // namespace

// Reads the clock anew on each call, with the time of day as the fraction (noon is .5). Two calls
// in one build can therefore differ slightly; steps that need the same moment must share one
// result.
DATE Invoice400Now() {
  SYSTEMTIME st{};
  GetLocalTime(&st);
  DOUBLE date = 0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

Invoice400::Invoice400(CQuilletDlg* dialog, ICorvanta* manager, Invoice400Data data)
    : m_pDialog(dialog), m_spManager(manager), m_data(std::move(data)) {}

Invoice400::~Invoice400() {
  // Releasing must not throw out of a destructor.
  try {
    m_spRequest.Release();
  } catch (...) {
  }
}

// Must run before BuildSteps, which reads these members and not the defaults of the header. The
// dialog must exist by then, as the language comes from its present selection.
void Invoice400::InitTestData() {
  m_eMedicalRole = m_data.medicalRole;
  m_eBillingRole = m_data.billingRole;
  m_bstrEanProvider = u"7634567890111";
  m_bstrEanResponsible = u"7634567890333";
  m_bstrEanOther = u"7634567890222";
  // Has to follow the assignments above: it replaces the responsible EAN with the provider's, so
  // that SetPhysician and the dignity of variant D then name one person in both roles.
  if (m_data.responsibleIsProvider) m_bstrEanResponsible = m_bstrEanProvider;
  m_dateBirth = OleDate(1962, 4, 17);
  m_ePatientSex = enMale;
  m_eTreatmentCanton = enBL;
  m_eLawType = m_data.law;
  m_eTreatmentType = enAmbulatory;
  m_eSettlement = enSettlementElectronic;
  m_bstrEanSection = u"7634567890000";
  // Written only for a test that asks for sorting; otherwise the dialog's value stays as it was.
  if (m_data.sortServices) m_pDialog->m_bSortServices = 1;
  m_eInvoiceLanguage = CQuilletDlg::LanguageOf(m_pDialog->GetLanguageText());
}

// Compares with VARIANT_TRUE, which is -1, so a status of 1 would count as a refusal too. A
// refusal does not throw: the text is fetched from the request, shown and counted, and the caller
// carries on with its next call. Needs a request, so it must not be called before BuildSteps has
// one.
void Invoice400::CheckStatus(VARIANT_BOOL status) {
  if (status == VARIANT_TRUE) return;
  CComBSTR abort;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_spRequest->GetAbortInfo(&abort, &ok));
  ShowRefusal(abort.m_str ? std::u16string_view(abort.m_str) : std::u16string_view());
}

void Invoice400::ShowRefusal(std::u16string_view text) {
  // Counted before the box is shown; BuildInvoice turns a count above 0 into a failed build in a
  // batch run, while an interactive build may still succeed.
  ++m_nRefusedCalls;
  // A refusal without a text (the Tarmed input's calls without their
  // validator) must not show as an empty line.
  quillet::ShowMessage(0, text.empty()
                              ? std::u16string_view(u"The component refused a call without a text.")
                              : text);
}

bool Invoice400::BuildInvoice() {
  InitTestData();
  // Cleared so that a second build on the same object is not judged by the results of the first.
  // The request is kept between builds and initialized again in BuildSteps.
  m_bServicesFailed = false;
  m_bRequestRefused = false;
  m_nRefusedCalls = 0;
  const bool built = quillet::Guarded(CatchSite{__TIMESTAMP__, m_data.sourceName, __LINE__},
                                      [&] { BuildSteps(); });
  // An exception in an adder was reported there and ends only the services;
  // the build still counts as failed, so that no action outputs a request
  // that lacks services. A request the manager refused was reported with
  // its reason, not later as an invoice without services.
  if (m_pDialog->IsBatchRun() && m_nRefusedCalls > 0) return false;
  // BuildSteps returns normally both after a refused request and after an exception that
  // AddServices caught, so built alone would be true in either case. The two flags carry those
  // failures to the caller.
  return built && !m_bServicesFailed && !m_bRequestRefused;
}

void Invoice400::BuildSteps() {
  const DATE now = Invoice400Now();
  VARIANT_BOOL ok = VARIANT_FALSE;
  // A request is created once per object; a later build reuses it. The manager's module language
  // is set in the same branch and so is not set again on reuse.
  if (!m_spRequest && m_spManager) {
    Check(m_spManager->get_CreateMDInvoiceRequest(m_eInvoiceLanguage, CComBSTR(u"Pravon"), 400, 0,
                                                  &m_spRequest));
    // The call can succeed by its HRESULT and still hand out no request. The reason is then asked
    // of the manager, as there is no request to ask.
    if (!m_spRequest) {
      CComBSTR abort;
      VARIANT_BOOL ok = VARIANT_FALSE;
      Check(m_spManager->GetAbortInfo(&abort, &ok));
      quillet::ShowMessage(0, abort.Length() > 0
                                  ? abort.view()
                                  : std::u16string_view(u"No request was handed out."));
      m_bRequestRefused = true;
      return;
    }
    Check(m_spManager->put_ModuleLanguage(m_eInvoiceLanguage));
  }
  if (!m_spRequest) return;
  IMDInvoiceRequest* request = m_spRequest.get();
  // Hooks restart at 1 for each build, so a repeated build numbers its services the same way.
  m_lHook = 1;
  Check(request->Initialize(m_data.paymentMode, m_data.purpose, m_data.annulmentTimestamp, &ok));
  Check(m_spManager->put_Modus(enTest));

  // One address object serves bank, biller, provider and the later parties in turn: Initialize,
  // fill, hand to the request's setter, and only then on to the next party. Keep each group
  // together, or a setter would be given the address of a different party.
  comrt::com_ptr<IAddress> address;
  Check(request->get_CreateAddress(&address));
  // A null pointer after a successful HRESULT is turned into an exception, so that the guard
  // reports it before the pointer is used.
  if (!address) _com_issue_error(E_POINTER);
  IAddress* a = address.get();
  Check(
      request->SetHeader(m_pDialog->m_bstrSender, nullptr, m_pDialog->m_bstrRecipient, enNo, &ok));

  // Sender text and receiver address go to the dialog and not into the request. The receiver needs
  // an object of its own: the dialog keeps the pointer, and the shared address is refilled for the
  // bank right afterwards.
  if (m_data.printReceiver) {
    m_pDialog->m_bstrSenderID = u"H. Muster \u00B7 Bahnhofstrasse 12 \u00B7 4410 Liestal";
    comrt::com_ptr<IAddress> receiver;
    Check(request->get_CreateAddress(&receiver));
    if (!receiver) _com_issue_error(E_POINTER);
    Check(receiver->Initialize(&ok));
    Check(receiver->SetCompany(CComBSTR(u"Ausgleichskasse Nordwest"),
                               CComBSTR(u"Abteilung Leistungen"), &ok));
    Check(receiver->SetPostal(CComBSTR(u"Rheinstrasse 7"), CComBSTR(u"Postfach"), CComBSTR(u"4133"),
                              CComBSTR(u"Pratteln"), CComBSTR(u"BL"), CComBSTR(u"CH"), &ok));
    // Assigned last, so an exception while the address is being filled leaves the dialog's
    // previous receiver in place.
    m_pDialog->m_pReceiverAddress = receiver;
  }

  Check(request->SetInvoice(CComBSTR(u"200001001"), now, 0, CComBSTR(m_data.vatNumber),
                            m_data.prepaidAmount, CComBSTR(u"1/1"), CComBSTR(kRemark), &ok));

  // Bank.
  Check(a->Initialize(&ok));
  Check(a->SetCompany(CComBSTR(u"Kantonalbank Basel-Land"), CComBSTR(u"Zahlungsverkehr"), &ok));
  Check(a->SetPostal(CComBSTR(u"Rheinstrasse 7"), CComBSTR(u"Postfach"), CComBSTR(u"4410"),
                     CComBSTR(kTown), CComBSTR(u"BL"), CComBSTR(u"CH"), &ok));
  // The flag picks participant number and token as a pair: true gives 010123453 with 52, false
  // gives 01012345351 with an empty token. The address at this point is the bank's.
  Check(request->SetESR(en9to16or27,
                        CComBSTR(m_data.esrWithTcToken ? kParticipant : kParticipantWithToken),
                        CComBSTR(m_data.esrReference), CComBSTR(kBankAccount),
                        CComBSTR(m_data.esrWithTcToken ? u"52" : u""), a, 35, &ok));

  // Biller.
  Check(a->Initialize(&ok));
  Check(a->SetCompany(CComBSTR(kCompany), CComBSTR(u"Abteilung Kasse"), &ok));
  Check(a->SetPostal(CComBSTR(u"Kasernenstrasse 3"), nullptr, CComBSTR(kZip), CComBSTR(kTown),
                     nullptr, nullptr, &ok));
  Check(a->AddPhone(CComBSTR(kPhone), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(a->SetFax(CComBSTR(kFax), CComBSTR(u"061"), CComBSTR(u"+41"), nullptr, &ok));
  Check(
      a->SetOnline(CComBSTR(u"kasse@sonnenhof.example"), CComBSTR(u"www.sonnenhof.example"), &ok));
  Check(request->SetBiller(CComBSTR(u"2011234567890"), CComBSTR(u"H-1211-11"), CComBSTR(u"334455"),
                           a, nullptr, &ok));

  // Provider: the one call of the build whose status is looked at.
  Check(a->Initialize(&ok));
  Check(a->SetPerson(CComBSTR(u"Meier"), CComBSTR(u"Hans"), CComBSTR(u"Herr"), CComBSTR(u"Dr."),
                     &ok));
  Check(a->SetPostal(CComBSTR(kStreet), nullptr, CComBSTR(kZip), CComBSTR(kTown), nullptr, nullptr,
                     &ok));
  Check(a->AddPhone(CComBSTR(kPhone), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(a->SetFax(CComBSTR(kFax), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(a->SetOnline(CComBSTR(u"hans.meier@sonnenhof.example"),
                     CComBSTR(u"www.sonnenhof.example/meier"), &ok));
  Check(request->SetProvider(m_bstrEanProvider, CComBSTR(u"P-1234-56"), CComBSTR(u"42042"), a,
                             CComBSTR(u"FMH Innere Medizin"), &ok));
  if (ok != VARIANT_TRUE) {
    CComBSTR abort;
    VARIANT_BOOL got = VARIANT_FALSE;
    Check(request->GetAbortInfo(&abort, &got));
    // The text shown is the manager's; the request's is read first and dropped. Emptying the
    // string frees that first text, whose pointer the second call would otherwise overwrite and
    // leak.
    abort.Empty();
    Check(m_spManager->GetAbortInfo(&abort, &got));
    ShowRefusal(abort.m_str ? std::u16string_view(abort.m_str) : u"");
  }

  // Insurance.
  if (m_data.insuranceCompany) {
    Check(a->Initialize(&ok));
    Check(a->SetCompany(CComBSTR(m_data.insuranceCompany), CComBSTR(u"Abteilung Basel"), &ok));
    Check(a->SetPostal(CComBSTR(u"Aeschenvorstadt 21"), nullptr, CComBSTR(u"4051"),
                       CComBSTR(u"Basel"), nullptr, nullptr, &ok));
    Check(request->SetInsurance(CComBSTR(u"2034567890222"), a, &ok));
  } else {
    Check(request->SetInsurance(CComBSTR(u"2034567890222"), nullptr, &ok));
  }

  // Patient.
  Check(a->Initialize(&ok));
  Check(a->SetPerson(CComBSTR(u"Keller"), CComBSTR(u"Peter"), CComBSTR(u"Herr"), nullptr, &ok));
  Check(a->SetPostal(CComBSTR(kStreet), nullptr, CComBSTR(kZip), CComBSTR(kTown), nullptr, nullptr,
                     &ok));
  Check(a->AddPhone(CComBSTR(kPhone), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(request->SetPatient(a, m_ePatientSex, m_dateBirth, CComBSTR(u"7561234567897"),
                            CComBSTR(m_data.patientId), &ok));

  // Guarantor.
  Check(a->Initialize(&ok));
  Check(a->SetCompany(CComBSTR(kCompany), CComBSTR(u"R&D"), &ok));
  Check(a->SetPostal(CComBSTR(kStreet), nullptr, CComBSTR(kZip), CComBSTR(kTown), nullptr, nullptr,
                     &ok));
  Check(request->SetGuarantor(a, nullptr, &ok));

  // Referrer.
  Check(a->Initialize(&ok));
  Check(a->SetPerson(CComBSTR(u"Brunner"), CComBSTR(u"Anna"), CComBSTR(u"Herr"),
                     CComBSTR(u"Dr. med."), &ok));
  Check(a->SetPostal(CComBSTR(u"Bahnhofplatz 1"), nullptr, CComBSTR(u"5000"), CComBSTR(u"Aarau"),
                     CComBSTR(u"AG"), nullptr, &ok));
  Check(a->AddPhone(CComBSTR(kPhone), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(a->SetFax(CComBSTR(kFax), CComBSTR(u"061"), nullptr, nullptr, &ok));
  Check(request->SetReferrer(CComBSTR(u"2034567890333"), CComBSTR(u"R-2345-67"), nullptr, a,
                             CComBSTR(u"FMH Dermatologie"), &ok));

  // OLE dates count in days, so plain arithmetic gives the period: with now at 40000.5 it runs
  // from 39990.5 to 40005.5.
  Check(request->SetTreatment(now - 10, now + 5, m_eTreatmentCanton, m_eTreatmentType, &ok));

  if (m_data.serviceLocation) {
    Check(a->Initialize(&ok));
    Check(a->SetCompany(CComBSTR(u"Kantonsspital Liestal"), CComBSTR(u"Ambulatorium"), &ok));
    Check(a->SetPostal(CComBSTR(u"Rheinstrasse 26"), nullptr, CComBSTR(kZip), CComBSTR(kTown),
                       nullptr, nullptr, &ok));
    Check(request->SetServiceLocation(m_bstrEanProvider, CComBSTR(u"P-1234-56"), a, enPlaceHospital,
                                      &ok));
  }

  const CComBSTR caseId(u"Case ID"), insuredId(u"Insured ID"), contract(u"ContractNumber");
  // The setters take similar values in different orders: SetUVG wants the date before the case ID,
  // SetMVG the reverse, and SetVVG and SetKVG start with the insured ID. Check the order when
  // copying a case. KVG is the default branch and so also takes a law without a case of its own.
  switch (m_eLawType) {
    case enUVG:
      Check(request->SetUVG(enAccident, now, caseId, contract, CComBSTR(u"123456-6789"), &ok));
      break;
    case enMVG:
      Check(request->SetMVG(enAccident, caseId, now, &ok));
      break;
    case enIVG:
      Check(request->SetIVG(enDisease, CComBSTR(u"123456"), now, &ok));
      break;
    case enVVG:
      Check(request->SetVVG(enDisease, insuredId, now, caseId, contract, &ok));
      break;
    default:
      Check(request->SetKVG(enDisease, insuredId, now, caseId, contract, &ok));
      break;
  }

  Check(request->AddDiagnosis(enDiagnosisByContract, CComBSTR(u"A1"), CComBSTR(u"A1 Text"), &ok));
  Check(request->AddDiagnosis(enDiagnosisByContract, CComBSTR(u"B2"), nullptr, &ok));
  Check(request->AddSurgery(enSurgeryByContract, CComBSTR(u"S1"), CComBSTR(u"S1 Text"), &ok));

  // The services come last, after the parties, the law and the diagnoses. A failure is only noted
  // here, because the guard inside AddServices has already reported the exception.
  m_bServicesFailed = !AddServices();
}

// One guard spans all the adders, so an exception in one skips those after it: if the laboratory
// adder throws, the drug, MiGeL, physiotherapy and unclassified services are not added. A refused
// call does not have this effect.
bool Invoice400::AddServices() {
  return quillet::Guarded(CatchSite{__TIMESTAMP__, m_data.sourceName, __LINE__}, [&] {
    // The position links three things: the validator name, the entry in m_data.switches and the
    // case below. Index 2, for example, is Quimbel, switches[2] and the laboratory adder.
    // Reordering one of them means reordering the others.
    static const char* const kValidators[] = {"Olvane",  "Pertash", "Quimbel",
                                              "Rostiva", "Selvane", "Tivorn"};
    // The dialog offers what is installed; a batch run builds the test
    // invoice it names, and the component refuses the services of a
    // validator that is not there with its own text, which is shown.
    const bool all = m_pDialog->IsBatchRun();
    for (int i = 0; i < 6; ++i) {
      if (!all && !CQuilletDlg::IsValidatorInstalled(kValidators[i])) continue;
      const LONG sw = m_data.switches[i];
      switch (i) {
        case 0:
          AddTarmedRecords(sw);
          break;
        case 1:
          AddCantonalRecords(sw);
          break;
        case 2:
          AddLabRecords(sw);
          break;
        case 3:
          AddFamilyRecords(ServiceFamily::Drug, sw);
          break;
        case 4:
          AddFamilyRecords(ServiceFamily::Migel, sw);
          break;
        default:
          AddFamilyRecords(ServiceFamily::Physio, sw);
          break;
      }
    }
    // Runs outside the loop because this family has no validator to look for; its switch alone can
    // turn it off.
    AddFamilyRecords(ServiceFamily::Unclassified, m_data.unclassifiedSwitch);
  });
}

// The two roles come from the test data, and the callers choose just the EANs. Variant C calls
// this repeatedly on one input to change the physician between services.
void Invoice400::SetPhysician(ITarmedInput* input, const char16_t* provider,
                              const char16_t* responsible) {
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(input->SetPhysician(m_eMedicalRole, m_eBillingRole, CComBSTR(provider),
                            CComBSTR(responsible), &ok));
  CheckStatus(ok);
}

// Fills in what the Tarmed services of the tests have in common, such as the automatic obligation,
// and judges the result by ok. A refused service is shown, and the caller goes on with the next
// one.
void Invoice400::AddTarmed(ITarmedInput* input, const char16_t* code, const char16_t* reference,
                           double quantity, LONG session, DATE date, SideType side,
                           YesNoType ignoreValidate, LONG hook, double factorMT, double factorTT,
                           const char16_t* remark) {
  LONG status = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_spRequest->AddTarmedService(input, CComBSTR(code), CComBSTR(reference), quantity, session,
                                      date, side, ignoreValidate, hook, factorMT, factorTT, 0.0,
                                      enObligationAutomatic, CComBSTR(remark), &status, &ok));
  CheckStatus(ok);
}

// Adds 00.0010 first, as the services after it name it as their reference. With the hook count at
// 1 and a nonzero quantity2, the three services carry hooks 1, 1 and 2; the count then stands at
// 3. A quantity2 of 0 leaves out 00.0020.
void Invoice400::AddTarmedBlock(ITarmedInput* input, DATE serviceDate, double unitFactorMT,
                                double unitFactorTT, LONG quantity2, LONG sessionNumber) {
  AddTarmed(input, u"00.0010", u"", 1.0, sessionNumber, serviceDate, enSideNone, enNo, NextHook(),
            unitFactorMT, unitFactorTT, u"Remark");
  // The second service carries hook 1 whatever the count stands at.
  if (quantity2 != 0)
    AddTarmed(input, u"00.0020", u"00.0010", quantity2, sessionNumber, serviceDate, enSideNone,
              enNo, 1, unitFactorMT, unitFactorTT, u"");
  AddTarmed(input, u"00.0030", u"00.0010", 1.0, sessionNumber, serviceDate, enSideNone, enNo,
            NextHook(), unitFactorMT, unitFactorTT, u"");
}

void Invoice400::AddTarmedRecords(LONG sw) {
  // A negative switch turns the adder off; zero and the positive values act alike here, since the
  // variant decides what is added.
  if (sw < 0 || m_data.tarmed == TarmedVariant::None) return;
  VARIANT_BOOL ok = VARIANT_FALSE;
  const TarmedVariant variant = m_data.tarmed;
  const DATE early = Invoice400Now();  // variant C takes the date first
  comrt::com_ptr<ITarmedInput> spInput;
  Check(m_spRequest->get_CreateTarmedInput(&spInput));
  if (!spInput) _com_issue_error(E_POINTER);
  ITarmedInput* input = spInput.get();
  // Physician, patient and treatment are set on the input before the first service is added with
  // it, in each variant.
  SetPhysician(input, m_bstrEanProvider, m_bstrEanResponsible);
  Check(input->SetPatient(m_dateBirth, m_ePatientSex, &ok));
  CheckStatus(ok);

  // Variant D registers its dignity and section before SetTreatment, whereas variant C adds its
  // own only after the standard block.
  if (variant == TarmedVariant::D) {
    Check(input->AddDignity(m_bstrEanResponsible, CComBSTR(u"0200"), &ok));
    CheckStatus(ok);
    Check(input->AddSection(m_bstrEanSection, CComBSTR(u"0045"), &ok));
    CheckStatus(ok);
  }
  Check(input->SetTreatment(m_eTreatmentCanton, m_eLawType, m_eTreatmentType, m_eSettlement,
                            m_bstrEanSection, &ok));
  CheckStatus(ok);

  // Two pairs in session 2: 00.0010 and 24.5610 have quantity -1.0, and the service after each
  // refers to it with quantity 1.0. The return keeps the standard block out of this variant.
  if (variant == TarmedVariant::D) {
    const DATE now = Invoice400Now();
    AddTarmed(input, u"00.0010", u"", -1.0, 2, now, enSideNone, enNo, NextHook(), 0.97, 0.97,
              u"Remark");
    AddTarmed(input, u"00.2550", u"00.0010", 1.0, 2, now, enSideNone, enNo, NextHook(), 0.97, 0.97,
              u"");
    AddTarmed(input, u"24.5610", u"", -1.0, 2, now, enSideLeft, enNo, NextHook(), 0.97, 0.97, u"");
    AddTarmed(input, u"35.0020", u"24.5610", 1.0, 2, now, enSideNone, enNo, NextHook(), 0.97, 0.97,
              u"");
    return;
  }
  // The external factors are set before the block is added; variants B and C leave them untouched.
  if (variant == TarmedVariant::A) {
    Check(input->put_ExternalFactor_MT(1.0));
    Check(input->put_ExternalFactor_TT(1.0));
  }
  // Variant C dates its services with the moment taken before the input was set up; A and B read
  // the clock only now. The same value serves the block and, in C, the services below.
  const DATE now = variant == TarmedVariant::C ? early : Invoice400Now();
  AddTarmedBlock(input, now, 0.92, 0.92, 1, 1);
  if (variant != TarmedVariant::C) return;

  // The ean fields are borrowed pointers into the member strings, not copies. Those members must
  // not be reassigned while the table is in use.
  const struct {
    BSTR ean;
    const char16_t* code;
  } dignities[] = {
      {m_bstrEanProvider, u"0200"}, {m_bstrEanProvider, u"0022"}, {m_bstrEanOther, u"0100"}};
  for (const auto& d : dignities) {
    Check(input->AddDignity(d.ean, CComBSTR(d.code), &ok));
    CheckStatus(ok);
  }
  for (const char16_t* section : {u"0049", u"0050", u"0051"}) {
    Check(input->AddSection(m_bstrEanSection, CComBSTR(section), &ok));
    CheckStatus(ok);
  }
  SetPhysician(input, m_bstrEanProvider, m_bstrEanResponsible);
  AddTarmed(input, u"24.4850", u"", 0.0, 1, now, enSideNone, enNo, NextHook(), 0.92, 0.92,
            u"Remark");
  // The three 28 services are added under the other physician but refer to 24.4850, which was
  // added under the provider. Moving a SetPhysician call changes which physician is set when a
  // service is added.
  SetPhysician(input, m_bstrEanOther, m_bstrEanOther);
  AddTarmed(input, u"28.0010", u"24.4850", 1.0, 1, now, enSideNone, enYes, NextHook(), 0.92, 0.92,
            u"Remark");
  AddTarmed(input, u"28.0040", u"24.4850", 1.0, 1, now, enSideNone, enNo, NextHook(), 0.92, 0.92,
            u"Remark");
  AddTarmed(input, u"28.0120", u"24.4850", 1.0, 1, now, enSideNone, enNo, NextHook(), 0.92, 0.92,
            u"Remark");
  SetPhysician(input, m_bstrEanProvider, m_bstrEanResponsible);
}

void Invoice400::AddCantonalRecords(LONG) {}

void Invoice400::AddLabRecords(LONG sw) {
  if (sw < 0) return;
  const DATE date = Invoice400Now() + m_data.labDayOffset;
  // Day 39995.0 is 1 July 2009, and the shifted date picks the code: at 40000.5 with an offset of
  // -10 the date is 39990.5, giving 8006.00; with an offset of 0 it is 1020.00.
  const char16_t* code = date < 39995.0 ? u"8006.00" : u"1020.00";
  LONG status = 0;
  VARIANT_BOOL ok = VARIANT_FALSE;
  Check(m_spRequest->AddLabService(CComBSTR(code), 1.0, 1, date, CComBSTR(u""), 0.0, 0.0, 1.0, 0.0,
                                   0.0, enObligationAutomatic, CComBSTR(u""), enNo, NextHook(),
                                   &status, &ok));
  CheckStatus(ok);
}

// Walks the whole row table once per family and takes the matching rows, so services are added
// family by family and keep the table order just within a family. A physiotherapy row listed
// before a drug row is still added after it. No matching row means no call.
void Invoice400::AddFamilyRecords(ServiceFamily family, LONG sw) {
  if (sw < 0) return;
  const DATE now = Invoice400Now();
  for (const ServiceRow& row : m_data.rows) {
    if (row.family != family) continue;
    // All rows of one pass share the same now, so equal offsets give exactly equal dates.
    const DATE date = now + row.dayOffset;
    const CComBSTR code(row.code), text(row.text), remark(row.remark);
    LONG status = 0;
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The family also decides how row.tariff is read: it is cast to the drug or the MiGeL type,
    // and the other two branches ignore it. A new family needs its own case here, or its rows
    // would pass without a call.
    switch (family) {
      case ServiceFamily::Drug:
        Check(m_spRequest->AddDrugService(static_cast<DrugTariffType>(row.tariff), code,
                                          row.quantity, 1, date, text, row.unit, row.unitFactor,
                                          1.0, row.amount, row.vatRate, enObligationAutomatic,
                                          remark, row.ignoreValidate, NextHook(), &status, &ok));
        break;
      case ServiceFamily::Migel:
        Check(m_spRequest->AddMigelService(static_cast<MigelTariffType>(row.tariff), code,
                                           row.quantity, 1, date, text, row.unit, row.unitFactor,
                                           1.0, row.amount, row.vatRate, enObligationAutomatic,
                                           remark, row.ignoreValidate, NextHook(), &status, &ok));
        break;
      case ServiceFamily::Physio:
        Check(m_spRequest->AddPhysioService(
            code, row.quantity, 1, date, m_bstrEanOther, CComBSTR(u"7634567892222"), text, row.unit,
            row.unitFactor, 1.0, row.amount, row.vatRate, enObligationAutomatic, remark,
            row.ignoreValidate, NextHook(), &status, &ok));
        break;
      case ServiceFamily::Unclassified:
        Check(m_spRequest->AddUnclassifiedService(
            CComBSTR(u"999"), code, row.quantity, 1, date, text, row.unit, row.unitFactor, 1.0,
            row.amount, row.vatRate, enObligationAutomatic, remark, CComBSTR(u"ContractName"),
            row.ignoreValidate, NextHook(), &status, &ok));
        break;
    }
    // Checked per row, so one refused row does not stop the rest. The refused row has used up its
    // hook number all the same.
    CheckStatus(ok);
  }
}
