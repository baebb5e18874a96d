// The variables of each print key in both payment modes, the titles in the
// three languages, the reprint mark, the ESR amount blanks, and the coding
// line split of the patched summary.
#include <string>
#include <vector>

#include "print/jobs/EsrLineParts.h"
#include "print/jobs/PrintKeyVariables.h"
#include "print/jobs/PrintTemplate.h"
#include "print_test_support.h"
#include "tests/RequestTestAccess.h"
#include "tests/model/ManagerTestAccess.h"

namespace {

using print_test::PrintTest;

// Fixture that asks the manager's own context for a key's variables and flattens them to strings,
// so a case can compare a whole list, order included, in one EXPECT_EQ. manager_ comes from
// PrintTest. The request has to be set up before KeyList runs, because the list depends on the
// payment mode, the language and the slip data the request holds at that moment.
class PrintKeyVariablesTest : public PrintTest {
 protected:
  // The key's list, head first, as "NAME=value" with the address blocks
  // shown as <patient>, <guarantor> and <insurance>.
  std::vector<std::string> KeyList(const char* key) {
    PrintVariableList list;
    PrintKeyVariables(ManagerTestAccess::Context(manager_))
        .AddPrintKeyVariables(list, CBstrEx(key));
    std::vector<std::string> shown;
    for (const PrintVariable& v : list) {
      std::string value = v.bstrValue.ToUtf8();
      // The three comparisons read v.bstrValue, not the rewritten value, so one replacement cannot
      // affect the next. A value that equals none of the address constants is shown as it is.
      if (v.bstrValue == PrintKeyVariables::kPatientAddress) value = "<patient>";
      if (v.bstrValue == PrintKeyVariables::kGuarantorAddress) value = "<guarantor>";
      if (v.bstrValue == PrintKeyVariables::kInsuranceAddress) value = "<insurance>";
      shown.push_back(v.bstrName.ToUtf8() + "=" + value);
    }
    return shown;
  }
};

// Every form of the coding line blanked, head first: the whole line's
// object and the patched summary's pieces.
const std::vector<std::string> kNoCodingLine = {
    "ESR_CODINGLINE4=", "ESR_CODINGLINE3=", "ESR_CODINGLINE2=", "ESR_CODINGLINE1=",
    "ESR_CODINGLINE="};

// A detail copy, head first.
std::vector<std::string> DetailCopy(const std::string& title, const std::string& address) {
  // Works on a copy, since kNoCodingLine is shared by the expected lists. The title goes last,
  // which is where TitlesInTheRequestsLanguage looks for it.
  std::vector<std::string> list = kNoCodingLine;
  list.push_back("DOCUMENT_TITLE=" + title);
  // An empty address means the entry is absent, not blank: patdetail in mode 0 expects six
  // entries, pat2patdetail seven with RECEIVER_ADDRESS at the head.
  if (!address.empty()) list.insert(list.begin(), "RECEIVER_ADDRESS=" + address);
  return list;
}

// A summary copy, head first, as the form reads it.
std::vector<std::string> SummaryCopy(const std::string& title, const std::string& address,
                                     bool sentTo) {
  // Ten slip entries, then the five coding line blanks and the title make 16; DOCUMENT_SENTTO= at
  // the head makes 17. AmountBlanksOfTheSlipTypesWithoutAmountStandFirst counts on that 17, so a
  // change here has to be carried over there.
  std::vector<std::string> list = {"ESR_RECEIVER_ADDRESS_RIGHT=" + address,
                                   "ESR_RECEIVER_ADDRESS_LEFT=",
                                   "RECEIVER_ADDRESS=" + address,
                                   "ESR_AMOUNT_RAPPEN_RIGHT=XX",
                                   "ESR_AMOUNT_RAPPEN_LEFT=XX",
                                   "ESR_AMOUNT_FRANCS_RIGHT=XXXXXX",
                                   "ESR_AMOUNT_FRANCS_LEFT=XXXXXX",
                                   "ESR_ACCOUNT_RIGHT=",
                                   "ESR_ACCOUNT_LEFT=",
                                   "ESR_REFFERENCE_NUMBER="};
  list.insert(list.end(), kNoCodingLine.begin(), kNoCodingLine.end());
  list.push_back("DOCUMENT_TITLE_SUMMARY=" + title);
  if (sentTo) list.insert(list.begin(), "DOCUMENT_SENTTO=");
  return list;
}

// One row: the key, the payment mode given to SetRequest, the exact list expected and whether
// building that list sets the reprint mark. An empty list means the key adds no variables in that
// mode.
struct KeyCase {
  const char* key;
  int paymentMode;
  std::vector<std::string> list;
  bool reprint;
};

TEST_F(PrintKeyVariablesTest, EachKeyInBothPaymentModes) {
  const std::string reimbursement = "Kopie Rückforderungsbeleg für Patienten";
  const std::string invoiceCopy = "Kopie der Patientenrechnung";
  const std::string patientSummary = "Rechnungsübersicht für Patienten";
  const std::string patientDetail = "Kopie Rechnungsdetails für Patienten";
  // Mode 0 is one side and every other value used here the other: 1, 3 and -1 all select the
  // non-zero variant. In these rows only the two patient detail keys set the reprint mark, and
  // they do so in both modes.
  const std::vector<KeyCase> cases = {
      {"patsummary", 0, {}, false},
      {"patsummary", 1, SummaryCopy(patientSummary, "<guarantor>", false), false},
      {"pat2patsummary", 0, SummaryCopy(invoiceCopy, "<patient>", true), false},
      {"pat2patsummary", 3, SummaryCopy(patientSummary, "<patient>", false), false},
      {"hcsummary", 0, SummaryCopy(invoiceCopy, "<insurance>", true), false},
      {"hcsummary", 1, {"DOCUMENT_TITLE_SUMMARY=Rechnungsübersicht für Versicherung"}, false},
      {"patdetail", 0, DetailCopy(reimbursement, ""), true},
      {"patdetail", 1, DetailCopy(patientDetail, "<guarantor>"), true},
      {"pat2patdetail", 0, DetailCopy(reimbursement, "<patient>"), true},
      {"pat2patdetail", -1, DetailCopy(patientDetail, "<patient>"), true},
      {"hcdetail", 0, {"ESR_CODINGLINE="}, false},
      {"hcdetail", 1, {}, false},
      {"summary", 1, {}, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in payment mode " + std::to_string(c.paymentMode));
    SetRequest(c.paymentMode, 1);
    // Cleared for each row, so a mark set by an earlier row, such as pat2patdetail, cannot be
    // taken for one set by hcdetail after it.
    Fields(Request()).m_invoice.m_bReprint = 0;
    // Has to run before the next check: building the list is also what sets the mark.
    EXPECT_EQ(KeyList(c.key), c.list);
    EXPECT_EQ(Request().Invoice().m_bReprint, c.reprint ? 1 : 0);
  }
}

TEST_F(PrintKeyVariablesTest, TitlesInTheRequestsLanguage) {
  struct TitleCase {
    const char* key;
    int paymentMode;
    const char* german;
    const char* french;
    const char* italian;
  };
  const TitleCase cases[] = {
      {"patdetail", 0, "Kopie Rückforderungsbeleg für Patienten",
       "Copie du justificatif de remboursement pour le patient",
       "Copia del giustificativo di rimborso per il paziente"},
      {"hcsummary", 0, "Kopie der Patientenrechnung", "Copie de la facture pour le patient",
       "Copia della fattura del paziente"},
      {"patsummary", 1, "Rechnungsübersicht für Patienten",
       "Visualisation de la facture pour le patient",
       "Visualizzazione della fattura per il paziente"},
      {"patdetail", 1, "Kopie Rechnungsdetails für Patienten",
       "Copie des détails de la facture pour le patient",
       "Copia dei dettagli della fattura per il paziente"},
      {"hcsummary", 1, "Rechnungsübersicht für Versicherung",
       "Visualisation de la facture pour l'assurance",
       "Visualizzazione della fattura per l'assicurazione"},
  };
  for (const TitleCase& c : cases) {
    // Languages count from 1 and this array from 0, hence titles[language - 1]: language 2 reads
    // the French text.
    const char* titles[] = {c.german, c.french, c.italian};
    for (int language = 1; language <= 3; ++language) {
      SCOPED_TRACE(std::string(c.key) + " language " + std::to_string(language));
      SetRequest(c.paymentMode, language);
      const std::vector<std::string> list = KeyList(c.key);
      // Stops here on an empty list, because calling back() on one is undefined.
      ASSERT_FALSE(list.empty());
      // The title is the last entry, under DOCUMENT_TITLE or DOCUMENT_TITLE_SUMMARY, so the text
      // is cut after the first '=' instead of at a fixed length. For DOCUMENT_TITLE the '=' is at
      // index 14 and the title starts at 15.
      EXPECT_EQ(list.back().substr(list.back().find('=') + 1), titles[language - 1]);
    }
  }
}

TEST_F(PrintKeyVariablesTest, ReprintMarkOutlivesThePrintUntilReset) {
  SetRequest(0, 1);
  PrintJobChain jobs;
  ASSERT_EQ(PrintTemplate(ManagerTestAccess::Context(manager_))
                .fillPrintSpecs(CBstrEx("pat2patDetail"), jobs),
            0);
  EXPECT_EQ(Request().Invoice().m_bReprint, 1);
  // In mode 0 this key adds no variables and sets no mark, so the 1 checked next can only be left
  // from the detail copy before it.
  ASSERT_EQ(PrintTemplate(ManagerTestAccess::Context(manager_))
                .fillPrintSpecs(CBstrEx("patSummary"), jobs),
            0);
  EXPECT_EQ(Request().Invoice().m_bReprint, 1);
  Request().Reset();
  EXPECT_EQ(Request().Invoice().m_bReprint, 0);
}

TEST_F(PrintKeyVariablesTest, AmountBlanksOfTheSlipTypesWithoutAmountStandFirst) {
  SetRequest(0, 1);
  for (EsrType type : {en9to16or27, en9to16or27plus, en5to15, en5to15plus}) {
    SCOPED_TRACE(type);
    Fields(Request()).m_esrBlock.m_esr.eEsrType = type;
    // A new chain for each slip type, so that at(0) is the job of this pass and not one from an
    // earlier type.
    PrintJobChain jobs;
    ASSERT_EQ(PrintTemplate(ManagerTestAccess::Context(manager_))
                  .fillPrintSpecs(CBstrEx("pat2patSummary"), jobs),
              0);
    std::vector<std::string> names;
    for (const PrintVariable& v : jobs.at(0).variables)
      names.push_back(v.bstrName.ToUtf8() + "=" + v.bstrValue.ToUtf8());
    const bool blanks = type == en9to16or27plus || type == en5to15plus;
    // 17 is the key's own list as SummaryCopy builds it, and 21 adds the four amount blanks. The
    // assertion also guards the range begin() + 5 below.
    ASSERT_EQ(names.size(), blanks ? 21u : 17u);
    if (blanks) {
      // The fifth entry, DOCUMENT_SENTTO=, is the head of the key's own list, which shows that the
      // blanks stand in front of it and do not replace entries inside it.
      EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
                (std::vector<std::string>{
                    "ESR_AMOUNT_RAPPEN_RIGHT=", "ESR_AMOUNT_RAPPEN_LEFT=",
                    "ESR_AMOUNT_FRANCS_RIGHT=", "ESR_AMOUNT_FRANCS_LEFT=", "DOCUMENT_SENTTO="}));
    }
  }
}

TEST_F(PrintKeyVariablesTest, InsurerDetailOfTiersGarantCarriesTheCodingLine) {
  SetRequest(0, 1);
  // A reference into the live request: the later change of the token reaches the next KeyList call
  // without another SetRequest.
  EsrRecord& esr = Fields(Request()).m_esrBlock.m_esr;
  esr.eEsrType = en9to16or27;
  esr.bstrParticipantNumber = CBstrEx("010123453");
  esr.bstrReferenceNumber = CBstrEx("000000000000000000000000000");
  esr.bstrTCToken = CBstrEx("01");
  EXPECT_EQ(KeyList("hcdetail"), std::vector<std::string>{"ESR_CODINGLINE="});

  esr.bstrTCToken = CBstrEx("04");
  Fields(Request()).m_totals.m_dAmountDue = 12.5;
  // The expected line is taken from the context itself, so this checks that the list carries that
  // line unchanged, not that its digits are right.
  const CBstrEx line = ManagerTestAccess::Context(manager_).GetEsrCodingLine();
  // Without this check an empty line would satisfy the comparison below, as it would equal the
  // blank entry of the first half.
  ASSERT_GT(line.Length(), 40) << line.ToUtf8();
  EXPECT_EQ(KeyList("hcdetail"), std::vector<std::string>{"ESR_CODINGLINE=" + line.ToUtf8()});
}

TEST(EsrLineParts, SplitsTheCodingLineForAnyReferenceLength) {
  struct SplitCase {
    const char* line;
    const char* parts[4];
  };
  // The first piece runs through '>', the third ends with '+' and holds up to 13 digits before it,
  // the second takes the digits left over, and the fourth is the rest with its leading blank. With
  // 16 digits, 16 - 13 = 3 go to the second piece. A '+' ahead of the '>' splits nothing.
  const SplitCase cases[] = {
      // 27 digits: the first 14 and the last 13 reference digits.
      {"0100000012505>210000000003139471430009017+ 010123453>",
       {"0100000012505>", "21000000000313", "9471430009017+", " 010123453>"}},
      // 16 digits: nothing of the reference is lost.
      {"0100000012505>1234567890123456+ 010123453>",
       {"0100000012505>", "123", "4567890123456+", " 010123453>"}},
      // Shorter than 13 digits: all in the third piece, none twice.
      {"042>12345+ 010123453>", {"042>", "", "12345+", " 010123453>"}},
      {"no marks at all", {"no marks at all", "", "", ""}},
      {"+12>", {"+12>", "", "", ""}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.line);
    const EsrLineParts parts = EsrLineParts::Split(CBstrEx(c.line));
    EXPECT_EQ(parts.line1.ToUtf8(), c.parts[0]);
    EXPECT_EQ(parts.line2.ToUtf8(), c.parts[1]);
    EXPECT_EQ(parts.line3.ToUtf8(), c.parts[2]);
    EXPECT_EQ(parts.line4.ToUtf8(), c.parts[3]);
    // Joined in order, the pieces must give back the input, so no character is dropped or doubled,
    // even in a line without marks.
    EXPECT_EQ((parts.line1 + parts.line2 + parts.line3 + parts.line4).ToUtf8(), c.line);
  }
}

}  // namespace
