// The whole print-variable catalogue of three invoices in German, French
// and Italian, in a decimal-comma process locale (de_DE): every variable in the order the
// report engine's designer receives it, with its value after the fill,
// then the charge and VAT fields. The expected files hold the values as
// the form must print them; a run that differs writes what it got beside
// the test program (catalogue-<fixture>_<language>.txt).
#include <clocale>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "common/AbortInfo.h"
#include "common/EsrRules.h"
#include "invoice_form_test_support.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::InvoiceFormTest;
using print_test::RecordingEngine;
using print_test::Utf8;

// Builds one invoice per fixture and language, takes the form through define and fill against the
// recording engine, and compares the resulting text with a stored file. BuildCommon lays down the
// shared records first; one of three builders then adds to them or overrides them, so it has to
// run second. The language is set and the invoice finalized before Dump drives the form. The comma
// locale holds for the whole test and is put back in TearDown, so a number formatted through the
// process locale would show up as a difference.
struct CatalogueCase {
  const char* fixture;
  LanguageType language;
  const char* suffix;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it wherever it prints a
// parameter, giving for example tg27_dt instead of the bytes of the struct.
void PrintTo(const CatalogueCase& c, std::ostream* out) { *out << c.fixture << "_" << c.suffix; }

class InvoiceCatalogueTest : public InvoiceFormTest,
                             public ::testing::WithParamInterface<CatalogueCase> {
 protected:
  void SetUp() override {
    InvoiceFormTest::SetUp();
    // The name is copied into a string because a later setlocale call may overwrite the buffer
    // that the pointer refers to.
    saved_ = std::setlocale(LC_ALL, nullptr);
    // setlocale returns null when the locale is not installed. The fatal failure then skips the
    // test body, but TearDown still runs, which is why saved_ is filled before this line.
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  }
  void TearDown() override {
    std::setlocale(LC_ALL, saved_.c_str());
    InvoiceFormTest::TearDown();
  }

  // The parties, services and slip every fixture starts from.
  void BuildCommon() {
    CMDInvoiceRequest& q = Request();
    SetCompany(Fields(q).m_biller, "Gruppenpraxis Aarepark", "Abrechnung");
    SetPostal(Fields(q).m_biller, "Aarestrasse 12", "3000", "Bern");
    Fields(q).m_biller.phones.push_back(Phone("311 22 33", "031", "+41"));
    Fields(q).m_biller.fax = Phone("311 22 34", "031");
    Fields(q).m_biller.bstrEMail = CBstrEx("praxis@aarepark.ch");
    Fields(q).m_biller.bstrUrl = CBstrEx("www.aarepark.ch");
    Fields(q).m_biller.bstrEanParty = CBstrEx("7601000000017");
    Fields(q).m_biller.bstrZsrNumber = CBstrEx("H121111");
    Fields(q).m_biller.bstrNIFNumber = CBstrEx("1234567");
    Fields(q).m_biller.bstrSpecialty = CBstrEx("Allgemeine Innere Medizin");

    SetPerson(Fields(q).m_patient, "Muster", "Anna");
    Fields(q).m_patient.bstrSalutation = CBstrEx("Frau");
    SetPostal(Fields(q).m_patient, "Lorrainestrasse 5", "3013", "Bern");
    // Unlike the biller's number, which has an area code and +41, this one has no area code and
    // writes the country as 0041.
    Fields(q).m_patient.phones.push_back(Phone("79 123 45 67", "", "0041"));
    Fields(q).m_patient.dBirthdate = 29295.0;  // 15.03.1980
    Fields(q).m_patient.eSex = static_cast<SexType>(1);
    Fields(q).m_patient.bstrSsnNumber = CBstrEx("756.1234.5678.97");
    Fields(q).m_patient.bstrPatientID = CBstrEx("P-4711");

    Fields(q).m_guarantor = PartyRecord{};
    // The cast limits the assignment to the AddressRecord part: the guarantor takes over what the
    // patient holds there, and everything else stays as the fresh PartyRecord above left it.
    static_cast<AddressRecord&>(Fields(q).m_guarantor) = Fields(q).m_patient;
    Fields(q).m_guarantor.bstrID = CBstrEx("G-4711");
    Fields(q).m_guarantor.bstrStateCode = CBstrEx("BE");

    SetCompany(Fields(q).m_insurance, "Krankenkasse Helvetia", "Leistungen");
    SetPostal(Fields(q).m_insurance, "Postfach", "6002", "Luzern");
    Fields(q).m_insurance.bstrPoBox = CBstrEx("Postfach 1");
    Fields(q).m_insurance.bstrEanParty = CBstrEx("7601003000016");

    SetPerson(Fields(q).m_referrer, "Zuweiser", "Zora");
    Fields(q).m_referrer.bstrTitle = CBstrEx("Dr. med.");
    // The foreign country code matters for the zip: FormatZipText puts a code other than CH in
    // front, as in DE-4000.
    SetPostal(Fields(q).m_referrer, "Kramgasse 1", "79539", "Lörrach", "DE");
    // BlankUnknownEan turns exactly this spelling into thirteen blanks; a capital U would be
    // printed as it stands.
    Fields(q).m_referrer.bstrEanParty = CBstrEx("unknown");

    Fields(q).m_invoice.m_bstrInvoiceID = CBstrEx("RE-2026-0815");
    Fields(q).m_invoice.m_dateInvoice = 46372.0;  // 16.12.2026
    Fields(q).m_invoice.m_bstrVatNumber = CBstrEx("CHE-123.456.789");
    Fields(q).m_invoice.m_bstrRemark = CBstrEx::FromUtf8("Bitte innert 30 Tagen");
    // Read as seconds since 1970 this falls on 16.12.2026, the same day as the invoice date above.
    Fields(q).m_lTimestamp = 1797400000;
    Fields(q).m_ePlace = enPlacePractice;
    // Dates are day counts from 30.12.1899, so the treatment runs from 04.12.2026 (46360) to
    // 14.12.2026 (46370).
    Fields(q).m_treatment.m_dateBegin = 46360.0;
    Fields(q).m_treatment.m_dateEnd = 46370.0;
    Fields(q).m_treatment.m_eCanton = static_cast<CantonType>(4);  // BE
    // One diagnosis has a code alone, the other a code and a text; BuildInvalidity adds the third
    // kind, a text without a code.
    Fields(q).m_diagnoses = {{0, CBstrEx("J06.9"), CBstrEx()},
                             {5, CBstrEx("R05"), CBstrEx::FromUtf8("Husten")}};
    Fields(q).m_eanParties = {CBstrEx("7601000000017"), CBstrEx("7601000000024")};

    // The references t, lab and drug stay valid while they are filled, because nothing more is
    // appended to their lists in the meantime.
    TarmedRecord& t = Fields(q).m_tarmedServices.emplace_back();
    t.bstrTariffType = CBstrEx("001");
    t.bstrCode = CBstrEx("00.0010");
    t.bstrText = CBstrEx::FromUtf8("Konsultation, erste 5 Min.");
    t.dQuantity = 1.0;
    // The extra 1e-9 of a day is less than a tenth of a millisecond, yet a double of this size
    // still holds it, so the date is not a whole number.
    t.dDate = 46360.0 + 1e-9;
    t.lSessionNumber = 1;
    t.dUnitMT = 9.57;
    t.dUnitFactorMT = 0.86;
    t.dUnitInternalScalingFactorMT = 1.0;
    t.dExternalFactorMT = 1.0;
    // The amounts are the rounded products of the values above: 9.57 * 0.86 = 8.2302 gives 8.23,
    // and 8.19 * 0.86 = 7.0434 gives 7.04 below. Their sum is the 15.27 in dAmount. A change to a
    // unit or factor must be carried through by hand.
    t.dAmountMT = 8.23;
    t.dUnitTT = 8.19;
    t.dUnitFactorTT = 0.86;
    t.dUnitInternalScalingFactorTT = 1.0;
    t.dExternalFactorTT = 1.0;
    t.dAmountTT = 7.04;
    t.dAmount = 15.27;
    t.lProviderEanIndex = 0;
    // Provider and responsible differ on this record, while the lab and drug records below use
    // index 0 for both.
    t.lResponsibleEanIndex = 1;
    t.eIsObligatory = enObligationYes;
    ServiceRecord& lab = Fields(q).m_labServices.emplace_back();
    lab.bstrTariffType = CBstrEx("317");
    lab.bstrCode = CBstrEx("1371.00");
    lab.dQuantity = 1.0;
    lab.dUnit = 10.0;
    lab.dUnitFactor = 1.0;
    lab.dExternalFactor = 1.0;
    lab.dAmount = 10.0;
    lab.eIsObligatory = enObligationYes;
    lab.lProviderEanIndex = lab.lResponsibleEanIndex = 0;
    ServiceRecord& drug = Fields(q).m_drugServices.emplace_back();
    drug.bstrTariffType = CBstrEx("402");
    drug.bstrCode = CBstrEx("7680123450123");
    drug.dQuantity = 2.0;
    drug.dUnit = 12.35;
    drug.dUnitFactor = 1.0;
    drug.dExternalFactor = 1.0;
    // Two units at 12.35. With 15.27 and 10.00 from the other two records the services add up to
    // 49.97.
    drug.dAmount = 24.7;
    // This is the one service here that is given a VAT rate, 2.5 percent as a fraction.
    drug.dVatRate = 0.025;
    drug.eIsObligatory = enObligationNo;
    drug.lProviderEanIndex = drug.lResponsibleEanIndex = 0;

    EsrRecord& esr = Fields(q).m_esrBlock.m_esr;
    SetCompany(esr, "Berner Kantonalbank", "");
    SetPostal(esr, "Bundesplatz 8", "3011", "Bern");
    esr.eEsrType = en9to16or27;
    esr.bstrParticipantNumber = CBstrEx("010001628");
    esr.bstrBankAccount = CBstrEx("CH93 0076 2011 6238 5295 7");
    Fields(q).m_esrBlock.m_lPaymentPeriod = 30;
  }

  // Tiers garant, KVG, a 27-digit reference on a patched layout, in test
  // mode; no provider (the biller prints) and no receiver (the guarantor).
  void BuildTiersGarant() {
    CMDInvoiceRequest& q = Request();
    Fields(q).m_header.m_ePaymentMode = static_cast<PaymentModeType>(0);
    Fields(q).m_law.m_eLaw = enKVG;
    Fields(q).m_law.m_eTreatmentReason = static_cast<TreatmentReasonType>(0);
    Fields(q).m_law.m_bstrInsuredID = CBstrEx("80756000012345678901");
    // This is the full 27-digit reference with its check digit, so unlike the one in
    // BuildInvalidity it is stored without going through CheckEsrReference.
    Fields(q).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx("210000000003139471430009017");
    ManagerTestAccess::Modus(manager_) = enTest;
    printing_->m_bEsrPatchActive = 1;
  }

  // Tiers payant, UVG after an accident, a provider of its own, an
  // employer, a resent invoice in a hospital, the line whole, production
  // mode, and a job whose own DOCUMENT_MODE the fill leaves alone.
  void BuildTiersPayant() {
    CMDInvoiceRequest& q = Request();
    Fields(q).m_header.m_ePaymentMode = static_cast<PaymentModeType>(1);
    Fields(q).m_law.m_eLaw = static_cast<LawType>(1);
    Fields(q).m_law.m_eTreatmentReason = static_cast<TreatmentReasonType>(1);
    // This is 02.12.2026, two days before the treatment begins.
    Fields(q).m_law.m_dateCase = 46358.0;
    Fields(q).m_law.m_bstrLawCaseID = CBstrEx("UV-2026-77");
    Fields(q).m_law.m_bstrContractNumber = CBstrEx("K-1");
    SetPerson(Fields(q).m_provider, "Leister", "Lea");
    Fields(q).m_provider.bstrTitle = CBstrEx("Dr. med.");
    SetPostal(Fields(q).m_provider, "Spitalweg 3", "3010", "Bern");
    Fields(q).m_provider.bstrEanParty = CBstrEx("7601000000024");
    Fields(q).m_provider.bstrZsrNumber = CBstrEx("P222222");
    Fields(q).m_provider.bstrSpecialty = CBstrEx("Chirurgie");
    SetCompany(Fields(q).m_employer, "Baufirma Kunz AG", "");
    SetPostal(Fields(q).m_employer, "Werkstrasse 4", "3600", "Thun");
    Fields(q).m_employer.bstrID = CBstrEx("REG-55");
    Fields(q).m_ePlace = enPlaceHospital;
    Fields(q).m_invoice.m_lResendID = 1;
    Fields(q).m_esrBlock.m_esr.bstrReferenceNumber = CBstrEx("210000000003139471430009017");
    ManagerTestAccess::Modus(manager_) = enProduction;
    jobVariables_ = {{CBstrEx("Document_Mode"), CBstrEx("Kopie")}};
    // printing_ gets only the address of the list, which is why the list is a fixture member: it
    // must still exist when Dump fills the form.
    printing_->m_pJobVariables = &jobVariables_;
  }

  // IVG with a 16-digit reference on a patched layout, a provider without
  // NIF (the biller's NIF prints), a receiver and sender id given to Print,
  // a prepaid part and an in-favour text of the print arguments.
  void BuildInvalidity() {
    CMDInvoiceRequest& q = Request();
    Fields(q).m_header.m_ePaymentMode = static_cast<PaymentModeType>(0);
    Fields(q).m_law.m_eLaw = enIVG;
    Fields(q).m_law.m_eTreatmentReason = static_cast<TreatmentReasonType>(4);
    Fields(q).m_law.m_bstrLawCaseID = CBstrEx("IV-9");
    Fields(q).m_law.m_dateCase = 45000.0;
    SetPerson(Fields(q).m_provider, "Leister", "Lea");
    Fields(q).m_provider.bstrZsrNumber = CBstrEx("P222222");
    // The receiver is written to the print arguments in printing_, not to the request like the
    // other parties.
    SetPerson(printing_->m_receiver.party, "Beistand", "Beat");
    printing_->m_receiver.party.bstrSalutation = CBstrEx("Herr");
    SetPostal(printing_->m_receiver.party, "Amthausgasse 1", "3011", "Bern");
    printing_->m_receiver.party.bstrID = CBstrEx("B-1");
    printing_->m_receiver.bstrSenderID = CBstrEx("Gruppenpraxis Aarepark, 3000 Bern");
    // The prepaid 20.00 is less than the 49.97 of the common services, so part of the amount stays
    // open.
    Fields(q).m_invoice.m_dPrepaidAmount = 20.0;
    CBstrEx reference("123456789012345");
    // The string holds 15 digits at this point, one short of the 16-digit form, so it is stored
    // only after the check has had it.
    ASSERT_TRUE(CheckEsrReference(en9to16or27, reference));
    Fields(q).m_esrBlock.m_esr.bstrReferenceNumber = reference;
    Fields(q).m_esrBlock.m_esr.bstrInFavorOf = CBstrEx::FromUtf8("Dr. A. Aarepark");
    Fields(q).m_diagnoses.push_back({3, CBstrEx(), CBstrEx::FromUtf8("Nachkontrolle")});
    ManagerTestAccess::Modus(manager_) = enDebug;
    printing_->m_bEsrPatchActive = 1;
  }

  // Writes each line feed as a backslash and an n, so that one value stays on one line of the
  // dump. The search goes on two characters further, behind the text just inserted: a line feed at
  // position 1 is replaced and the next search starts at 3.
  static std::string Escaped(const std::u16string& value) {
    std::string text = Utf8(value);
    for (size_t pos = 0; (pos = text.find('\n', pos)) != std::string::npos; pos += 2)
      text.replace(pos, 1, "\\n");
    return text;
  }

  // Both define calls come before both fills. The recorder keeps a name at the place of its first
  // definition and overwrites its value, so the text has the order of the defines and the values
  // of the fills. The checks are EXPECTs because a fatal ASSERT cannot be used in a function that
  // returns a value.
  std::string Dump() {
    ReportForm();
    EXPECT_EQ(form_.DefineVariables(1), 0);
    EXPECT_EQ(form_.DefineChargeFields(1), 0);
    EXPECT_EQ(form_.FillVariables(1), 0);
    EXPECT_EQ(form_.FillChargeFields(1), 0);
    std::string text = "# variables\n";
    for (const RecordingEngine::Entry& e : engine_.variables)
      text += Utf8(e.name) + "=" + Escaped(e.value) + "\n";
    text += "# charge fields\n";
    for (const RecordingEngine::Entry& e : engine_.fields)
      text += Utf8(e.name) + "=" + Escaped(e.value) + "\n";
    return text;
  }

  // Target of the pointer that BuildTiersPayant puts into printing_; the other fixtures leave it
  // empty.
  PrintVariableList jobVariables_;

 private:
  // Locale in force before the test, for TearDown to restore.
  std::string saved_;
};

TEST_P(InvoiceCatalogueTest, MatchesTheExpectedValues) {
  const CatalogueCase& c = GetParam();
  BuildCommon();
  // As a std::string the name is compared by its text; comparing the const char pointers with ==
  // would compare addresses.
  const std::string fixture = c.fixture;
  if (fixture == "tg27") BuildTiersGarant();
  if (fixture == "tp") BuildTiersPayant();
  if (fixture == "ivg16") BuildInvalidity();
  Fields(Request()).m_eLanguage = c.language;
  // The builders and the language come first, since finalizing works on the request as it stands
  // at this moment.
  ASSERT_EQ(Request().FinalizeInvoice(nullptr), 0) << GetAbortText();

  const std::string name = fixture + "_" + c.suffix + ".txt";
  const std::string actual = Dump();
  const std::string expected =
      ReadFile(std::string(CORVANTA_PRINT_FIXTURES) + "/catalogue/" + name);
  if (actual != expected)
    std::ofstream(std::filesystem::path(CORVANTA_TEST_DIR) / ("catalogue-" + name)) << actual;
  EXPECT_EQ(actual, expected) << name;
}

// Three fixtures in three languages make nine cases, and each needs its own expected file, named
// like tg27_dt.txt.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, InvoiceCatalogueTest,
    ::testing::Values(CatalogueCase{"tg27", enGerman, "dt"}, CatalogueCase{"tg27", enFrench, "fr"},
                      CatalogueCase{"tg27", enItalian, "it"}, CatalogueCase{"tp", enGerman, "dt"},
                      CatalogueCase{"tp", enFrench, "fr"}, CatalogueCase{"tp", enItalian, "it"},
                      CatalogueCase{"ivg16", enGerman, "dt"},
                      CatalogueCase{"ivg16", enFrench, "fr"},
                      CatalogueCase{"ivg16", enItalian, "it"}),
    [](const ::testing::TestParamInfo<CatalogueCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so a new fixture
      // or suffix must keep to them.
      return std::string(info.param.fixture) + "_" + info.param.suffix;
    });

}  // namespace
