// The printer per computer: resolving the printer of this computer in the
// job's settings file, reading and writing the record, the printer setup,
// the printer dialogs' answers, the [Miscellaneous] switches and the
// default printer and tray switches of this process.
#include <cstring>

#include "PrinterTestDocument.h"

namespace {

// Runs the printer settings functions of a test document against a temporary settings file and
// fake printers, then checks both the record in memory and the keys left in the file. Resolution
// starts from the section of this computer, WS2, and goes on to the common section [PrinterSetup]
// and to other computers' sections when the printer named there is not installed.
// PrinterSettingsProfile reads with TRUE as its last argument and writes with FALSE. Failures come
// back as FALSE with a code in m_dwError and a number in m_nErrorLine, which the tests compare
// exactly. A dialog function set on the document answers in place of the user.
const char* const kComputerGone =
    "[WS2]\r\nDeviceName=Removed Printer\r\nCopies=5\r\nExtra=1\r\n"
    "[PrinterSetup]\r\nDeviceName=Local1\r\nCopies=2\r\nPageSize=9\r\nPageHeight=16837\r\n"
    "PageWidth=11905\r\n";

TEST_F(PrinterTest, AComputerWhosePrinterIsGoneTakesTheCommonSection) {
  WriteIni(kComputerGone);
  PrinterSettings r;
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "Local1");
  // The 2 comes from the common section; the 5 belonged to the removed printer's section, which
  // was replaced.
  EXPECT_EQ(r.Copies, 2);
  EXPECT_EQ(r.PageSize, 9);
  // Neither section has a Duplex key, so this is the default.
  EXPECT_EQ(r.Duplex, 1);
  // The copy replaces the whole section instead of merging into it, so keys the common section
  // lacks disappear.
  EXPECT_EQ(Key("WS2", "Extra"), "<none>");
  EXPECT_EQ(Key("WS2", "DeviceName"), "Local1");
  // Driver and port are in neither section; they are filled in from the installed printer.
  EXPECT_EQ(Key("WS2", "DriverName"), "Generic PDF Printer");
  EXPECT_EQ(Key("WS2", "PortName"), "usb://Generic/PDF");
  EXPECT_EQ(Key("WS2", "ShareName"), "<none>");  // a local printer: no share, no server
  EXPECT_EQ(Key("WS2", "ServerName"), "<none>");
}

TEST_F(PrinterTest, WithoutAComputerNameEverythingLivesInTheCommonSection) {
  doc_.computer = "";
  WriteIni(kComputerGone);
  PrinterSettings r;
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "Local1");
  // With no computer name there is no separate section to copy into, so even a successful read
  // leaves the file byte for byte as it was.
  EXPECT_EQ(IniText(), kComputerGone);

  const std::string gone = "[PrinterSetup]\r\nDeviceName=Removed Printer\r\nDriverName=X\r\n";
  WriteIni(gone);
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "");
  EXPECT_EQ(IniText(), gone);  // nothing copied, DriverName not emptied
}

