// Abort codes, the joined abort text and GetAbortInfo.
#include <gtest/gtest.h>

#include <string>

#include "common/AbortInfo.h"
#include "common/ComMethodFrame.h"
#include "common/InvoiceBase.h"
#include "common/ModuleFolder.h"
#include "comrt/codepage.h"
#include "comrt/oleauto.h"
#include "logs_test_util.h"

namespace {

// Checks the process-wide abort state through its public calls: SetAbortInfo and AddAbortText fill
// AbortInfo::messages and lastCode, and GetAbortText, GetAbortHResult and GetAbortInfoFramed read
// them back. That state outlives a test, so the fixture clears it in TearDown and the next test
// starts from nothing. The module folder points at a temporary folder while a test runs, and is
// reset before that folder goes with the fixture.
class Abort : public ::testing::Test {
 protected:
  void SetUp() override { SetModuleFolder(folder_.folder()); }
  void TearDown() override {
    ClearAbortInfo();
    SetModuleFolder({});
  }
  logs_test::TempFolder folder_;
};

// Takes the reporter's place in GetAbortInfoFramed and Finish: it passes the code on unchanged and
// sets no COM error info.
struct Reported {
  int calls = 0;
  HRESULT operator()(HRESULT code) {
    ++calls;
    return code;
  }
};

// Takes ownership of the BSTR and frees it. A null BSTR and an empty one both give an empty text,
// so a test that must tell them apart checks the pointer first.
std::u16string TakeBstr(BSTR b) {
  std::u16string text(b ? b : u"", b ? SysStringLen(b) : 0);
  SysFreeString(b);
  return text;
}

// The code is the message number plus 513: 101 gives 614, and 65021 gives 65534, the highest that
// fits below 0xFFFF. Numbers of zero or below, and those too large, give 0xFFFF. The HRESULT form
// puts 0x8007 in the upper half, so 614 (0x266) becomes 0x80070266.
TEST_F(Abort, CodeOfMessageNumber) {
  struct Case {
    LONG n;
    int hresultForm;
    LONG code;
  };
  const Case cases[] = {
      {101, 0, 614},
      {101, 1, static_cast<LONG>(0x80070266u)},
      {504, 1, static_cast<LONG>(0x800703F9u)},
      {0, 0, 0xFFFF},
      {-5, 0, 0xFFFF},
      {-5, 1, static_cast<LONG>(0x8007FFFFu)},
      {65021, 0, 65534},
      {65022, 0, 0xFFFF},
      {0x7FFFFFFF, 0, 0xFFFF},
  };
  InvoiceBase base;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(base.SetAbortInfo(c.hresultForm, c.n, "ins"), c.code);
    EXPECT_EQ(AbortInfo::lastCode, c.code);
    // Nothing is cleared between the cases, so a count of one shows that SetAbortInfo replaces the
    // earlier message instead of adding to it.
    ASSERT_EQ(AbortInfo::messages.size(), 1u);
  }
}

TEST_F(Abort, NumberZeroOrBelowUsesFirstInsertAsText) {
  InvoiceBase base;
  base.SetAbortInfo(0, -3, "plain text %1 %d", "two");
  EXPECT_EQ(GetAbortText(), "plain text %1 %d\n");
}

TEST_F(Abort, InsertsStayLiteral) {
  InvoiceBase base;
  // The inserts hold format signs themselves; a second pass over the finished text would expand
  // them or read arguments that are not there.
  base.SetAbortInfo(0, 101, "%d%s", "%1%2");
  EXPECT_EQ(GetAbortText(), "%d%s: Die EAN-Nummer '%1%2' hat kein gültiges EAN-Format!\n");
}

TEST_F(Abort, MessageInObjectLanguageWithInserts) {
  InvoiceBase base;
  base.m_eLanguage = enFrench;
  // The French text uses the third insert before the second, so inserts go by their number and not
  // by their order in the sentence.
  EXPECT_EQ(base.SetAbortInfo(0, 241, "L1", "2.00", "3.00"), 754);
  EXPECT_EQ(GetAbortText(),
            "Le montant '3.00' pour la prestation 'L1' doit être remplacé par '2.00'.\n");
}

