// Handing the printer settings to the print engine control: the engine
// road (the control prints on the printer with every setting) and the
// road through the default printer of this process (the control knows
// only the paper source 0), on a recording stand-in for the control.
#include <cstring>
#include <map>
#include <stdexcept>

#include "PrinterTestDocument.h"
#include "common/COleDispatchException.h"

namespace {

// Checks which calls SetMirvalePrtAttr makes on a control, in which order, and what it leaves in
// the document's printer switch, log and error fields. RecordingControl notes each selection and
// each property put in one list, and keeps the values so that they can be read back. Its switches
// make it refuse a printer, lack a source list, throw on a put or read back a different number.
// The fixture gives each test a fresh record, control and document; a test then changes what its
// case needs.
class RecordingControl {
 public:
  std::vector<std::string> printers;  // index 1..n
  // Differs in case from the "local1" the fixture lists, which lets the log tell the printer found
  // at the start from the one selected later.
  std::string current = "Local1";
  bool hasSourceInfo = true;
  bool selectWorks = true;
  std::string failOn;  // a property whose put throws
  std::map<std::string, long> values;
  // Added to the stored value on reading: 3 for MarginLeft turns 567 into 570.
  std::map<std::string, long> readBackDelta;  // a control that reads back otherwise
  std::vector<std::string> calls;