// Another computer's section matches an installed printer by its share or
// its network port; a local port never matches, nor a section past the
// 49th.
TEST_F(PrinterTest, AnotherComputersSectionMatchesByShareOrNetworkPort) {
  struct Case {
    const char* other;
    const char* expected;
  } cases[] = {
      {"ShareName=q1\r\n", "office-q1"},
      {"ShareName=\r\nPortName=\\\\frontpc\\desk\r\n", "Front Desk"},
      {"ShareName=Q1\r\n", ""},  // shares match with case
      {"ShareName=q\r\n", ""},   // a share is matched whole
      {"PortName=LPT1:\r\n", ""},
      {"PortName=usb://Generic/PDF\r\n", ""},
  };
  for (const Case& c : cases) {
    // The common section and WS2 both name printers that are not installed, so only WS1 can supply
    // a match.
    WriteIni(std::string("[WS1]\r\nDeviceName=Laser upstairs\r\nCopies=3\r\n") + c.other +
             "[PrinterSetup]\r\nDeviceName=Removed Printer\r\n[WS2]\r\nDeviceName=Gone\r\n"
             "DriverName=Old\r\n");
    PrinterSettings r;
    ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE)) << c.other;
    // The record names the installed printer that matched, while the file keeps the name copied
    // from WS1.
    EXPECT_STREQ(r.DeviceName, c.expected) << c.other;
    if (*c.expected) {
      EXPECT_EQ(r.Copies, 3);
      EXPECT_EQ(Key("WS2", "DeviceName"), "Laser upstairs");  // the copy brings its name
      EXPECT_EQ(Key("WS2", "Copies"), "3");
    } else {
      EXPECT_EQ(Key("WS2", "DriverName"), "");
      EXPECT_EQ(r.PageHeight, 16837);  // no printer: the A4 values
    }
  }
  // WS1 has nothing but a share here, so the port, server and driver checked below must come from
  // the installed printer that matched.
  WriteIni("[WS1]\r\nShareName=q1\r\n[PrinterSetup]\r\nDeviceName=Removed\r\n");
  PrinterSettings r;
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_EQ(Key("WS2", "PortName"), "\\\\srv\\q1");
  EXPECT_EQ(Key("WS2", "ShareName"), "q1");
  EXPECT_EQ(Key("WS2", "ServerName"), "\\\\srv");
  EXPECT_EQ(Key("WS2", "DriverName"), "Office Laser 4000");
}

TEST_F(PrinterTest, OnlyTheFirst49SectionsAreMatched) {
  for (int position : {49, 50}) {
    std::string text;
    // Writes position - 1 filler sections, so [Other] lands exactly on 49 or 50, the last position
    // that is searched and the first that is not.
    for (int i = 1; i < position; ++i) text += "[S" + std::to_string(i) + "]\r\nA=1\r\n";
    text += "[Other]\r\nShareName=q1\r\n[PrinterSetup]\r\nDeviceName=Removed\r\n";
    WriteIni(text);
    PrinterSettings r;
    ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
    EXPECT_STREQ(r.DeviceName, position == 49 ? "office-q1" : "") << position;
  }
}

TEST_F(PrinterTest, ReadingTheRecord) {
  // No printer anywhere: the A4 values.
  WriteIni("[PrinterSetup]\r\nCopies=4\r\n");
  PrinterSettings r;
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "");
  // Without a printer the section's values are not taken over: Copies=4 is ignored.
  EXPECT_EQ(r.Copies, 1);
  EXPECT_EQ(r.PageHeight, 16837);

  // A printer without size keys: a letter page; numbers from their leading
  // characters; 16 bits for copies and scale; scale 0 is 100.
  WriteIni(
      "[WS2]\r\nDeviceName=local1\r\nFORCE_MSPRINT=1\r\nCopies=65538\r\nDuplex= -3x\r\n"
      "PrintScale=0\r\nDefaultSource=abc\r\nMarginTop=+720\r\n");
  ASSERT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "local1");
  EXPECT_EQ(r.PageSize, 1);
  // A letter page is 11 x 1440 = 15840 by 8.5 x 1440 = 12240 twentieths of a point; the defaults
  // are one less on each side.
  EXPECT_EQ(r.PageHeight, 15839);
  EXPECT_EQ(r.PageWidth, 12239);
  // 65538 is 65536 + 2, and only the low 16 bits are kept.
  EXPECT_EQ(r.Copies, 2);
  // Leading blanks and a sign are accepted and reading stops at the "x"; "abc" has no leading
  // number and gives 0 for the tray.
  EXPECT_EQ(r.Duplex, -3);
  EXPECT_EQ(r.PrintScale, 100);
  EXPECT_EQ(r.DefaultSource, 0);
  EXPECT_EQ(r.MarginTop, 720);
  // This key goes to the document's switch, not into the record.
  EXPECT_EQ(doc_.m_printerSwitch.bForceMSPrint, 1);
  EXPECT_EQ(Key("WS2", "Copies"), "65538");  // reading writes no value key
}

