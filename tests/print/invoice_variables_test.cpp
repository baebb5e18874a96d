// The law, treatment, invoice, totals and payment-slip variables, and the
// whole catalogue's define and fill.
#include <string>
#include <vector>

#include "invoice_form_test_support.h"
#include "model/SumLayout.h"
#include "print/invoice/FamilyNames.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::InvoiceFormTest;

// Checks the texts an invoice form writes for its law, treatment, invoice, totals and payment-slip
// variables. Most tests change the request through references, call one fill method and read the
// variable map; the form reads the request afresh at each fill, so one form serves many cases. A
// fill overwrites the names it writes but does not remove others, so ClearVariables has to come
// between cases that write different names. The last tests run the whole catalogue, with job
// variables, against the report engine and without an owner.
class InvoiceVariablesTest : public InvoiceFormTest {};

// The family names are put together on the stack; one longer than that room
// still comes out whole.
TEST(FamilyNameTest, StemSuffixAndTail) {
  // The name object is a temporary, so the view of it is made and compared within the same
  // expression and must not be kept.
  EXPECT_EQ(std::u16string_view(FamilyName(u"INVOICE_CHARGE_", sums::kLab, u"")),
            u"INVOICE_CHARGE_LAB");
  EXPECT_EQ(
      std::u16string_view(FamilyName(u"INVOICE_TP_VALUE_", sums::kUnclassified, u"_OBLIGATION")),
      u"INVOICE_TP_VALUE_UNCLASSIFIED_OBLIGATION");
  // The result has 60 + 4 + 2 = 66 characters, well beyond the 40 of the longest name above.
  const std::u16string stem(60, u'S');
  EXPECT_EQ(std::u16string_view(FamilyName(stem, sums::kDrug, u"_T")), stem + u"DRUG_T");
}

TEST_F(InvoiceVariablesTest, LawTypesAndReasonsInThreeLanguages) {
  CMDInvoiceRequest& q = Request();
  ScriptForm();
  ASSERT_EQ(form_.FillLawVariables(0), 0);
  // A request whose law was never set gives empty texts. That state differs from the value 0,
  // which stands for a real law and a real reason in the cases below.
  EXPECT_EQ(MapValue(u"LAW_TYPE"), "");
  EXPECT_EQ(MapValue(u"LAW_TREATMENT_REASON"), "");
  EXPECT_EQ(MapValue(u"LAW_CASE_DATE"), "");
  struct {
    LanguageType language;
    int law, reason;
    const char *type, *reasonText;
  } cases[] = {{enGerman, 0, 3, "KVG", "Prävention"},
               {enFrench, 1, 1, "LAA", "Accident"},
               {enItalian, 1, 4, "LAINF", "Difetto di nascita"},
               {enGerman, 4, 0, "VVG", "Krankheit"},
               {enFrench, 3, 2, "LAI", "Grossesse"},
               {enItalian, 2, 5, "LAM", ""}};
  for (const auto& c : cases) {
    Fields(q).m_eLanguage = c.language;
    Fields(q).m_law.m_eLaw = static_cast<LawType>(c.law);
    Fields(q).m_law.m_eTreatmentReason = static_cast<TreatmentReasonType>(c.reason);
    form_.FillLawVariables(0);
    EXPECT_EQ(MapValue(u"LAW_TYPE"), c.type);
    EXPECT_EQ(MapValue(u"LAW_TREATMENT_REASON"), c.reasonText);
  }
}

TEST_F(InvoiceVariablesTest, EmployerRegistrationText) {
  // This refers to the employer inside the request, so every change below is seen by the next
  // fill.
  PartyRecord& e = Fields(Request()).m_employer;
  ScriptForm();
  auto text = [&] {
    form_.FillLawVariables(0);
    return MapValue(u"LAW_REG_NUMBER");
  };
  EXPECT_EQ(text(), "");
  e.bstrID = CBstrEx("R");
  EXPECT_EQ(text(), "R");
  SetCompany(e, "C", "");
  SetPostal(e, "S", "P", "T");
  // The ID stands before a slash, and the name, street and town follow with middle dots between
  // them. Parts that are empty drop out together with their separator; without an ID the slash
  // goes too.
  EXPECT_EQ(text(), "R/C · S · P T");
  e.bstrID = CBstrEx();
  EXPECT_EQ(text(), "C · S · P T");
  e.bstrDepartment = CBstrEx("D");
  e.bstrCity = CBstrEx();
  // A postal code without a city is left out, although "P" is still set. A city without a postal
  // code, as in the next case, is printed alone.
  EXPECT_EQ(text(), "C · D · S");
  e.bstrZip = CBstrEx();
  e.bstrCity = CBstrEx("T");
  EXPECT_EQ(text(), "C · D · S · T");

  PartyRecord person;
  SetPerson(person, "F", "G");
  // Assigning the whole record also wipes the company's ID, department and address, so only the
  // person's name is left.
  e = person;
  EXPECT_EQ(text(), "F G");
  e.bstrID = CBstrEx("R");
  EXPECT_EQ(text(), "R/F G");
  // Read directly from the form, the value is checked as UTF-16 and without the conversion that
  // MapValue makes.
  EXPECT_EQ(*form_.FindVariable(u"LAW_REG_NUMBER"), u"R/F G");
  SetPostal(e, "S", "P", "T");
  form_.FillLawVariables(0);
  EXPECT_EQ(*form_.FindVariable(u"LAW_REG_NUMBER"), u"R/F G \u00b7 S \u00b7 P T");
}