TEST_F(Abort, JoinedTextAndClear) {
  AddAbortText("A");
  AddAbortText("B %d", 7);
  EXPECT_EQ(GetAbortText(), "A\nB 7\n");
  ClearAbortInfo();
  EXPECT_EQ(GetAbortText(), "");
  EXPECT_EQ(AbortInfo::lastCode, 0);
}

// Both ways of adding a line have the same limit, the formatted one and the one that takes the
// text as it is.
TEST_F(Abort, LinesAreCutAt1023Characters) {
  AddAbortText("%s", std::string(2000, 'x'));
  AddAbortLine(std::string(1500, 'y'));
  ASSERT_EQ(AbortInfo::messages.size(), 2u);
  EXPECT_EQ(AbortInfo::messages[0], std::string(1023, 'x'));
  EXPECT_EQ(AbortInfo::messages[1], std::string(1023, 'y'));
}

// Codes from 1 to 0xFFFF are wrapped as 0x8007xxxx, and -1 counts as 0xFFFF. Zero, larger codes
// and the other negative ones come back as they are, so a real HRESULT is not wrapped twice.
TEST_F(Abort, AbortHResult) {
  struct Case {
    LONG lastCode;
    HRESULT expected;
  };
  const Case cases[] = {
      {0, 0},
      {614, static_cast<HRESULT>(0x80070266u)},
      {-1, static_cast<HRESULT>(0x8007FFFFu)},
      {0xFFFF, static_cast<HRESULT>(0x8007FFFFu)},
      {0x10000, 0x10000},
      {static_cast<LONG>(0x80004005u), static_cast<HRESULT>(0x80004005u)},
      {INT32_MIN, INT32_MIN},
  };
  for (const Case& c : cases) {
    AbortInfo::lastCode = c.lastCode;
    EXPECT_EQ(GetAbortHResult(), c.expected) << c.lastCode;
  }
}

TEST_F(Abort, GetAbortInfoGivesTextAndLeavesItUnchanged) {
  InvoiceBase base;
  base.SetAbortInfo(0, 107);
  BSTR text = nullptr;
  VARIANT_BOOL status = VARIANT_FALSE;
  Reported report;
  EXPECT_EQ(GetAbortInfoFramed(&text, &status, report), S_OK);
  EXPECT_EQ(status, VARIANT_TRUE);
  EXPECT_EQ(TakeBstr(text), u"Die Mailbox ist nicht installiert!\n");
  EXPECT_EQ(AbortInfo::lastCode, 620);
  ASSERT_EQ(AbortInfo::messages.size(), 1u);
  EXPECT_EQ(report.calls, 0);
}

TEST_F(Abort, GetAbortInfoWithoutAbort) {
  BSTR text = nullptr;
  // Starts as true so that the check below proves the call has written it.
  VARIANT_BOOL status = VARIANT_TRUE;
  Reported report;
  // A successful call leaves no abort.
  ComMethodFrame frame;
  frame.Run(CORVANTA_CATCH_SITE, [](HRESULT& hr) { hr = S_OK; });
  EXPECT_EQ(frame.Finish(nullptr, report), S_OK);
  EXPECT_EQ(GetAbortInfoFramed(&text, &status, report), S_FALSE);
  EXPECT_EQ(status, VARIANT_FALSE);
  // TakeBstr would hide a null here: the caller must get an empty string of its own even without
  // an abort.
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(TakeBstr(text), u"");

  // A text with code 0 is kept but not handed out.
  InvoiceBase base;
  EXPECT_EQ(base.SetAbortInfoText(CBstrEx(u"from elsewhere"), 0), 0);
  EXPECT_EQ(AbortInfo::messages.size(), 1u);
  EXPECT_EQ(GetAbortInfoFramed(&text, &status, report), S_FALSE);
  EXPECT_EQ(TakeBstr(text), u"");
  EXPECT_EQ(GetAbortInfoFramed(nullptr, &status, report), E_POINTER);
}

TEST_F(Abort, SetAbortInfoTextKeepsTheTextLiterally) {
  InvoiceBase base;
  EXPECT_EQ(base.SetAbortInfoText(CBstrEx(u"Gr\u00FC\u00DFe %1 %s"), 1234), 1234);
  EXPECT_EQ(AbortInfo::lastCode, 1234);
  EXPECT_EQ(GetAbortText(), "Grüße %1 %s\n");
}

}  // namespace
