// The service rows of the invoice form: grouped and merged order with the
// section headers, footers and result line, the SERVICE_ fields of both
// record kinds, and the charge and VAT fields.
#include <string>
#include <vector>

#include "invoice_form_test_support.h"
#include "model/SumLayout.h"
#include "tests/RequestTestAccess.h"

namespace {

using print_test::InvoiceFormTest;
using print_test::RecordingEngine;
using print_test::Utf8;

// Checks which rows an invoice form delivers, in what order and with what field texts. Helpers put
// stamped records into the request; the form is then pointed at the report engine or at the layout
// script, and the tests walk its rows and compare what the recording engine or the variable map
// received. Family sums and the total are entered by hand beside the records, so amounts and sums
// have to be kept in step when a service is changed. The later tests set single rows directly, or
// fill the charge and VAT fields, without walking rows at all.
class InvoiceRowsTest : public InvoiceFormTest {
 protected:
  static constexpr DATE kDay = 46000.0;  // 09.12.2025

  // One template serves both record kinds, because the fields set here carry the same names in
  // each. The record is returned so that a test can go on to set the fields of its own kind.
  template <class Record>
  static Record& Stamp(Record& r, const char* code, double amount, DATE day, LONG session) {
    r.bstrCode = CBstrEx(code);
    r.dAmount = amount;
    r.lSessionNumber = session;
    // The session is also worked into the stored date as a tiny fraction of a day: session 2 on
    // kDay gives 46000.000000002. That separates two sessions of one day in a sort by date, yet
    // stays far below a second, so the printed day is unchanged.
    r.dDate = day + session * 1e-9;
    // An index of -1 means no EAN party; the number field of such a row stays empty. Zero would
    // already name the first party and print as 1.
    r.lProviderEanIndex = r.lResponsibleEanIndex = -1;
    return r;
  }
  TarmedRecord& AddTarmed(const char* code, double amount, DATE day, LONG session) {
    return Stamp(Fields(Request()).m_tarmedServices.emplace_back(), code, amount, day, session);
  }
  // The reference returned points into the list. Another record added to the same list may move
  // the elements, so finish one record before adding the next.
  ServiceRecord& Add(std::vector<ServiceRecord>& list, const char* code, double amount, DATE day,
                     LONG session) {
    return Stamp(list.emplace_back(), code, amount, day, session);
  }
  // Two Tarmed services, one laboratory, one unclassified and one
  // physiotherapy service, with their family sums and the total.
  void AddMixedServices() {
    // The amounts are chosen to add up: 10 + 20 = 30 for Tarmed, and 30 + 5 + 7 + 11 = 53 for the
    // total. Sessions and days are deliberately out of insertion order, which matters only to the
    // merged order.
    CMDInvoiceRequest& q = Request();
    AddTarmed("T1", 10.0, kDay, 2);
    AddTarmed("T2", 20.0, kDay + 1, 1);
    Add(Fields(q).m_labServices, "L1", 5.0, kDay - 1, 1);
    Add(Fields(q).m_unclassifiedServices, "U1", 7.0, kDay, 1);
    Add(Fields(q).m_physioServices, "P1", 11.0, kDay, 1);
    Fields(q).m_sums[sums::kTarmedAmount] = 30.0;
    Fields(q).m_sums[sums::kFamilyAmount + sums::kLab] = 5.0;
    Fields(q).m_sums[sums::kFamilyAmount + sums::kUnclassified] = 7.0;
    Fields(q).m_sums[sums::kFamilyAmount + sums::kPhysio] = 11.0;
    Fields(q).m_totals.m_dAmount = 53.0;
  }