TEST_F(PrinterTest, ANameThatFillsTheBufferIsAnError) {
  const std::string name = std::string(1200, 'n');
  // In the computer section: noted, and the resolution goes on.
  WriteIni("[WS2]\r\nDeviceName=" + name + "\r\n[PrinterSetup]\r\nDeviceName=Local1\r\n");
  PrinterSettings r;
  // The call succeeds although m_dwError is set afterwards, so the return value, not the error
  // code, tells whether the read failed.
  EXPECT_TRUE(doc_.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_STREQ(r.DeviceName, "Local1");
  EXPECT_EQ(doc_.m_dwError, 122u);
  EXPECT_EQ(doc_.m_nErrorLine, 5101);
  // In the common section: the read fails.
  PrinterTestDocument other;
  WriteIni("[PrinterSetup]\r\nDeviceName=" + name + "\r\n");
  EXPECT_FALSE(other.PrinterSettingsProfile(r, ini_.c_str(), TRUE));
  EXPECT_EQ(other.m_dwError, 122u);
  EXPECT_EQ(other.m_nErrorLine, 5119);
}

TEST_F(PrinterTest, MissingSettingsFile) {
  PrinterSettings r;
  EXPECT_FALSE(doc_.PrinterSettingsProfile(r, nullptr, TRUE));
  EXPECT_EQ(doc_.m_nErrorLine, 3602);
  // Each entry point gets its own document, so its error number cannot be left over from the one
  // before. A null path and an empty one are both refused.
  PrinterTestDocument other;
  EXPECT_FALSE(other.PrinterSetup(FALSE, ""));
  EXPECT_EQ(other.m_dwError, 123u);
  EXPECT_EQ(other.m_nErrorLine, 1062);
  PrinterTestDocument third;
  EXPECT_FALSE(third.ReadMiscellaneousSettings(nullptr));
  EXPECT_EQ(third.m_nErrorLine, 3531);
}

TEST_F(PrinterTest, PrinterSetupWritesOnlyAfterOk) {
  const std::string text =
      "[WS2]\r\nDeviceName=Local1\r\nPageSize=9\r\nPageHeight=16837\r\n"
      "PageWidth=11905\r\nFORCE_MSPRINT=0\r\n";
  WriteIni(text);
  // No dialog function is set yet, and the document answers as if the user had cancelled.
  EXPECT_TRUE(doc_.PrinterSetup(FALSE, ini_.c_str()));  // cancelled
  EXPECT_TRUE(doc_.m_bCancelled);
  EXPECT_EQ(IniText(), text);

  // The function edits the job in place and its result stands for the user's choice: 1 confirms, 0
  // cancels, -1 is a failed dialog.
  doc_.dialog = [](JobSettings& job, bool pageSetup) {
    EXPECT_FALSE(pageSetup);
    EXPECT_EQ(job.printer, "Local1");
    job.printer = "office-q1";
    job.copies = 3;
    job.duplex = 3;
    job.source = 257;
    return 1;
  };
  ASSERT_TRUE(doc_.PrinterSetup(FALSE, ini_.c_str()));
  EXPECT_FALSE(doc_.m_bCancelled);
  EXPECT_EQ(Key("WS2", "DeviceName"), "office-q1");
  EXPECT_EQ(Key("WS2", "PortName"), "\\\\srv\\q1");
  EXPECT_EQ(Key("WS2", "Copies"), "3");
  // The file had no Collate or MarginBottom key and the dialog set neither, yet both are written:
  // saving stores the whole record.
  EXPECT_EQ(Key("WS2", "Collate"), "2");
  EXPECT_EQ(Key("WS2", "Duplex"), "3");
  EXPECT_EQ(Key("WS2", "DefaultSource"), "257");
  EXPECT_EQ(Key("WS2", "PageHeight"), "16837");
  EXPECT_EQ(Key("WS2", "MarginBottom"), "0");
  // Unlike a section copy, saving updates its own keys in place, so this one survives.
  EXPECT_EQ(Key("WS2", "FORCE_MSPRINT"), "0");

  // Confirming the same setup again changes nothing, not even the paper.
  doc_.dialog = [](JobSettings&, bool) { return 1; };
  // Taken after the first save, then confirmed twice: a paper size that drifted in the conversion
  // between file units and points would show up here.
  const std::string once = IniText();
  ASSERT_TRUE(doc_.PrinterSetup(FALSE, ini_.c_str()));
  ASSERT_TRUE(doc_.PrinterSetup(FALSE, ini_.c_str()));
  EXPECT_EQ(IniText(), once);
}

TEST_F(PrinterTest, TheDialogsAnswers) {
  PrinterSettings r;
  InitPrinterSettings(r);
  std::strcpy(r.DeviceName, "office-q1");
  r.MarginLeft = 500;
  BOOL cancelled = 0;

  // returnDefault: the default printer without showing anything; print
  // setup keeps the margins.
  ASSERT_TRUE(doc_.RunPrinterDialog(r, &cancelled, TRUE, 1));
  EXPECT_STREQ(r.DeviceName, "Local1");
  EXPECT_EQ(r.MarginLeft, 500);

  doc_.dialog = [](JobSettings& job, bool pageSetup) {
    EXPECT_TRUE(pageSetup);
    job.margins.setLeft(36);
    return 1;
  };
  // A last argument of 0 opens the page setup, so the dialog function is passed true.
  ASSERT_TRUE(doc_.RunPrinterDialog(r, &cancelled, FALSE, 0));
  // 36 pt times 20 is 720: the record holds twentieths of a point, the job points.
  EXPECT_EQ(r.MarginLeft, 720);

  doc_.dialog = [](JobSettings& job, bool) {
    job.copies = 9;
    return 0;
  };
  // Cancelling counts as success with the flag set, and the edited job is discarded, so Copies
  // stays 1 and not 9.
  ASSERT_TRUE(doc_.RunPrinterDialog(r, &cancelled, FALSE, 2));
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(r.Copies, 1);

  doc_.dialog = [](JobSettings&, bool) { return -1; };
  EXPECT_FALSE(doc_.RunPrinterDialog(r, &cancelled, FALSE, 1));
  EXPECT_EQ(doc_.m_dwError, 13u);
  EXPECT_EQ(doc_.m_nErrorLine, 1761);

  PrinterTestDocument other;
  JobSettings block;
  // A job block passed together with TRUE for the default is refused as an invalid parameter.
  EXPECT_FALSE(other.RunPageSetupDialog(r, &block, TRUE, &cancelled));
  EXPECT_EQ(other.m_dwError, 87u);
  EXPECT_EQ(other.m_nErrorLine, 1598);
}

TEST_F(PrinterTest, NamesThatWouldBreakTheSettingsFileAreRefused) {
  WriteIni("[WS2]\r\nCopies=1\r\n");
  // A line break in a name would start a new line in the file, and with it possibly a new section;
  // a "]" would end a section header early.
  for (const char* name : {"evil]\r\n[PrinterSetup", "two\nlines", "bracket]"}) {
    PrinterTestDocument doc;
    PrinterSettings r;
    InitPrinterSettings(r);
    std::snprintf(r.DeviceName, sizeof r.DeviceName, "%s", name);
    EXPECT_FALSE(doc.PrinterSettingsProfile(r, ini_.c_str(), FALSE)) << name;
    EXPECT_EQ(doc.m_dwError, 87u);
    EXPECT_EQ(doc.m_nErrorLine, 3675);
  }
  // The refusal comes before the first write, so nothing of the record has reached the file.
  EXPECT_EQ(IniText(), "[WS2]\r\nCopies=1\r\n");
  EXPECT_FALSE(CopyProfileSection(ini_.c_str(), "WS2", "x]y"));
}

TEST_F(PrinterTest, MiscellaneousSwitches) {
  struct Case {
    const char* value;
    // -1 marks a key that is empty or missing, where each switch falls back to its own default.
    BOOL expected;
  } cases[] = {{"TRUE", 1}, {"tRuE", 1}, {"yes", 0}, {"1", 0}, {"", -1}, {nullptr, -1}};
  for (const Case& c : cases) {
    WriteIni(c.value ? std::string("[Miscellaneous]\r\nShowProgress=") + c.value +
                           "\r\nPrintFromPreview=" + c.value + "\r\n"
                     : std::string("[Other]\r\n"));
    PrinterTestDocument doc;
    ASSERT_TRUE(doc.ReadMiscellaneousSettings(ini_.c_str()));
    // The defaults differ: progress is off and printing from the preview is on. A value other than
    // "true" in some mix of case, such as "yes" or "1", turns both off.
    EXPECT_EQ(doc.m_bShowProgress, c.expected < 0 ? 0 : c.expected) << c.value;
    EXPECT_EQ(doc.m_bPrintFromPreview, c.expected < 0 ? 1 : c.expected) << c.value;
  }
}

// The switches of the print run never touch the spooler: they are
// overrides of this process.
TEST_F(PrinterTest, DefaultPrinterAndTraySwitchesStayInTheProcess) {
  EXPECT_EQ(GetMSDefaultPrinter(), "Local1");
  // Names match without regard to case and the installed spelling is stored, while the log keeps
  // the caller's.
  EXPECT_TRUE(doc_.SetMSDefaultPrinter("OFFICE-Q1"));
  EXPECT_EQ(GetMSDefaultPrinter(), "office-q1");
  EXPECT_EQ(printers_->SystemDefault(), "Local1");
  EXPECT_TRUE(doc_.Logged("SetMSDefaultPrinter: begin : OFFICE-Q1"));
  EXPECT_TRUE(doc_.Logged("SetMSDefaultPrinter: end TRUE : OFFICE-Q1"));
  EXPECT_FALSE(doc_.SetMSDefaultPrinter("Nowhere"));
  EXPECT_FALSE(doc_.SetMSDefaultPrinter(""));
  EXPECT_TRUE(doc_.Logged("ERR - SetMSDefaultPrinter: !pPrinterName : "));
  // Sets the default back to Local1, which the print run below uses because it names no printer.
  EXPECT_TRUE(doc_.SetMSDefaultPrinter("Local1"));

  SHORT old = -1;
  EXPECT_TRUE(doc_.SetPrinterDevice("Local1", 258, &old));
  // 0 means that no tray was switched before.
  EXPECT_EQ(old, 0);
  EXPECT_TRUE(doc_.Logged("SetPrinterDevice: begin: 258"));
  EXPECT_TRUE(doc_.Logged("SetPrinterDevice: after: TRUE"));
  // The print run honours the switch, then restores it.
  std::string error;
  ASSERT_EQ(printers_->Print("", "/dev/null", "job 1", comrt::PrintTicket(), error), 1);
  EXPECT_EQ(printers_->jobs.back().printer, "Local1");
  EXPECT_EQ(printers_->jobs.back().title, "job 1");
  // The switched tray 258 reaches the job as the option "manual", although the ticket passed in
  // sets nothing.
  EXPECT_EQ(printers_->jobs.back().Option("media-source"), "manual");
  // old is read as the new tray, 0, before the call stores the replaced value 258 in it, so one
  // variable serves both ways.
  EXPECT_TRUE(doc_.SetPrinterDevice("local1", old, &old));
  EXPECT_EQ(old, 258);
  EXPECT_EQ(printers_->Source("Local1"), 0);
  EXPECT_FALSE(doc_.SetPrinterDevice("Nowhere", 1, &old));
}

}  // namespace