TEST_F(InvoiceVariablesTest, TreatmentAndDiagnoses) {
  CMDInvoiceRequest& q = Request();
  Fields(q).m_eLanguage = enItalian;
  Fields(q).m_ePlace = static_cast<PlaceType>(2);
  Fields(q).m_treatment.m_dateBegin = 46000.0;
  Fields(q).m_treatment.m_dateEnd = 46001.0;
  Fields(q).m_treatment.m_eCanton = static_cast<CantonType>(26);
  ScriptForm();
  ASSERT_EQ(form_.FillTreatmentLocationVariables(0), 0);
  ASSERT_EQ(form_.FillTreatmentVariables(0), 0);
  EXPECT_EQ(MapValue(u"TREAT_LOCATION"), "Ospedale");
  EXPECT_EQ(MapValue(u"TREAT_DATE_BEGIN"), "09.12.2025");
  EXPECT_EQ(MapValue(u"TREAT_DATE_END"), "10.12.2025");
  EXPECT_EQ(MapValue(u"TREAT_CANTON"), "ZH");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_TYPE"), "");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_CODE"), "");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_TEXT"), "");

  // Zero is no place and no canton. The refill writes empty texts over the values of the first
  // half, so nothing stays behind.
  Fields(q).m_ePlace = static_cast<PlaceType>(0);
  Fields(q).m_treatment.m_eCanton = static_cast<CantonType>(0);
  // Each entry is type, code and text. The two entries of type 0 name "ICD10" only once. An entry
  // without a code is missing from the codes, and one without a text from the texts, so the two
  // lists need not line up.
  Fields(q).m_diagnoses = {{0, CBstrEx("A"), CBstrEx()},
                           {0, CBstrEx("B"), CBstrEx()},
                           {3, CBstrEx(""), CBstrEx("Grippe")},
                           {9, CBstrEx("X"), CBstrEx("Rest")}};
  form_.FillTreatmentLocationVariables(0);
  form_.FillTreatmentVariables(0);
  EXPECT_EQ(MapValue(u"TREAT_LOCATION"), "");
  EXPECT_EQ(MapValue(u"TREAT_CANTON"), "");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_TYPE"), "ICD10;Text");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_CODE"), "A; B; X · ");
  EXPECT_EQ(MapValue(u"TREAT_DIAGNOSIS_TEXT"), "Grippe; Rest");
}

TEST_F(InvoiceVariablesTest, InvoiceHeader) {
  CMDInvoiceRequest& q = Request();
  Fields(q).m_eLanguage = enFrench;
  Fields(q).m_invoice.m_bstrInvoiceID = CBstrEx("RE-1");
  Fields(q).m_invoice.m_dateInvoice = 46000.0;
  Fields(q).m_lTimestamp = 1765270800;
  Fields(q).m_eanParties = {CBstrEx("7601000000001"), CBstrEx("7601000000002")};
  ScriptForm();
  // Payment modes 1 and 3 share one text, and those without a text print empty. A resend number or
  // the reprint flag is enough by itself to make the invoice a reprint.
  struct {
    int mode, resend, reprint;
    const char *modeText, *reprintText;
  } cases[] = {{0, 0, 0, "TG", "Non"},
               {1, 2, 0, "TP", "Oui"},
               {3, 0, 1, "TP", "Oui"},
               {2, 0, 0, "", "Non"},
               {-1, 0, 0, "", "Non"}};
  for (const auto& c : cases) {
    Fields(q).m_header.m_ePaymentMode = static_cast<PaymentModeType>(c.mode);
    Fields(q).m_invoice.m_lResendID = c.resend;
    Fields(q).m_invoice.m_bReprint = static_cast<BYTE>(c.reprint);
    ASSERT_EQ(form_.FillInvoiceVariables(0), 0);
    EXPECT_EQ(MapValue(u"INVOICE_PAYMENTMODE"), c.modeText) << c.mode;
    EXPECT_EQ(MapValue(u"INVOICE_REPRINT"), c.reprintText) << c.mode;
  }
  EXPECT_EQ(MapValue(u"INVOICE_NUMBER"), "RE-1");
  EXPECT_EQ(MapValue(u"INVOICE_DATE"), "09.12.2025");
  // The document ID is the request's timestamp as a plain number. Document date and time do not
  // come from it, nor from the invoice date: nothing set in this test yields them.
  EXPECT_EQ(MapValue(u"INVOICE_DOC_ID"), "1765270800");
  EXPECT_EQ(MapValue(u"INVOICE_DOC_TYPE"), "101");
  EXPECT_EQ(MapValue(u"INVOICE_DOC_DATE"), "16.12.2026");
  EXPECT_EQ(MapValue(u"INVOICE_DOC_TIME"), "09:05:03");
  // Parties are numbered from one, in the order of the list.
  EXPECT_EQ(MapValue(u"INVOICE_EAN_LIST"), "1/7601000000001 2/7601000000002");
}

