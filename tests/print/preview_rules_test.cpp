// The preview and adjustment rules that need no window: page and zoom
// entry, captions and buttons, the status line, the anchoring arithmetic,
// millimetre fields, and the adjustment sections of a settings file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "comrt/private_files.hpp"
#include "comrt/profile.h"
#include "print/mirvale/CDialogLayout.h"
#include "print/preview/MillimetreField.h"
#include "print/preview/ObjectAdjustmentProfile.h"
#include "print/preview/PreviewRules.h"
#include "print/printers/SystemCause.h"

namespace {

// Each text goes through both readers, because page and zoom share the text rules but not the
// range. "4" is refused as a page of three yet is a good zoom, and "32767", the largest SHORT, is
// the last zoom taken. Spaces on both sides are allowed, as in " 2 ", but trailing letters are
// not.
TEST(PreviewRules, PageAndZoomEntryTakesOnlyValuesInRange) {
  struct Case {
    const char* text;
    bool page;  // valid page of three
    bool zoom;
  };
  const Case cases[] = {
      {"1", true, true},
      {"3", true, true},
      {" 2 ", true, true},
      {"0", false, false},
      {"4", false, true},
      {"-1", false, false},
      {"", false, false},
      {"2x", false, false},
      {"150", false, true},
      {"32767", false, true},
      {"32768", false, false},
      {"40000", false, false},
      {"99999999999", false, false},
      {"+5", false, true},
  };
  for (const Case& c : cases) {
    // The 7 is a marker: no text in the table reads as 7, so a reader that writes its output
    // before refusing the text shows up in the checks below.
    SHORT page = 7, zoom = 7;
    EXPECT_EQ(PreviewRules::ReadPage(c.text, 3, page), c.page) << c.text;
    EXPECT_EQ(PreviewRules::ReadZoom(c.text, zoom), c.zoom) << c.text;
    if (!c.page) {
      EXPECT_EQ(page, 7) << "an invalid page leaves the value: " << c.text;
    }
    if (!c.zoom) {
      EXPECT_EQ(zoom, 7) << c.text;
    }
  }
  SHORT zoom = 0;
  // A hundred digits must be refused for length or overflow, not cut down to some value that fits
  // a SHORT.
  EXPECT_FALSE(PreviewRules::ReadZoomItem(std::string(100, '1'), zoom));
  EXPECT_TRUE(PreviewRules::ReadZoomItem("25", zoom));
  EXPECT_EQ(zoom, 25);
}

TEST(PreviewRules, ChangeTestSeesOnlyValidOtherValues) {
  // The arguments are a flag that forces a change, the page and zoom texts, the page count, and
  // the page and zoom now shown. With the flag set, even equal values count as changed.
  EXPECT_TRUE(PreviewRules::IsChanged(true, "1", "100", 3, 1, 100));
  EXPECT_FALSE(PreviewRules::IsChanged(false, "1", "100", 3, 1, 100));
  EXPECT_TRUE(PreviewRules::IsChanged(false, "2", "100", 3, 1, 100));
  // Page 4 of 3 differs from the current page but is not valid, so it does not count; a bad entry
  // must not trigger a redraw.
  EXPECT_FALSE(PreviewRules::IsChanged(false, "4", "100", 3, 1, 100));
  EXPECT_TRUE(PreviewRules::IsChanged(false, "1", "150", 3, 1, 100));
  EXPECT_FALSE(PreviewRules::IsChanged(false, "0", "0", 3, 1, 100));
}

TEST(PreviewRules, CaptionsByLanguageAndButtons) {
  // The second argument is the button set, and it decides the close caption: 0 gives the word for
  // closing, 1 and 2 the word for accepting. Languages 0 and 9 both come out in English.
  const auto fr = PreviewRules::CaptionsFor(2, 1);
  EXPECT_STREQ(fr.page, "Page");
  EXPECT_STREQ(fr.refresh, "Actualiser");
  EXPECT_STREQ(fr.print, "Imprimer");
  EXPECT_STREQ(fr.postpone, "N\xC3\xA9gliger");
  EXPECT_STREQ(fr.close, "Accepter");
  const auto de = PreviewRules::CaptionsFor(1, 0);
  EXPECT_STREQ(de.close, "Schliessen");
  // The literal is split because a hex escape takes every hex digit that follows: joined, \x9C
  // would swallow the "be" of "bergehen". The \xA9 before "gliger" needs no split, since g is no
  // hex digit.
  EXPECT_STREQ(de.postpone,
               "\xC3\x9C"
               "bergehen");
  EXPECT_STREQ(de.quit, "Abbrechen");
  const auto it = PreviewRules::CaptionsFor(3, 2);
  EXPECT_STREQ(it.close, "Accettare");
  EXPECT_STREQ(it.refresh, "Attualizza");
  EXPECT_STREQ(PreviewRules::CaptionsFor(0, 2).close, "Accept");
  EXPECT_STREQ(PreviewRules::CaptionsFor(9, 0).close, "Close");
  EXPECT_STREQ(PreviewRules::CaptionsFor(9, 0).page, "Page");

  struct Case {
    int buttons;
    BOOL printFromPreview;
    bool postpone, quit, print;
  };
  // Set 1 adds postpone, set 2 adds postpone and quit, and values outside these, such as 3 and -1,
  // behave like 0. Print depends on printFromPreview alone, whatever the set.
  const Case cases[] = {{0, 1, false, false, true}, {1, 1, true, false, true},
                        {2, 1, true, true, true},   {2, 0, true, false, false},
                        {3, 1, false, false, true}, {-1, 0, false, false, false}};
  for (const Case& c : cases) {
    const auto b = PreviewRules::ButtonsFor(c.buttons, c.printFromPreview);
    EXPECT_EQ(b.postpone, c.postpone) << c.buttons << "/" << c.printFromPreview;
    EXPECT_EQ(b.quit, c.quit) << c.buttons << "/" << c.printFromPreview;
    EXPECT_EQ(b.print, c.print) << c.buttons << "/" << c.printFromPreview;
    EXPECT_FALSE(b.printRange);
  }
}

// The status line and the abort text of a failed print run: the code, the
// control's event, what it means in the caller's language (never the
// system's Windows text) and, for the codes that name one, the place.
TEST(SystemCause, ErrorTextsSayWhatHappenedInTheCallersLanguage) {
  // The event appears only when it is not 0: code 13 with event 1 at 5323 gives "13/(1)" and ends
  // in "( #5323)". Code 63 is also given a location, 1434, but its text leaves it out.
  struct Case {
    DWORD code;
    int location;
    SHORT event;
    LanguageType language;
    const char16_t* text;
  } cases[] = {
      {13, 2200, 0, enGerman, u"ERR: 13 - das Formular konnte nicht aufgebaut werden ( #2200)"},
      {13, 5323, 1, enFrench,
       u"ERR: 13/(1) - le script de mise en page du formulaire ne peut pas être lu ( #5323)"},
      {63, 1434, 3, enItalian, u"ERR: 63/(3) - un file di pagina non può essere scritto"},
      {21, 2270, 0, enGerman, u"ERR: 21 - der Drucker ist nicht bereit"},
      {5, 3682, 0, enFrench, u"ERR: 5 - pas d'autorisation d'écriture"},
      {19, 3682, 0, enItalian, u"ERR: 19 - il file system è di sola lettura"},
      // A code the road does not word stands alone.
      {4242, 1, 0, enGerman, u"ERR: 4242"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemCause::ErrorText(c.language, c.code, c.location, c.event), c.text) << c.code;
}

// The causes of an errno and of the HRESULT that carries it: the
// component's own words, the errno by number and name where it has none.
TEST(SystemCause, ErrnoCausesInTheComponentsWords) {
  struct Case {
    int error;
    const char16_t* text;
  } cases[] = {
      {EROFS, u"das Dateisystem ist schreibgeschützt"},
      {ENOSPC, u"der Datenträger ist voll"},
      {EFBIG, u"die Datei überschreitet die erlaubte Dateigrösse"},
      {ENAMETOOLONG, u"der Dateiname ist zu lang"},
      {EEXIST, u"die Datei existiert bereits"},
      {ENOENT, u"der Ordner oder die Datei existiert nicht (mehr)"},
      {EIO, u"Lese- oder Schreibfehler des Datenträgers"},
      {EPROTO, u"Systemfehler 71 (EPROTO)"},
  };
  // Both routes must end in the same words, so HresultOfFileError has to keep the errno
  // recoverable. That holds for EPROTO too, which has no wording and must still come back as 71.
  for (const Case& c : cases) {
    EXPECT_EQ(SystemCause::OfErrno(enGerman, c.error).View(), c.text) << c.error;
    EXPECT_EQ(SystemCause::OfHresult(enGerman, comrt::HresultOfFileError(c.error)).View(), c.text)
        << c.error;
  }
  // E_FAIL stands for no errno, so the text falls back to the whole HRESULT in hex.
  EXPECT_EQ(SystemCause::OfHresult(enFrench, E_FAIL).View(), u"erreur système 0x80004005");
}

// Why a print server does not answer, as the component words it.
TEST(SystemCause, APrintServerThatDoesNotAnswerIsNamedWithWhy) {
  using Kind = comrt::ServerFault::Kind;
  // A fault holds its kind, a name and an errno. In these cases the errno matters only for
  // kConnect, where it picks the sentence, and for kNoLibrary the name is the library's instead of
  // a server's.
  struct Case {
    comrt::ServerFault fault;
    const char16_t* text;
  } cases[] = {
      {{Kind::kNone, "", 0}, u""},
      {{Kind::kNoLibrary, "libcups.so.2", 0},
       u"die Bibliothek libcups.so.2 des Druckservers ist nicht installiert"},
      {{Kind::kNoServerNamed, "", 0}, u"es ist kein Druckserver angegeben"},
      {{Kind::kUnknownHost, "print.example:631", 0},
       u"der Rechnername von print.example:631 ist unbekannt"},
      {{Kind::kConnect, "srv:631", ECONNREFUSED}, u"srv:631 weist die Verbindung ab"},
      {{Kind::kConnect, "srv:631", ENETUNREACH}, u"srv:631 ist nicht erreichbar"},
      {{Kind::kConnect, "srv:631", ETIMEDOUT}, u"srv:631 antwortet nicht"},
      {{Kind::kConnect, "/run/cups/cups.sock", ENOENT},
       u"/run/cups/cups.sock fehlt: der Druckserver läuft nicht"},
      {{Kind::kConnect, "/run/cups/cups.sock", EACCES},
       u"/run/cups/cups.sock: keine Schreibberechtigung"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemCause::OfServer(enGerman, c.fault).View(), c.text) << c.fault.server;
}

TEST(CDialogLayout, PlacesChildrenByTheirFlags) {
  using E = CDialogLayout::Edges;
  struct Case {
    // Edges are left, top, right and bottom positions, not a width and height: {10, 5, 50, 25} is
    // 40 wide and 20 high.
    E captured;
    // Bit 2 keeps the start edge and bit 4 the distance to the parent's end edge; an edge that no
    // bit holds scales with the parent. The two axes read bit 1 differently, so fx and fy cannot
    // be swapped.
    unsigned fx, fy;
    QSize from, to;
    E placed;
  };
  // Scaling multiplies by the new size over the old: 490 * 700 / 500 = 686, and 10 * 400 / 300 =
  // 13.3, cut to 13. Centring adds half the growth: (700 - 500) / 2 = 100 moves 10 to 110. In the
  // last case the growth is -1, and -1 / 2 is 0; rounding down would move the button to 9.
  const Case cases[] = {
      // Kept size, centred: a 40-pixel button at 10 in a parent growing 500 -> 700.
      {{10, 5, 50, 25}, 9, 3, {500, 300}, {700, 400}, {110, 5, 150, 25}},
      // Kept left, scaled right and height (the page view).
      {{10, 40, 490, 290}, 2, 0, {500, 300}, {700, 600}, {10, 80, 686, 580}},
      // Kept distance to the end edge with the size: vertically the start
      // moves along; horizontally bit 1 centres instead.
      {{400, 250, 480, 280}, 5, 5, {500, 300}, {600, 350}, {450, 300, 530, 330}},
      {{400, 250, 480, 280}, 4, 5, {500, 300}, {600, 350}, {480, 300, 580, 330}},
      // Kept start, end follows the parent's end.
      {{10, 10, 490, 40}, 6, 6, {500, 300}, {520, 330}, {10, 10, 510, 70}},
      // Nothing set: both edges scale, truncated.
      {{10, 10, 30, 30}, 0, 0, {300, 300}, {400, 400}, {13, 13, 40, 40}},
      // Shrinking halves toward zero.
      {{10, 5, 50, 25}, 8, 2, {501, 300}, {500, 300}, {10, 5, 50, 25}},
  };
  for (const Case& c : cases) {
    const E placed = CDialogLayout::Place(c.captured, c.fx, c.fy, c.from, c.to);
    EXPECT_EQ(placed, c.placed) << c.fx << "/" << c.fy << " -> " << placed.left << "," << placed.top
                                << "," << placed.right << "," << placed.bottom;
  }
}

TEST(MillimetreField, ReadsTheCFormOnlyAndRoundsHalfAwayFromZero) {
  struct Case {
    const char* text;
    bool valid;
    LONG twips;
  };
  // One millimetre is 1440 / 25.4 = 56.69 twips, so 1.5 gives 85.04, stored as 85, and 0.01 gives
  // 0.57, stored as 1. Leading spaces are allowed but trailing ones are not. Forms that strtod
  // would accept, such as "inf", "nan" and "0x10", are refused, and so are exponents too large or
  // too small for a double.
  const Case cases[] = {
      {"1.5", true, 85},   {"-1.5", true, -85},  {"0.01", true, 1},   {"-0.01", true, -1},
      {"0", true, 0},      {"  2", true, 113},   {"+1.0", true, 57},  {"1e1", true, 567},
      {".5", true, 28},    {"1,5", false, 0},    {"1.5mm", false, 0}, {"", false, 0},
      {"1.5 ", false, 0},  {"inf", false, 0},    {"nan", false, 0},   {"--1", false, 0},
      {"1e999", false, 0}, {"1e-999", false, 0}, {"0x10", false, 0},
  };
  for (const Case& c : cases) {
    double mm = 0;
    EXPECT_EQ(MillimetreField::Read(c.text, mm), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(MillimetreField::ToTwips(mm), c.twips) << c.text;
    }
  }
  double mm = 0;
  EXPECT_FALSE(MillimetreField::Read(std::string(999, '1'), mm));
  // Values beyond the range of LONG stop at its limits; converting such a double directly would be
  // undefined behaviour.
  EXPECT_EQ(MillimetreField::ToTwips(1e12), 2147483647);
  EXPECT_EQ(MillimetreField::ToTwips(-1e12), -2147483647 - 1);
  // 57 twips are 1.005 mm, shown with one decimal.
  EXPECT_EQ(MillimetreField::Show(57), "1.0");
  EXPECT_EQ(MillimetreField::Show(-113), "-2.0");
  EXPECT_EQ(MillimetreField::Show(284), "5.0");
  // An untouched field keeps its twips; a changed one is read.
  LONG twips = 57;
  // The second text is what the field showed at first. One decimal is coarser than a twip: 59
  // twips also show as "1.0", and reading that back would give 57, so an equal text must not be
  // read again.
  EXPECT_TRUE(MillimetreField::Store("1.0", "1.0", twips));
  EXPECT_EQ(twips, 57);
  EXPECT_TRUE(MillimetreField::Store("1.5", "1.0", twips));
  EXPECT_EQ(twips, 85);
  // A refused text returns false and leaves the earlier 85 in place.
  EXPECT_FALSE(MillimetreField::Store("1,5", "1.5", twips));
  EXPECT_EQ(twips, 85);
}

TEST(MillimetreField, IgnoresTheProcessLocale) {
  const char* before = setlocale(LC_ALL, nullptr);
  // The name is copied because the next setlocale call may overwrite the string that the pointer
  // refers to.
  const std::string saved = before ? before : "C";
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  double mm = 0;
  // In this locale the C library's own number functions expect a comma, so plain strtod would stop
  // at the point and accept "1,5". The checks are EXPECT, not ASSERT, so that a failure still
  // reaches the line that restores the locale.
  EXPECT_TRUE(MillimetreField::Read("1.5", mm));
  EXPECT_FALSE(MillimetreField::Read("1,5", mm));
  EXPECT_EQ(MillimetreField::Show(85), "1.5");
  // The locale belongs to the whole process; left German, it would carry over into tests that run
  // later.
  setlocale(LC_ALL, saved.c_str());
}

// Gives each test a settings file in a fresh folder of its own, written and read back byte for
// byte.
class AdjustmentProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/adjustXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/form.mvd";
  }
  void TearDown() override {
    // The file goes first, because rmdir removes only an empty folder.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Binary mode keeps the \r\n line ends exact. The temporary stream closes at the end of the
  // statement, so the text is on disk before the code under test opens the file.
  void Write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Content() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_, path_;
};

TEST_F(AdjustmentProfileTest, SectionByTheComputersDriver) {
  struct Case {
    const char* file;
    const char* computer;
    const char* read;
    const char* write;
  };
  // DriverName in the computer's own section names the driver's section. Writing goes there as
  // soon as a driver is named, but reading does so only once that section holds an entry: an empty
  // [Laser 5] still reads the default. Section names match without regard to case, and the answer
  // keeps the spelling of DriverName. An empty computer name leads to the default for both.
  const Case cases[] = {
      {"[WS1]\r\nX=1\r\n[ObjectAdjustment]\r\nA=1,1\r\n", "WS1", "ObjectAdjustment",
       "ObjectAdjustment"},
      {"[WS1]\r\nDriverName=\r\n[ObjectAdjustment]\r\nA=1,1\r\n", "WS1", "ObjectAdjustment",
       "ObjectAdjustment"},
      // The driver's section does not exist yet: read the default, write the driver's.
      {"[WS1]\r\nDriverName=Laser 5\r\n[ObjectAdjustment]\r\nA=1,1\r\n", "WS1", "ObjectAdjustment",
       "Laser 5"},
      {"[WS1]\r\nDriverName=Laser 5\r\n[Laser 5]\r\n[ObjectAdjustment]\r\n", "WS1",
       "ObjectAdjustment", "Laser 5"},
      {"[WS1]\r\nDriverName=Laser 5\r\n[laser 5]\r\nA=2,2\r\n", "WS1", "Laser 5", "Laser 5"},
      {"[WS1]\r\nDriverName=Laser 5\r\n[Laser 5]\r\nA=2,2\r\n", "", "ObjectAdjustment",
       "ObjectAdjustment"},
  };
  for (const Case& c : cases) {
    Write(c.file);
    EXPECT_EQ(ObjectAdjustmentProfile::SectionToRead(path_, c.computer), c.read) << c.file;
    EXPECT_EQ(ObjectAdjustmentProfile::SectionToWrite(path_, c.computer), c.write) << c.file;
  }
}

TEST_F(AdjustmentProfileTest, ReadsEntriesInFileOrder) {
  Write(
      "; shifts\r\n[ObjectAdjustment]\r\nBANNER=57,-113\r\n$DOCUMENT_GLOBAL_SHIFT=0,284\r\n"
      "EMPTY=\r\nBAD=abc\r\nHALF=12,abc\r\nSPACED = 7 , 8\r\nBIG=99999999999,-99999999999\r\n"
      "banner=1,1\r\n[Other]\r\nX=1,1\r\n");
  // The stale entry shows that Read replaces the list and does not append to it.
  std::vector<ObjectAdjustment> list{{"STALE", 1, 1}};
  int location = 0;
  ASSERT_EQ(ObjectAdjustmentProfile::Read(path_, "", list, location), 0u);
  // Text that is no number reads as 0, and numbers too large stop at the limits of LONG. In "7 ,
  // 8" the space before the comma costs the second value, giving 7 and 0. The later "banner" is
  // the same key as BANNER in another case, so the first one wins, and [Other] ends the section.
  const std::vector<ObjectAdjustment> expected{
      {"BANNER", 57, -113},
      {"$DOCUMENT_GLOBAL_SHIFT", 0, 284},
      {"EMPTY", 0, 0},
      {"BAD", 0, 0},
      {"HALF", 12, 0},
      {"SPACED", 7, 0},
      {"BIG", 2147483647, -2147483647 - 1},
  };
  EXPECT_EQ(list, expected);
}

TEST_F(AdjustmentProfileTest, WritesTheSectionWholeAndKeepsTheRest) {
  Write(
      "[WS1]\r\nDriverName=Laser 5\r\n[Laser "
      "5]\r\nOLD=1,1\r\nGONE=2,2\r\n\r\n[Printer]\r\nK=v\r\n");
  int location = 0;
  const std::vector<ObjectAdjustment> list{{"OLD", 5, -6}, {"$DOCUMENT_GLOBAL_SHIFT", 0, 0}};
  ASSERT_EQ(ObjectAdjustmentProfile::Write(path_, "WS1", list, location), 0u);
  // OLD takes its new value, GONE disappears because the list does not name it, and the new key
  // lands before the blank line that separates [Printer]. An entry of 0,0 is written like any
  // other, so the list survives the round trip below.
  EXPECT_EQ(Content(),
            "[WS1]\r\nDriverName=Laser 5\r\n[Laser 5]\r\nOLD=5,-6\r\n$DOCUMENT_GLOBAL_SHIFT=0,0\r\n"
            "\r\n[Printer]\r\nK=v\r\n");
  std::vector<ObjectAdjustment> back;
  ASSERT_EQ(ObjectAdjustmentProfile::Read(path_, "WS1", back, location), 0u);
  EXPECT_EQ(back, list);

  // A name the file cannot hold as one key changes nothing.
  const std::string before = Content();
  // Each name would read back as something else: "A=B" as key A, "[X]" as a section head, ";C" as
  // a comment, and the line break would split the entry in two.
  for (const char* bad : {"A=B", "[X]", ";C", "", "D\nE"}) {
    // Reset so that the location checked below comes from this call and not from the previous
    // name.
    location = 0;
    // The good entry stands before the bad one, so an unchanged file proves that all names are
    // checked before anything is written.
    EXPECT_EQ(ObjectAdjustmentProfile::Write(path_, "WS1", {{"OK", 1, 1}, {bad, 1, 1}}, location),
              87u)
        << bad;
    EXPECT_EQ(location, ObjectAdjustmentProfile::kLocName);
    EXPECT_EQ(Content(), before);
  }
}

TEST_F(AdjustmentProfileTest, AFailedWriteLeavesTheFileAsItWas) {
  Write("[ObjectAdjustment]\r\nA=1,1\r\n");
  int location = 0;
  // A missing folder makes the write fail even for root, whom file permissions would not stop.
  const std::string missing = dir_ + "/no/such/folder/form.mvd";
  EXPECT_NE(ObjectAdjustmentProfile::Write(missing, "", {{"A", 2, 2}}, location), 0u);
  // The location tells a failed write from a refused name, which reports kLocName.
  EXPECT_EQ(location, ObjectAdjustmentProfile::kLocWrite);
  EXPECT_EQ(Content(), "[ObjectAdjustment]\r\nA=1,1\r\n");
}

}  // namespace
