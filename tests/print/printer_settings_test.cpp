// The printer settings record, its paper codes, the job settings of the
// printer layer and the options a job sends to the printer.
#include <gtest/gtest.h>

#include <QRectF>
#include <QSizeF>
#include <clocale>
#include <cstring>
#include <string>

#include "print/printers/JobSettings.h"
#include "print/printers/PrinterSettings.h"
#include "tests/FakePrinterSystem.h"

namespace {

TEST(PrinterSettingsTest, InitialRecordIsAnA4PageWithoutPrinter) {
  PrinterSettings r;
  // Fills every byte with 0x5A first, so a field that InitPrinterSettings leaves out shows up as
  // garbage instead of passing by luck as zero.
  std::memset(&r, 0x5A, sizeof r);
  InitPrinterSettings(r);
  EXPECT_EQ(r.PageSize, 9);
  // Lengths in the record are twips, 20 to a point: 16837 is 841.85 points and the width 11905 is
  // 595.25.
  EXPECT_EQ(r.PageHeight, 16837);
  EXPECT_EQ(r.PageWidth, 11905);
  EXPECT_EQ(r.Copies, 1);
  EXPECT_EQ(r.Duplex, 1);
  EXPECT_EQ(r.PrintScale, 100);
  // The OR of these eight fields is zero only if each of them is zero, so one check covers them
  // all.
  EXPECT_EQ(r.Orientation | r.Collate | r.DefaultSource | r.PrintQuality | r.MarginLeft |
                r.MarginTop | r.MarginRight | r.MarginBottom,
            0);
  EXPECT_STREQ(r.DeviceName, "");
}

// The two directions are not exact inverses. Codes 2 and 5 or 47 and 41 map to each other, but
// engine codes 14, 15 and 48 have no standard code and give 0, and 0 comes back as 14. A standard
// code without an engine code, such as 256, gives 0 as well.
TEST(PrinterSettingsTest, MapPaperSizeBothWays) {
  struct Case {
    LONG code;
    BOOL toWindows;
    LONG expected;
  } cases[] = {{9, TRUE, 9},   {1, TRUE, 1},    {2, TRUE, 5},    {23, TRUE, 2},  {47, TRUE, 41},
               {14, TRUE, 0},  {15, TRUE, 0},   {48, TRUE, 0},   {0, FALSE, 14}, {5, FALSE, 2},
               {2, FALSE, 23}, {41, FALSE, 47}, {256, FALSE, 0}, {42, FALSE, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(MapPaperSize(c.code, c.toWindows), c.expected)
        << c.code << (c.toWindows ? " to standard" : " to engine");
}

// Builds a filled record with four different margins, so swapped sides show up. The smallest, 1
// twip, is 0.05 points and would vanish if the conversion rounded to whole points.
PrinterSettings Record(LONG width, LONG height, LONG code) {
  PrinterSettings r;
  InitPrinterSettings(r);
  r.PageWidth = width;
  r.PageHeight = height;
  r.PageSize = code;
  r.MarginLeft = 1440;
  r.MarginTop = 851;
  r.MarginRight = 17;
  r.MarginBottom = 1;
  // Has to be 1 or 2 for an exact round trip: ToRecord writes 2 for the 0 that InitPrinterSettings
  // leaves here, and ExpectSame would then report a change.
  r.Collate = 2;
  std::strcpy(r.DeviceName, "Local1");
  return r;
}

// Compares field by field, so the bytes after the end of the device name do not count. Both arrays
// must list the fields in the same order; the number in a failure is the position in them, for
// example 4 for MarginLeft.
void ExpectSame(const PrinterSettings& a, const PrinterSettings& b) {
  EXPECT_STREQ(a.DeviceName, b.DeviceName);
  const LONG x[] = {a.Orientation,   a.PageSize,  a.PageHeight,   a.PageWidth, a.MarginLeft,
                    a.MarginRight,   a.MarginTop, a.MarginBottom, a.Copies,    a.Collate,
                    a.DefaultSource, a.Duplex,    a.PrintQuality, a.PrintScale};
  const LONG y[] = {b.Orientation,   b.PageSize,  b.PageHeight,   b.PageWidth, b.MarginLeft,
                    b.MarginRight,   b.MarginTop, b.MarginBottom, b.Copies,    b.Collate,
                    b.DefaultSource, b.Duplex,    b.PrintQuality, b.PrintScale};
  for (size_t i = 0; i < std::size(x); ++i) EXPECT_EQ(x[i], y[i]) << "field " << i;
}

TEST(PrinterSettingsTest, PaperAndMarginsRoundTripToTheTwipAndNeverDrift) {
  // A4 as stored, letter one twip short, a size of its own, odd twips.
  const LONG sizes[][3] = {{11905, 16837, 9}, {12239, 15839, 1}, {8391, 11907, 14}, {1, 3, 14}};
  for (const auto& s : sizes) {
    PrinterSettings r = Record(s[0], s[1], s[2]);
    const PrinterSettings before = r;
    // Each round converts the result of the one before, so a loss of even one twip would add up
    // and show against the untouched copy.
    for (int round = 0; round < 3; ++round)
      ASSERT_TRUE(JobSettings::FromRecord(r).ToRecord(r, true));
    SCOPED_TRACE(std::to_string(s[0]) + "x" + std::to_string(s[1]));
    ExpectSame(r, before);
  }
  const JobSettings a4 = JobSettings::FromRecord(Record(11905, 16837, 9));
  EXPECT_NEAR(a4.paperSize.width(), 595.25, 1e-9);
  EXPECT_EQ(a4.Layout().pageSize().id(), QPageSize::A4);
  EXPECT_NEAR(a4.Layout().margins().left(), 72.0, 1e-9);
  // 8391 by 11907 twips are 419.55 by 595.35 points. Code 14 names no standard paper, so A5 can
  // only come from the size, matched with some tolerance.
  EXPECT_EQ(JobSettings::FromRecord(Record(8391, 11907, 14)).Paper().id(), QPageSize::A5);
}

TEST(PrinterSettingsTest, PrintSetupKeepsTheMarginsPageSetupTakesThem) {
  PrinterSettings r = Record(11905, 16837, 9);
  JobSettings job = JobSettings::FromRecord(r);
  // 36 points are 720 twips. With false as second argument ToRecord leaves the 1440 of the record
  // alone; with true it writes the 720.
  job.margins = QMarginsF(36, 36, 36, 36);
  job.ToRecord(r, false);
  EXPECT_EQ(r.MarginLeft, 1440);
  job.ToRecord(r, true);
  EXPECT_EQ(r.MarginLeft, 720);
  EXPECT_EQ(r.MarginBottom, 720);
}

// Unknown codes fall back: duplex 7 becomes 1, one-sided, and a collate code other than 1 is
// written back as 2 and sent as uncollated.
TEST(PrinterSettingsTest, DuplexAndCollateCodes) {
  struct Case {
    LONG duplexIn, duplexOut, collateIn, collateOut;
    const char* sides;
  } cases[] = {{1, 1, 1, 1, "one-sided"},
               {2, 2, 0, 2, "two-sided-short-edge"},
               {3, 3, 2, 2, "two-sided-long-edge"},
               {7, 1, 5, 2, "one-sided"}};
  FakePrinters printers(CORVANTA_PRINT_FIXTURES "/printers.ini");
  for (const Case& c : cases) {
    PrinterSettings r = Record(11905, 16837, 9);
    r.Duplex = c.duplexIn;
    r.Collate = c.collateIn;
    const JobSettings job = JobSettings::FromRecord(r);
    job.ToRecord(r, false);
    EXPECT_EQ(r.Duplex, c.duplexOut);
    EXPECT_EQ(r.Collate, c.collateOut);
    const comrt::PrintOptions options = printers->Options("Local1", job.Ticket());
    // The job is put together by hand only to look up the options by name.
    FakePrinterSystem::Job sent{"Local1", "", "", options, "", 0};
    EXPECT_EQ(sent.Option("sides"), c.sides);
    EXPECT_EQ(sent.Option("multiple-document-handling"),
              c.collateIn == 1 ? "separate-documents-collated-copies"
                               : "separate-documents-uncollated-copies");
  }
}

TEST(PrinterSettingsTest, APrinterNameTooLongForTheRecordIsCut) {
  PrinterSettings r = Record(11905, 16837, 9);
  JobSettings job = JobSettings::FromRecord(r);
  // 1200 characters do not fit: 999 and the terminator are kept. The false result reports the cut,
  // yet the remaining fields are still written, as the 3 copies show.
  job.printer.assign(1200, 'p');
  job.copies = 3;
  EXPECT_FALSE(job.ToRecord(r, false));
  EXPECT_EQ(std::strlen(r.DeviceName), 999u);
  EXPECT_EQ(r.Copies, 3);
}

// The result is an engine code, not a standard one, and sizes a fraction of a point off still
// match. A size that matches no paper gives kCustomPaper.
TEST(PrinterSettingsTest, PaperCodesOfPageSizes) {
  EXPECT_EQ(JobSettings::PaperCodeFor(QSizeF(595.25, 841.85)), 9);
  EXPECT_EQ(JobSettings::PaperCodeFor(QSizeF(612, 792)), 1);
  EXPECT_EQ(JobSettings::PaperCodeFor(QSizeF(419.5, 595.3)), 10);  // A5: standard code 11
  EXPECT_EQ(JobSettings::PaperCodeFor(QSizeF(100, 700)), kCustomPaper);
}

// The explicit options of a job: media from the printer's own papers, a
// standard name or a size in points; trays by position or by name; the
// process's tray override when the job names none.
TEST(PrinterSettingsTest, JobOptionsForThePrinter) {
  FakePrinters printers(CORVANTA_PRINT_FIXTURES "/printers.ini");
  comrt::PrintTicket t;
  t.copies = 2;
  t.paperWidth = 11905;
  t.paperHeight = 16837;
  t.landscape = true;
  // Sources from 256 on count the printer's own trays by position: 256 is tray-1, so 257 is
  // tray-2.
  t.source = 257;
  t.quality = -4;
  t.scale = 90;
  t.firstPage = 2;
  t.lastPage = 3;
  FakePrinterSystem::Job job{"", "", "", printers->Options("Local1", t), "", 0};
  EXPECT_EQ(job.Option("copies"), "2");
  EXPECT_EQ(job.Option("media"), "iso_a4_210x297mm");
  // In IPP 4 is landscape and 3 portrait; print quality 5 is high.
  EXPECT_EQ(job.Option("orientation-requested"), "4");
  EXPECT_EQ(job.Option("media-source"), "tray-2");
  EXPECT_EQ(job.Option("print-quality"), "5");
  EXPECT_EQ(job.Option("scaling"), "90");
  EXPECT_EQ(job.Option("page-ranges"), "2-3");

  t = comrt::PrintTicket();
  t.paperWidth = 12240;
  t.paperHeight = 15840;
  t.source = 4;  // manual feed
  job.options = printers->Options("office-q1", t);
  // 12240 by 15840 twips are 612 by 792 points, Letter. The same ticket gets a different media
  // name on each printer.
  EXPECT_EQ(job.Option("media"), "Letter");
  EXPECT_EQ(job.Option("media-source"), "");  // the printer names no trays
  EXPECT_EQ(job.Option("orientation-requested"), "3");
  EXPECT_EQ(job.Option("scaling"), "");
  job.options = printers->Options("Local1", t);
  EXPECT_EQ(job.Option("media"), "na_letter_8.5x11in");
  EXPECT_EQ(job.Option("media-source"), "manual");

  t.paperWidth = 2001;
  t.paperHeight = 30000;
  t.source = 0;
  // The override applies here because the ticket's source is 0, and it finds the printer without
  // regard to case. Setting it to 0 takes it away again.
  printers->SetSourceOverride("LOCAL1", 256);
  job.options = printers->Options("Local1", t);
  // 2001 / 20 is 100.05 and 30000 / 20 is 1500, written without trailing zeros.
  EXPECT_EQ(job.Option("media"), "Custom.100.05x1500");
  EXPECT_EQ(job.Option("media-source"), "tray-1");
  printers->SetSourceOverride("Local1", 0);
  job.options = printers->Options("Local1", t);
  EXPECT_EQ(job.Option("media-source"), "");
}

// A size in points is written with a point under a decimal-comma locale too:
// the print server reads no comma.
TEST(PrinterSettingsTest, ACustomSizeIgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // Copied because a later setlocale call may overwrite the string it returned.
  const std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  FakePrinters printers(CORVANTA_PRINT_FIXTURES "/printers.ini");
  comrt::PrintTicket t;
  t.paperWidth = 2001;
  t.paperHeight = 30000;
  // The options must be built while the German locale is active; the locale is put back before the
  // result is checked.
  FakePrinterSystem::Job job{"", "", "", printers->Options("Local1", t), "", 0};
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(job.Option("media"), "Custom.100.05x1500");
}

TEST(PrinterSettingsTest, NetworkDeviceAddressesBecomeSharePorts) {
  struct Case {
    const char* uri;
    const char* port;
    const char* share;
    const char* server;
  } cases[] = {
      {"ipp://srv/printers/q1", "\\\\srv\\q1", "q1", "\\\\srv"},
      {"ipps://user@srv.example:631/printers/q1/", "\\\\srv.example\\q1", "q1", "\\\\srv.example"},
      {"smb://fileserver/Laser?x=1", "\\\\fileserver\\Laser", "Laser", "\\\\fileserver"},
      {"usb://Generic/PDF", "usb://Generic/PDF", "", ""},
      {"socket://10.0.0.9:9100", "socket://10.0.0.9:9100", "", ""},
      {"ipp://srv/", "ipp://srv/", "", ""},
      {"", "", "", ""}};
  for (const Case& c : cases) {
    comrt::PrinterInfo info;
    comrt::SetPortFromDeviceUri(c.uri, info);
    EXPECT_EQ(info.port, c.port) << c.uri;
    EXPECT_EQ(info.share, c.share) << c.uri;
    EXPECT_EQ(info.server, c.server) << c.uri;
  }
}

}  // namespace