  // The row just delivered as the report engine has it: code, generic
  // header, generic footer and its amount, then the switches that are TRUE.
  std::string Shown() {
    // Filling comes first, since the texts read below are those the engine received for the
    // current row. The argument 1 goes with the report engine; the layout script tests pass 0.
    form_.FillFields(1);
    std::string text = engine_.Field(u"SERVICE_CODE") + " | " +
                       engine_.Field(u"SHOW_GENERIC_HEADER") + " | " +
                       engine_.Field(u"SHOW_GENERIC_FOOTER") + " " +
                       engine_.Field(u"INVOICE_CHARGE_FOOTER") + " |";
    // Switches are listed in the order the engine holds its fields, so the expected strings depend
    // on that order as well as on the values.
    for (const RecordingEngine::Entry& e : engine_.fields)
      if (e.type == ReportEngine::kFieldTypeBoolean && e.value == u"TRUE")
        text += " " + Utf8(e.name);
    return text;
  }
  std::vector<std::string> AllRows() {
    std::vector<std::string> rows;
    // StartRows and NextRow answer 0 while there is a row to print and -1 when there is none. Each
    // row has to be read before NextRow moves the form on.
    for (int answer = form_.StartRows(); answer == 0; answer = form_.NextRow())
      rows.push_back(Shown());
    return rows;
  }
};

TEST_F(InvoiceRowsTest, GroupedOrderWithHeadersFootersAndTheResultLine) {
  AddMixedServices();
  form_.Init(0, printing_.get(), 1, 0);  // RESULT_LINE set
  ReportForm();
  const std::vector<std::string> expected = {
      "T1 | Leistungen (Tarmed) |   | SHOW_TARMED_HEADER SHOW_TARMED_DATA",
      "T2 |  | Zwischentotal (Tarmed) 30.00 | SHOW_TARMED_DATA",
      "L1 | Labor | Zwischentotal (Labor) 5.00 | SHOW_LAB_HEADER SHOW_LAB_DATA",
      "U1 | Übrige Leistungen | Zwischentotal (Übrige Leistungen) 7.00 | "
      "SHOW_UNCLASSIFIED_HEADER SHOW_UNCLASSIFIED_DATA",
      "P1 | Physiotherapie | Zwischentotal (Physiotherapie) 11.00 | "
      "SHOW_PHYSIO_HEADER SHOW_PHYSIO_DATA",
      // The result line keeps the last service's fields.
      "P1 | Rechnungsbetrag in Franken | Total 53.00 | "
      "SHOW_RESULT_HEADER SHOW_RESULT_FOOTER SHOW_RESULT_DATA",
  };
  EXPECT_EQ(AllRows(), expected);
  // Five services and the result line.
  EXPECT_EQ(FormFields(form_).m_lTotalRows, 6);
  // The result row repeats the fields of P1 but must not add its amount again: 10 + 20 + 5 + 7 +
  // 11 = 53, where a second count would give 64.
  EXPECT_DOUBLE_EQ(FormFields(form_).m_dPrintedSum, 53.0);
  // Asking again after the end keeps answering -1 and does not restart the rows.
  EXPECT_EQ(form_.NextRow(), -1);
  // The header-shown flags of the row being printed: the result line's.
  EXPECT_EQ(FormFields(form_).m_headerShown[LLInvoice::kResultEntry], 1);
}

// One service of every family, each family's sum a value of its own: each
// section's footer shows its own family's subtotal, never a neighbour's.
TEST_F(InvoiceRowsTest, EveryFamilyFooterShowsItsOwnSubtotal) {
  CMDInvoiceRequest& q = Request();
  AddTarmed("T1", 1.0, kDay, 1);
  Fields(q).m_sums[sums::kTarmedAmount] = 1.0;
  // The list member is a reference, so Add writes into the request itself and not into a copy held
  // by this table.
  const struct {
    std::vector<ServiceRecord>& list;
    sums::Family family;
    const char* code;
  } families[] = {
      {Fields(q).m_cantonalServices, sums::kCantonal, "K1"},
      {Fields(q).m_labServices, sums::kLab, "L1"},
      {Fields(q).m_drugServices, sums::kDrug, "D1"},
      {Fields(q).m_migelServices, sums::kMigel, "M1"},
      {Fields(q).m_physioServices, sums::kPhysio, "P1"},
      {Fields(q).m_unclassifiedServices, sums::kUnclassified, "U1"},
  };
  for (const auto& f : families) {
    // The family's number makes each sum different: cantonal is 0 and gets 2.00, laboratory 3.00,
    // up to unclassified with 7.00. A footer that picked a neighbour's sum would show the wrong
    // figure.
    const double sum = 2.0 + static_cast<double>(f.family);
    Add(f.list, f.code, sum, kDay, 1);
    Fields(q).m_sums[sums::kFamilyAmount + f.family] = sum;
  }
  ReportForm();
  // With a single service per family, the first row of a section is also its last and carries both
  // header and footer. Sections do not follow the numbering of sums::Family: unclassified (7.00)
  // is printed before physiotherapy (6.00).
  const std::vector<std::string> expected = {
      "T1 | Leistungen (Tarmed) | Zwischentotal (Tarmed) 1.00 | SHOW_TARMED_HEADER "
      "SHOW_TARMED_DATA",
      "K1 | Leistungen (Kantonal) | Zwischentotal (Kantonal) 2.00 | SHOW_CANTONAL_HEADER "
      "SHOW_CANTONAL_DATA",
      "L1 | Labor | Zwischentotal (Labor) 3.00 | SHOW_LAB_HEADER SHOW_LAB_DATA",
      "D1 | Medikamente | Zwischentotal (Medikamente) 4.00 | SHOW_DRUG_HEADER SHOW_DRUG_DATA",
      "M1 | MiGel / Material | Zwischentotal (MiGel / Material) 5.00 | SHOW_MIGEL_HEADER "
      "SHOW_MIGEL_DATA",
      "U1 | Übrige Leistungen | Zwischentotal (Übrige Leistungen) 7.00 | "
      "SHOW_UNCLASSIFIED_HEADER SHOW_UNCLASSIFIED_DATA",
      "P1 | Physiotherapie | Zwischentotal (Physiotherapie) 6.00 | "
      "SHOW_PHYSIO_HEADER SHOW_PHYSIO_DATA",
  };
  EXPECT_EQ(AllRows(), expected);
}

TEST_F(InvoiceRowsTest, MergedOrderByDateThenSessionThenFamily) {
  AddMixedServices();
  // Sorting mixes the families, so no row opens or closes a section and the header, footer and
  // switches all stay empty.
  ReportForm().SetSortServices(1);
  // L1 the day before; on kDay session 1 before session 2, and physiotherapy
  // before unclassified at the same stored date; T2 the day after.
  const std::vector<std::string> expected = {"L1 |  |   |", "P1 |  |   |", "U1 |  |   |",
                                             "T1 |  |   |", "T2 |  |   |"};
  EXPECT_EQ(AllRows(), expected);
  EXPECT_EQ(FormFields(form_).m_lTotalRows, 5);
  ASSERT_EQ(FormFields(form_).m_sortedRows.size(), 5u);
  // These family numbers are the sorted rows' own, not those of sums::Family, where physiotherapy
  // is 4 and unclassified 5. P1 and U1 have the same date and session, so the lower number goes
  // first.
  EXPECT_EQ(FormFields(form_).m_sortedRows[1].nFamily, 6);
  EXPECT_EQ(FormFields(form_).m_sortedRows[2].nFamily, 7);
}

TEST_F(InvoiceRowsTest, NoServices) {
  Fields(Request()).m_totals.m_dAmount = 0.0;
  ReportForm();
  // With neither a service nor a result line, the form refuses at the start and the caller has no
  // row to print.
  EXPECT_EQ(form_.StartRows(), -1);
  EXPECT_EQ(FormFields(form_).m_lTotalRows, 0);
  // Turning the result line on gives even an empty invoice one row. Its service code is empty, as
  // there is no last service whose fields it could keep.
  form_.Init(0, printing_.get(), 1, 0);
  ReportForm();
  EXPECT_EQ(AllRows(),
            std::vector<std::string>{" | Rechnungsbetrag in Franken | Total 0.00 | "
                                     "SHOW_RESULT_HEADER SHOW_RESULT_FOOTER SHOW_RESULT_DATA"});
  EXPECT_EQ(FormFields(form_).m_lTotalRows, 1);
}

TEST_F(InvoiceRowsTest, RowsOnTheLayoutScriptGoToTheMap) {
  AddMixedServices();
  ScriptForm();
  ASSERT_EQ(form_.StartRows(), 0);
  form_.FillFields(0);
  EXPECT_EQ(MapValue(u"SERVICE_CODE"), "T1");
  EXPECT_EQ(MapValue(u"SHOW_GENERIC_HEADER"), "Leistungen (Tarmed)");
  // "<unset>" marks a name that was never written to the map, as opposed to one written as empty
  // text. The section switches go to the report engine only, while the generic header text goes to
  // both.
  EXPECT_EQ(MapValue(u"SHOW_TARMED_HEADER"), "<unset>");
  ASSERT_EQ(form_.NextRow(), 0);
  // T2 is the second and last Tarmed row: no header any more, but the footer amount of the whole
  // section, 10 + 20.
  EXPECT_EQ(MapValue(u"SHOW_GENERIC_HEADER"), "");
  EXPECT_EQ(MapValue(u"INVOICE_CHARGE_FOOTER"), "30.00");
}

// On a layout script the result line's row holds the total and no service:
// the last service is not printed a second time. A second document starts
// the rows and the result line afresh.
TEST_F(InvoiceRowsTest, TheResultRowOfALayoutScriptCarriesNoService) {
  AddMixedServices();
  form_.Init(0, printing_.get(), 1, 0);  // RESULT_LINE set
  ScriptForm();
  for (int document = 0; document < 2; ++document) {
    std::vector<std::string> rows;
    // FetchRow both moves to the row and fills the map, so no separate fill is needed here. It
    // answers 0 once the rows are used up, and asking for row 0 begins the document anew.
    for (LONG row = 0; form_.FetchRow(row) != 0; ++row)
      rows.push_back(MapValue(u"SERVICE_CODE") + MapValue(u"SERVICE_CHARGE") +
                     MapValue(u"SERVICE_OBLIGATION") + " | " + MapValue(u"SHOW_GENERIC_HEADER") +
                     " | " + MapValue(u"INVOICE_CHARGE_FOOTER"));
    ASSERT_EQ(rows.size(), 6u);
    // The first three texts are joined without a gap: code "P1", charge "11.00" and obligation
    // "0".
    EXPECT_EQ(rows[4], "P111.000 | Physiotherapie | 11.00");
    EXPECT_EQ(rows[5], " | Rechnungsbetrag in Franken | 53.00");
    // Still 53 after the second document, so the running sum starts again from zero; carried over,
    // it would be 106.
    EXPECT_DOUBLE_EQ(FormFields(form_).m_dPrintedSum, 53.0);
  }
}

TEST_F(InvoiceRowsTest, ServiceFieldsOfBothRecordKinds) {
  CMDInvoiceRequest& q = Request();
  Fields(q).m_eLanguage = enFrench;
  // Each entry holds the rate, the tax and the taxed amount. Only the rates matter here, as they
  // decide the VAT index of a row.
  Fields(q).m_vatTable.entries = {{0.0, 0.0, 0.0}, {0.025, 0.0, 0.0}, {0.077, 0.0, 0.0}};
  TarmedRecord& t = AddTarmed("00.0010", 17.76, kDay, 3);
  t.bstrTariffType = CBstrEx("001");
  t.bstrReferenceCode = CBstrEx("00.0005");
  t.dQuantity = 1.0;
  t.bstrText = CBstrEx::FromUtf8("Consultation, première période");
  t.eSide = static_cast<SideType>(2);
  t.dUnitMT = 9.57;
  t.dUnitFactorMT = 0.89;
  t.dUnitInternalScalingFactorMT = 1.0;
  t.dExternalFactorMT = 1.0;
  t.dAmountMT = 8.52;
  t.dUnitTT = 8.19;
  t.dUnitFactorTT = 0.89;
  t.dUnitInternalScalingFactorTT = 1.0;
  t.dExternalFactorTT = 1.27;
  t.dAmountTT = 9.24;
  t.dVatRate = 0.077;
  t.bstrProviderEanParty = CBstrEx("7601000000001");
  t.bstrResponsibleEanParty = CBstrEx("7601000000002");
  t.lProviderEanIndex = 0;
  t.lResponsibleEanIndex = 1;
  t.bstrRemark = CBstrEx("R");
  t.eIsObligatory = enObligationNo;
  // This record goes into another list than the Tarmed one, so the reference t stays valid.
  ServiceRecord& d = Add(Fields(q).m_drugServices, "7680123450123", 12.4, kDay, 0);
  d.bstrTariffType = CBstrEx("402");
  d.dQuantity = 0.05;
  d.dUnit = 24.8;
  d.dUnitFactor = 1.0;
  d.dExternalFactor = 0.5;
  d.dVatRate = 2.5;  // a percentage, as callers may give it
  // The amounts are printed as stored and not worked out again: 8.19 x 0.89 x 1.27 is about 9.26,
  // yet the row shows the given 9.24. The factors are combined, though: 0.89 x 1.27 = 1.1303
  // prints as 1.13. Side 2 is "D" in French, the rate 0.077 is entry 2, and the EAN indexes 0 and
  // 1 print as 1 and 2.
  const std::vector<std::string> tarmed = {"001",
                                           "00.0010",
                                           "00.0005",
                                           "1.00",
                                           "3",
                                           "09.12.2025",
                                           "Consultation, première période",
                                           "D",
                                           "9.57",
                                           "1.00",
                                           "1.00",
                                           "0.89",
                                           "8.52",
                                           "8.19",
                                           "1.00",
                                           "1.00",
                                           "1.13",
                                           "9.24",
                                           "17.76",
                                           "2",
                                           "7601000000001",
                                           "7601000000002",
                                           "1",
                                           "2",
                                           "R",
                                           "1"};
  // A plain service has one price and one amount: they take the places of the MT price and MT
  // amount, the TT places stay empty, and the amount appears once more as the row's total. Session
  // 0 prints as empty, and the rate 2.5 is read as 0.025, which is entry 1.
  const std::vector<std::string> drug = {"402",   "7680123450123",
                                         "",      "0.0500",
                                         "",      "09.12.2025",
                                         "",      "",
                                         "24.80", "",
                                         "1.00",  "0.50",
                                         "12.40", "",
                                         "",      "",
                                         "",      "",
                                         "12.40", "1",
                                         "",      "",
                                         "",      "",
                                         "",      "0"};
  ReportForm();
  // Defining gives the designer each field with its own name as sample value, in the order of the
  // ServiceRow indexes.
  ASSERT_EQ(form_.DefineServiceFields(1), 0);
  ASSERT_EQ(engine_.fields.size(), ServiceRow::kFieldCount);
  for (size_t i = 0; i < ServiceRow::kFieldCount; ++i)
    EXPECT_EQ(engine_.fields[i].value, engine_.fields[i].name);
  EXPECT_EQ(Utf8(engine_.fields.back().name), "SERVICE_OBLIGATION");

  // The fill replaces the sample values in place, so the same index still finds the same field
  // after it.
  for (const auto* expected : {&tarmed, &drug}) {
    if (expected == &tarmed)
      form_.SetTarmedRow(t);
    else
      form_.SetServiceRow(d);
    form_.FillServiceFields(1);
    for (size_t i = 0; i < ServiceRow::kFieldCount; ++i)
      EXPECT_EQ(Utf8(engine_.fields[i].value), (*expected)[i]) << Utf8(engine_.fields[i].name);
  }
  // Each row counts once towards the printed sum, 30.16 in all, whichever record kind it came
  // from.
  EXPECT_DOUBLE_EQ(FormFields(form_).m_dPrintedSum, 17.76 + 12.4);
}

TEST_F(InvoiceRowsTest, QuantitiesSidesAndEanNumbers) {
  // The smaller the quantity, the more decimals it gets: two from 0.1 up, four for 0.05 and 0.001,
  // five for 0.0005. The sign plays no part, and a value as small as 5e-8 counts as zero.
  struct {
    double quantity;
    const char* text;
  } quantities[] = {{0.0005, "0.00050"}, {0.05, "0.0500"}, {0.001, "0.0010"}, {0.1, "0.10"},
                    {-0.05, "-0.0500"},  {0.0, "0.00"},    {2.5, "2.50"},     {5e-8, "0.00"}};
  ServiceRecord s;
  s.lProviderEanIndex = -1;
  for (const auto& c : quantities) {
    s.dQuantity = c.quantity;
    form_.SetServiceRow(s);
    EXPECT_EQ(FormFields(form_).m_row[ServiceRow::kQuantity].ToUtf8(), c.text) << c.quantity;
  }
  // Indexes count from zero while the printed number counts from one, so index 0 shows "1" and -1
  // shows nothing.
  EXPECT_EQ(FormFields(form_).m_row[ServiceRow::kProviderNumber].ToUtf8(), "");
  s.lProviderEanIndex = 0;
  form_.SetServiceRow(s);
  EXPECT_EQ(FormFields(form_).m_row[ServiceRow::kProviderNumber].ToUtf8(), "1");

  TarmedRecord t;
  // The same 0.05 that a plain service prints as "0.0500" keeps two decimals in a Tarmed row.
  t.dQuantity = 0.05;
  struct {
    LanguageType language;
    int side;
    const char* text;
  } sides[] = {{enFrench, 2, "D"}, {enFrench, 0, ""},  {enItalian, 1, "Sx"},
               {enGerman, 1, "L"}, {enGerman, 2, "R"}, {enItalian, 3, ""}};
  // The side's text is chosen when the row is set, so the language has to be in the request before
  // SetTarmedRow. Sides without a text, here 0 and 3, leave the field empty.
  for (const auto& c : sides) {
    Fields(Request()).m_eLanguage = c.language;
    t.eSide = static_cast<SideType>(c.side);
    form_.SetTarmedRow(t);
    EXPECT_EQ(FormFields(form_).m_row[ServiceRow::kSide].ToUtf8(), c.text) << c.side;
    EXPECT_EQ(FormFields(form_).m_row[ServiceRow::kQuantity].ToUtf8(), "0.05");
  }
}

TEST_F(InvoiceRowsTest, VatIndexOfARate) {
  // Zero is also the answer when nothing matches, so a result of 0 does not prove that the rate is
  // in the table.
  EXPECT_EQ(form_.GetVatIndex(0.077), 0);  // an empty table
  Fields(Request()).m_vatTable.entries = {{0.0, 0.0, 0.0}, {0.025, 0.0, 0.0}, {0.077, 0.0, 0.0}};
  EXPECT_EQ(form_.GetVatIndex(0.0), 0);
  EXPECT_EQ(form_.GetVatIndex(0.025), 1);
  // A rate need not match exactly: 0.0251 is 0.0001 away from entry 1 and still finds it, while
  // 0.08 below is 0.003 away from 0.077 and finds nothing.
  EXPECT_EQ(form_.GetVatIndex(0.0251), 1);
  EXPECT_EQ(form_.GetVatIndex(0.077), 2);
  // A value this large is taken as a percentage and divided by 100 before the search.
  EXPECT_EQ(form_.GetVatIndex(7.7), 2);
  EXPECT_EQ(form_.GetVatIndex(0.08), 0);
}

TEST_F(InvoiceRowsTest, ChargeFieldsWithSeveralFamiliesAndVatRates) {
  CMDInvoiceRequest& q = Request();
  auto& s = Fields(q).m_sums;
  s[sums::kTarmedAmount] = 120.0;
  s[sums::kTarmedAmountMT] = 70.0;
  s[sums::kTarmedAmountTT] = 50.0;
  // Only the whole and the MT part are given. The TT part expected below is their difference,
  // 10.02 - 6.01 = 4.01.
  s[sums::kTarmedObligatory] = 10.02;
  s[sums::kTarmedObligatoryMT] = 6.01;
  s[sums::kFamilyAmount + sums::kLab] = 30.5;
  s[sums::kFamilyObligatory + sums::kLab] = 30.48;
  s[sums::kFamilyAmount + sums::kDrug] = 12.4;
  s[sums::kFamilyObligatory + sums::kDrug] = 12.43;
  s[sums::kFamilyPoints + sums::kLab] = 33.9;
  s[sums::kFamilyFactor + sums::kLab] = 0.9;
  s[sums::kTarmedPointsMT] = 60.0;
  s[sums::kTarmedFactorTT] = 0.89;
  Fields(q).m_totals.m_dAmount = 162.9;
  // The parts add up to this figure: 10.02 + 30.48 + 12.43 = 52.93. Rounding each one to 5 Rappen
  // would break that.
  Fields(q).m_totals.m_dAmountObligatory = 52.93;
  Fields(q).m_vatTable.entries = {{0.024, 1.17, 50.0}, {0.076, 7.06, 100.0}};
  ReportForm();
  ASSERT_EQ(form_.DefineChargeFields(1), 0);
  // A copy is needed, because the fill below changes the engine's own list.
  const std::vector<RecordingEngine::Entry> designer = engine_.fields;
  // First come 29 charge and tax point fields, then four fields for each of five VAT entries, then
  // two VAT sums and seven blocks.
  ASSERT_EQ(designer.size(), 29u + 20u + 9u);
  EXPECT_EQ(Utf8(designer[29].name), "INVOICE_VAT_INDEX0");
  EXPECT_EQ(Utf8(designer.back().name), "INVOICE_VAT_SPACER_BLOCK");
  ASSERT_EQ(form_.FillChargeFields(1), 0);
  // The table has two VAT entries, so INVOICE_VAT_INDEX2 keeps its sample value. Blocks hold one
  // line per entry; the sum blocks begin with a line break, which puts the sum level with the last
  // entry.
  const std::vector<std::pair<const char16_t*, const char*>> expected = {
      {u"INVOICE_CHARGE_TARMED", "120.00"},
      {u"INVOICE_CHARGE_TARMED_MT", "70.00"},
      {u"INVOICE_CHARGE_TARMED_TT", "50.00"},
      {u"INVOICE_CHARGE_LAB", "30.50"},
      {u"INVOICE_CHARGE_DRUG", "12.40"},
      {u"INVOICE_CHARGE_CANTONAL", "0.00"},
      // To the Rappen, as the totals print them: the parts add up.
      {u"INVOICE_CHARGE_TARMED_OBLIGATION", "10.02"},
      {u"INVOICE_CHARGE_TARMED_MT_OBLIGATION", "6.01"},
      {u"INVOICE_CHARGE_TARMED_TT_OBLIGATION", "4.01"},
      {u"INVOICE_CHARGE_LAB_OBLIGATION", "30.48"},
      {u"INVOICE_CHARGE_DRUG_OBLIGATION", "12.43"},
      {u"INVOICE_CHARGE_TOTAL", "162.90"},
      {u"INVOICE_CHARGE_TOTAL_OBLIGATION", "52.93"},
      {u"INVOICE_TP_MT_TARMED", "60.00"},
      {u"INVOICE_TP_LAB", "33.90"},
      {u"INVOICE_TP_VALUE_TT_TARMED", "0.89"},
      {u"INVOICE_TP_VALUE_LAB", "0.90"},
      {u"INVOICE_VAT_INDEX0", "0"},
      {u"INVOICE_VAT0", "1.17"},
      {u"INVOICE_VAT_RATE0", "2.40"},
      {u"INVOICE_VAT_AMOUNT0", "50.00"},
      {u"INVOICE_VAT_INDEX1", "1"},
      {u"INVOICE_VAT_RATE1", "7.60"},
      {u"INVOICE_VAT_AMOUNT1", "100.00"},
      {u"INVOICE_VAT_INDEX2", "INVOICE_VAT_INDEX2"},
      {u"INVOICE_VAT_SUM", "8.23"},
      {u"INVOICE_VAT_SUM_AMOUNT", "150.00"},
      {u"INVOICE_VAT_BLOCK", "1.17\n7.06"},
      {u"INVOICE_VAT_AMOUNT_BLOCK", "50.00\n100.00"},
      {u"INVOICE_VAT_RATE_BLOCK", "2.40\n7.60"},
      {u"INVOICE_VAT_INDEX_BLOCK", "0\n1"},
      {u"INVOICE_VAT_SUM_BLOCK", "\n8.23"},
      {u"INVOICE_VAT_SUM_AMOUNT_BLOCK", "\n150.00"},
      {u"INVOICE_VAT_SPACER_BLOCK", "\n"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(engine_.Field(name), value) << Utf8(name);
  // The obligations are not offered to the designer but filled.
  EXPECT_EQ(engine_.fields.size(), designer.size() + 9u);
}

TEST_F(InvoiceRowsTest, ChargeFieldsOfAnEmptyVatTable) {
  ScriptForm();
  ASSERT_EQ(form_.FillChargeFields(0), 0);
  // Sums are still printed as zero for an empty table, and the sum blocks have no leading line
  // break because there is no entry to step past. The lists stay empty and no numbered field is
  // written.
  EXPECT_EQ(MapValue(u"INVOICE_VAT_SUM"), "0.00");
  EXPECT_EQ(MapValue(u"INVOICE_VAT_SUM_BLOCK"), "0.00");
  EXPECT_EQ(MapValue(u"INVOICE_VAT_SUM_AMOUNT_BLOCK"), "0.00");
  EXPECT_EQ(MapValue(u"INVOICE_VAT_BLOCK"), "");
  EXPECT_EQ(MapValue(u"INVOICE_VAT_SPACER_BLOCK"), "");
  EXPECT_EQ(MapValue(u"INVOICE_VAT_INDEX0"), "<unset>");
  // A form without an owner has no request to read: the fill answers -1 and leaves the variables
  // untouched.
  LLInvoice orphan(0, nullptr, 0, 0);
  EXPECT_EQ(orphan.FillChargeFields(0), -1);
  EXPECT_TRUE(orphan.Variables().empty());
}

// Six VAT rates: all are filled, although the designer offers five.
TEST_F(InvoiceRowsTest, MoreVatEntriesThanTheDesignerOffers) {
  // The rates run from 0 to 0.05, so the sixth entry, index 5, prints as 5.00.
  for (int i = 0; i < 6; ++i) Fields(Request()).m_vatTable.entries.push_back({0.01 * i, 0.0, 1.0});
  ScriptForm();
  form_.FillChargeFields(0);
  EXPECT_EQ(MapValue(u"INVOICE_VAT_RATE5"), "5.00");
  // One line break fewer than there are entries: five for six rates.
  EXPECT_EQ(MapValue(u"INVOICE_VAT_SPACER_BLOCK"), "\n\n\n\n\n");
}

}  // namespace