  // Index 0 is the current printer and 1..n the list; an index past the end throws
  // std::out_of_range through at().
  std::string GetPrinter(SHORT index) {
    return index == 0 ? current : printers.at(size_t(index - 1));
  }
  SHORT GetPrinterCount() { return SHORT(printers.size()); }
  BOOL SelectPrinter(const char* name) {
    // Recorded before the outcome is known, so refused selections show in the list too.
    calls.push_back(std::string("SelectPrinter ") + name);
    if (!selectWorks || !*name) return 0;
    // Compared with case, so "LOCAL1" does not select "local1". A match makes the printer current
    // and returns 1.
    for (const std::string& p : printers)
      if (p == name) return current = name, 1;
    return 0;
  }
  LONG GetPrinterSourceInfo() {
    // Thrown as a pointer, so a handler has to catch the pointer type.
    if (!hasSourceInfo) throw new COleDispatchException("no paper source list", 0, 0);
    return 3;
  }

// A put that is to fail throws before it is recorded, leaving neither a call nor a value. A
// property never put reads as 0 plus its delta, because the map lookup creates the entry.
#define PROPERTY(Name, Type)                                                  \
  void Set##Name(Type v) {                                                    \
    if (failOn == #Name) throw new COleDispatchException("put failed", 0, 0); \
    calls.push_back(#Name "=" + std::to_string(v));                           \
    values[#Name] = v;                                                        \
  }                                                                           \
  Type Get##Name() { return Type(values[#Name] + readBackDelta[#Name]); }
  PROPERTY(DefaultSource, LONG)
  PROPERTY(Orientation, LONG)
  PROPERTY(PageSize, LONG)
  PROPERTY(PageHeight, LONG)
  PROPERTY(PageWidth, LONG)
  PROPERTY(MarginLeft, LONG)
  PROPERTY(MarginRight, LONG)
  PROPERTY(MarginTop, LONG)
  PROPERTY(MarginBottom, LONG)
  PROPERTY(Copies, SHORT)
  PROPERTY(Collate, LONG)
  PROPERTY(Duplex, LONG)
  PROPERTY(PrintQuality, LONG)
  PROPERTY(PrintScale, SHORT)
#undef PROPERTY
};

class SetPrtAttrTest : public PrinterTest {
 protected:
  SetPrtAttrTest() {
    InitPrinterSettings(record_);
    // In capitals on purpose against the control's "local1": the tests expect the selection to use
    // the control's spelling and the printer switch to keep the record's.
    std::strcpy(record_.DeviceName, "LOCAL1");
    record_.Copies = 2;
    record_.MarginLeft = 567;
    control_.printers = {"office-q1", "local1"};
    // Left over from an imagined earlier run, so a test can see that the engine road clears it.
    std::strcpy(doc_.m_printerSwitch.DeviceName, "stale");
    doc_.m_printerSwitch.OldSource = 4;
  }
  PrinterSettings record_;
  RecordingControl control_;
};

TEST_F(SetPrtAttrTest, TheEngineRoadSetsEverySettingAndChecksItBack) {
  // The record's 15 has to arrive at the control as 13, in the put and in the read-back line.
  record_.DefaultSource = 15;
  // Makes one setting read back wrong. This is to be logged as ERR while the call still returns
  // true and m_dwError stays 0.
  control_.readBackDelta["MarginLeft"] = 3;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  // The whole list is compared, so an extra, missing or reordered put fails the test. PageHeight
  // and PageWidth are absent for this paper.
  const std::vector<std::string> expected = {"SelectPrinter local1",
                                             "DefaultSource=13",
                                             "Orientation=1",
                                             "PageSize=9",
                                             "MarginLeft=567",
                                             "MarginRight=0",
                                             "MarginTop=0",
                                             "MarginBottom=0",
                                             "Copies=2",
                                             "Collate=0",
                                             "Duplex=1",
                                             "PrintQuality=0",
                                             "PrintScale=100"};
  EXPECT_EQ(control_.calls, expected);
  // "stale" and the old source 4 from the fixture must be gone.
  EXPECT_STREQ(doc_.m_printerSwitch.DeviceName, "");
  EXPECT_EQ(doc_.m_printerSwitch.OldSource, 0);
  EXPECT_EQ(doc_.m_printerSwitch.bNewDefaultSource, 0);
  EXPECT_TRUE(doc_.Logged("SetMirvalePrtAttr: begin: LOCAL1"));
  EXPECT_TRUE(doc_.Logged("SetMirvalePrinter default: Local1"));
  EXPECT_TRUE(doc_.Logged("SetMirvalePrinter - getprinter strDeviceName=office-q1: 1"));
  EXPECT_TRUE(doc_.Logged("SetMirvalePrinter set: strDeviceName=local1: 1"));
  EXPECT_TRUE(doc_.Logged("!!in SetMirvalePrtAttr Settings - GetPrinter: local1"));
  EXPECT_TRUE(doc_.Logged("!!in SetMirvalePrtAttr Settings - GetDefaultSource: OK(set/get) 13/13"));
  EXPECT_TRUE(doc_.Logged("!!in SetMirvalePrtAttr Settings - GetMarginLeft: ERR(set/get) 567/570"));
  // The height was not set (a standard paper), so it reads back otherwise.
  EXPECT_TRUE(doc_.Logged("!!in SetMirvalePrtAttr Settings - GetPageHeight: ERR(set/get) 16837/0"));
  EXPECT_TRUE(doc_.Logged("SetMirvalePrtAttr: end: OK"));
  EXPECT_EQ(doc_.m_dwError, 0u);
}

// The record's 0 portrait and 1 landscape are the engine's 1 and 2.
TEST_F(SetPrtAttrTest, TheRecordsOrientationIsTurnedIntoTheEngines) {
  record_.Orientation = 1;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(control_.values["Orientation"], 2);
  EXPECT_TRUE(doc_.Logged("!!in SetMirvalePrtAttr Settings - GetOrientation: OK(set/get) 2/2"));
}

TEST_F(SetPrtAttrTest, APaperOfItsOwnSizeTakesItsSize) {
  // With kCustomPaper the height and the width are put as well, which the list in the first test
  // shows does not happen for paper 9.
  record_.PageSize = kCustomPaper;
  record_.PageWidth = 8391;
  record_.PageHeight = 11907;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(control_.values["PageHeight"], 11907);
  EXPECT_EQ(control_.values["PageWidth"], 8391);
}

// Sources outside 0..15 are probed: a control without a source list
// takes the road through the default printer; with one, the source goes
// to the control unchanged.
TEST_F(SetPrtAttrTest, PaperSourcesOutsideTheEnginesRangeAreProbed) {
  // The first value past 15. It arrives as 16, whereas 15 inside the range is turned into 13.
  record_.DefaultSource = 16;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(control_.values["DefaultSource"], 16);

  // The copy brings along the calls and values of the run above, so the calls are cleared before
  // the list is compared.
  RecordingControl without = control_;
  without.calls.clear();
  without.hasSourceInfo = false;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&without, record_));
  // The printer is still selected, but the source is put as 0 and none of the other settings
  // follow; the real source 16 goes into the printer switch.
  EXPECT_EQ(without.calls, (std::vector<std::string>{"SelectPrinter local1", "DefaultSource=0"}));
  EXPECT_STREQ(doc_.m_printerSwitch.DeviceName, "LOCAL1");
  EXPECT_EQ(doc_.m_printerSwitch.NewSource, 16);
  EXPECT_EQ(doc_.m_printerSwitch.OldSource, 16);
  EXPECT_EQ(doc_.m_printerSwitch.bNewDefaultSource, 1);
}

TEST_F(SetPrtAttrTest, ForcedPrintingThroughTheDefaultPrinter) {
  // Set beforehand, so the control is not asked to select a printer even though it lists this one;
  // the source 0 is its only call.
  doc_.m_printerSwitch.bForceMSPrint = 1;
  record_.DefaultSource = 258;
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(control_.calls, std::vector<std::string>{"DefaultSource=0"});
  EXPECT_STREQ(doc_.m_printerSwitch.DeviceName, "LOCAL1");
  EXPECT_EQ(doc_.m_printerSwitch.NewSource, 258);
  EXPECT_TRUE(doc_.Logged("SetMirvalePrtAttr: Microsoft for printing = printer name: LOCAL1"));
  EXPECT_TRUE(doc_.Logged("SetMirvalePrtAttr: Microsoft for printing = default source: 258"));
}

// A printer the control cannot select goes through the default printer
// when the printer system knows it, and is an error when nobody does.
TEST_F(SetPrtAttrTest, APrinterTheControlDoesNotKnow) {
  // With an empty list there is no spelling to take over, so the record's own "LOCAL1" is tried.
  // The empty name after it is refused as well.
  control_.printers.clear();
  ASSERT_TRUE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(control_.calls, (std::vector<std::string>{"SelectPrinter LOCAL1", "SelectPrinter ",
                                                      "DefaultSource=0"}));
  // Not set by the test: the call itself turned to the default printer and left the flag in the
  // document.
  EXPECT_EQ(doc_.m_printerSwitch.bForceMSPrint, 1);
  EXPECT_TRUE(doc_.Logged("ERR - SetMirvalePrinter begin: strDeviceName=LOCAL1: 0"));

  // A second document, so that the flag just set in doc_ does not send this case down the forced
  // road.
  PrinterTestDocument other;
  std::strcpy(record_.DeviceName, "Nowhere");
  EXPECT_FALSE(other.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(other.m_dwError, 1801u);
  EXPECT_EQ(other.m_nErrorLine, 5390);
  EXPECT_TRUE(other.Logged("ERR SetMirvalePrtAttr: PrinterExist: ERROR_INVALID_PRINTER_NAME"));
  EXPECT_TRUE(other.Logged("ERR SetMirvalePrtAttr:dwError!=ERROR_SUCCESS: 1801"));
}

TEST_F(SetPrtAttrTest, AFailingControlIs1003) {
  // The selection and the source come before the orientation, so the failure strikes partway
  // through the puts. The exception must not leave the call but become false and 1003.
  control_.failOn = "Orientation";
  EXPECT_FALSE(doc_.SetMirvalePrtAttr(&control_, record_));
  EXPECT_EQ(doc_.m_dwError, 1003u);
  EXPECT_EQ(doc_.m_nErrorLine, 5557);
}

// A server without any printer may still write PDF files: with printing
// turned off, the A4 record goes to the control and nothing fails.
TEST(SetPrtAttrNoPrinterTest, WithPrintingOffAServerWithoutPrintersGoesOn) {
  FakePrinters none(CORVANTA_PRINT_FIXTURES "/no-printers.ini");
  PrinterSettings record;
  InitPrinterSettings(record);
  // Its printer list is empty, so no selection can succeed.
  RecordingControl control;
  PrinterTestDocument doc;
  // The counterpart with printing on: the same record and control end in 1801.
  EXPECT_FALSE(doc.SetMirvalePrtAttr(&control, record));
  EXPECT_EQ(doc.m_dwError, 1801u);

  // A new document, so the 1801 above cannot be mistaken for a result of this run.
  PrinterTestDocument noPrint;
  noPrint.m_bNoPrint = 1;
  control.calls.clear();
  ASSERT_TRUE(noPrint.SetMirvalePrtAttr(&control, record));
  EXPECT_EQ(control.values["PageSize"], 9);
  EXPECT_EQ(noPrint.m_dwError, 0u);
  // Unlike the case of a printer the control does not know, the call must not switch to the
  // default printer here.
  EXPECT_EQ(noPrint.m_printerSwitch.bForceMSPrint, 0);
}

}  // namespace