TEST_F(InvoiceVariablesTest, AmountDueInFrancsAndRappen) {
  CMDInvoiceRequest& q = Request();
  ScriptForm();
  struct {
    double due;
    const char *text, *francs, *rappen;
  } cases[] = {{0.0, "0.00", "0", "00"},
               {1234.5, "1234.50", "1234", "50"},
               {-12.3, "-12.30", "XXXXX", "XX"}};
  for (const auto& c : cases) {
    Fields(q).m_totals.m_dAmountDue = c.due;
    ASSERT_EQ(form_.FillTotalsAndSlipVariables(0), 0);
    EXPECT_EQ(MapValue(u"INVOICE_AMOUNT_DUE"), c.text);
    EXPECT_EQ(MapValue(u"INVOICE_AMOUNT_DUE_FRANCS"), c.francs);
    EXPECT_EQ(MapValue(u"INVOICE_AMOUNT_DUE_RAPPEN"), c.rappen);
  }
  // The obligations of the totals block are not rounded to 5 Rappen.
  Fields(q).m_sums[sums::kTarmedObligatory] = 10.02;
  form_.FillTotalsAndSlipVariables(0);
  EXPECT_EQ(MapValue(u"INVOICE_CHARGE_TARMED_OBLIGATION"), "10.02");
}

TEST_F(InvoiceVariablesTest, CodingLineWholeOrInFourParts) {
  EsrRecord& esr = Fields(Request()).m_esrBlock.m_esr;
  esr.eEsrType = en9to16or27;
  esr.bstrReferenceNumber = CBstrEx("210000000003139471430009017");
  // The coding line holds the slip's amount part up to ">", the reference up to "+", and the
  // remainder.
  esr.bstrCodingLine = CBstrEx("0100003949753>210000000003139471430009017+ 010001628>");
  ScriptForm();
  ASSERT_EQ(form_.FillTotalsAndSlipVariables(0), 0);
  EXPECT_EQ(MapValue(u"ESR_LINE"), "0100003949753>210000000003139471430009017+ 010001628>");
  EXPECT_EQ(MapValue(u"ESR_LINE1"), "<unset>");
  EXPECT_EQ(MapValue(u"ESR_REFERENCE_NUMBER"), "210000000003139471430009017");
  // Digits are grouped in fives from the right, which leaves a first group of two for 27 digits.
  // B1 takes the first three groups and B2 the rest.
  EXPECT_EQ(MapValue(u"ESR_BLOCK_REFERENCE"), "21 00000 00003 13947 14300 09017");
  EXPECT_EQ(MapValue(u"ESR_BLOCK_REF_B1"), "21 00000 00003");
  EXPECT_EQ(MapValue(u"ESR_BLOCK_REF_B2"), "13947 14300 09017");

  printing_->m_bEsrPatchActive = 1;
  // Without clearing, ESR_LINE from the first fill would still be in the map, as the split form
  // does not write that name.
  form_.ClearVariables();
  form_.FillTotalsAndSlipVariables(0);
  EXPECT_EQ(MapValue(u"ESR_LINE"), "<unset>");
  EXPECT_EQ(MapValue(u"ESR_LINE1"), "0100003949753>");
  // The reference is cut so that its last 13 digits go with the "+" into the third part. Of 27
  // digits 14 remain for the second part; of 16, as below, only three.
  EXPECT_EQ(MapValue(u"ESR_LINE2"), "21000000000313");
  EXPECT_EQ(MapValue(u"ESR_LINE3"), "9471430009017+");
  EXPECT_EQ(MapValue(u"ESR_LINE4"), " 010001628>");

  // A 16-digit reference keeps every digit in the four parts.
  esr.bstrReferenceNumber = CBstrEx("1234567890123452");
  esr.bstrCodingLine = CBstrEx("0100000012502>1234567890123452+ 010001628>");
  form_.FillTotalsAndSlipVariables(0);
  EXPECT_EQ(MapValue(u"ESR_LINE2"), "123");
  EXPECT_EQ(MapValue(u"ESR_LINE3"), "4567890123452+");
  EXPECT_EQ(MapValue(u"ESR_BLOCK_REFERENCE"), "1 23456 78901 23452");
  EXPECT_EQ(MapValue(u"ESR_BLOCK_REF_B2"), "");

  // Another slip type prints the line whole even on a patched layout.
  esr.eEsrType = static_cast<EsrType>(2);
  // The patch is still switched on here; the slip type alone brings back the whole line, and the
  // old parts have to be cleared away first.
  form_.ClearVariables();
  form_.FillTotalsAndSlipVariables(0);
  EXPECT_EQ(MapValue(u"ESR_LINE"), "0100000012502>1234567890123452+ 010001628>");
  EXPECT_EQ(MapValue(u"ESR_LINE1"), "<unset>");
}

TEST_F(InvoiceVariablesTest, DocumentModeAndTheInFavourText) {
  CMDInvoiceRequest& q = Request();
  EsrRecord& esr = Fields(q).m_esrBlock.m_esr;
  ScriptForm();
  struct {
    ModusType modus;
    const char* text;
  } modes[] = {{enProduction, ""}, {enTest, "Mode=Test"}, {enDebug, "Mode=Test"}};
  for (const auto& c : modes) {
    ManagerTestAccess::Modus(manager_) = c.modus;
    ASSERT_EQ(form_.FillVariables(0), 0);
    EXPECT_EQ(MapValue(u"DOCUMENT_MODE"), c.text);
  }
  // A job variable of the same name, compared without regard to case, takes precedence: the form
  // then leaves DOCUMENT_MODE alone.
  PrintVariableList jobVariables = {{CBstrEx("document_mode"), CBstrEx("Kopie")}};
  printing_->m_pJobVariables = &jobVariables;
  form_.ClearVariables();
  form_.FillVariables(0);
  EXPECT_EQ(MapValue(u"DOCUMENT_MODE"), "<unset>");
  ReportForm();
  form_.DefineVariables(1);
  form_.FillVariables(1);
  // Defining still offers the name to the designer, and since the fill skips it, the sample value
  // remains.
  EXPECT_EQ(engine_.Variable(u"DOCUMENT_MODE"), "DOCUMENT_MODE");
  // The form's settings hold a bare pointer to the local list. Resetting it makes the fills below
  // run without job variables and keeps the pointer from outliving the list.
  printing_->m_pJobVariables = nullptr;

  ScriptForm();
  form_.FillVariables(0);
  // Without a bank these three variables hold a single space and not an empty text. The label
  // appears once the bank's name and address are set.
  EXPECT_EQ(MapValue(u"ESR_IN_FAVOR"), " ");
  EXPECT_EQ(MapValue(u"ESR_BANK_NAME"), " ");
  EXPECT_EQ(MapValue(u"ESR_BANK_ADDRESS"), " ");
  SetCompany(esr, "Bank", "Filiale");
  SetPostal(esr, "", "8000", "Zürich");
  struct {
    LanguageType language;
    const char* label;
  } labels[] = {{enGerman, "zu Gunsten von:"},
                {enFrench, "en faveur de:"},
                {enItalian, "a favore di:"},
                {enEnglish, ""}};
  for (const auto& c : labels) {
    Fields(q).m_eLanguage = c.language;
    form_.FillVariables(0);
    EXPECT_EQ(MapValue(u"ESR_IN_FAVOR"), c.label);
  }
  // The language is still English, which has no label, so this shows that the request's own text
  // is used in place of the label.
  esr.bstrInFavorOf = CBstrEx("Dr. A. Arzt");
  form_.FillVariables(0);
  EXPECT_EQ(MapValue(u"ESR_IN_FAVOR"), "Dr. A. Arzt");
  EXPECT_EQ(MapValue(u"ESR_BANK_NAME"), "Bank Filiale");
  EXPECT_EQ(MapValue(u"ESR_BANK_ADDRESS"), "8000 Zürich");
}

TEST_F(InvoiceVariablesTest, CatalogueWithoutAnOwner) {
  print_test::TestForm orphan(0, nullptr, 0, 0);
  EXPECT_EQ(orphan.FillVariables(0), -1);
  EXPECT_EQ(orphan.FillTotalsAndSlipVariables(0), -1);
  EXPECT_TRUE(orphan.Variables().empty());
  // Defining works without an owner where filling fails. Most sample values are the variable's own
  // name, but a switch such as PRINTIT gets "FALSE".
  EXPECT_EQ(orphan.DefineVariables(0), 0);  // the sample values need no request
  EXPECT_EQ(*orphan.FindVariable(u"PRINTIT"), u"FALSE");
  EXPECT_EQ(*orphan.FindVariable(u"ESR_LINE"), u"ESR_LINE");
}

}  // namespace
