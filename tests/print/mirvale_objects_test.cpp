// Layout objects on the real layout engine: placeholders, object records,
// page-number objects, attribute strings, object changes across passes and
// the web stamp.
#include <QImage>
#include <string>
#include <vector>

#include "FormTestAccess.h"
#include "MirvaleDocument.h"
#include "MirvaleTestSupport.h"
#include "comrt/codepage.h"

namespace {

std::string Utf8(const CBstrEx& s) { return s.ToUtf8(); }
CBstrEx W(const char* utf8) { return CBstrEx::FromUtf8(utf8); }

// Entries keep the order and the duplicates they are given. The placeholder tests need both, since
// a name listed twice must resolve to its first entry.
PrintVariableList Vars(std::initializer_list<std::pair<const char*, const char*>> pairs) {
  PrintVariableList list;
  for (auto [name, value] : pairs) list.push_back({W(name), W(value)});
  return list;
}

// Shares one document between the steps of a test. Load has to run before TextOf or any access to
// the control, because it creates the hidden dialog and fills the layout from a script written to
// disk.
class MirvaleObjectsTest : public PrintingMirvaleTest {
 protected:
  // The fatal assertion returns from this helper alone. A test whose dialog could not be created
  // still runs on with an empty layout and fails at its later checks.
  void Load(const std::string& script) {
    ASSERT_TRUE(doc.CreateHidden());
    doc.LoadScript(comrt::from_utf8(Write("objects.mvs", script)));
  }
  // Selecting makes the named object current on the control, and the text is then read from that
  // current object. The lookup covers the edit mode in force, so a test that wants another pass
  // sets the mode first. A missing object fails the test without stopping it.
  std::string TextOf(const char* name) {
    EXPECT_NE(DocFields(doc).m_mirvale.SelectObject(name), 0) << name;
    return DocFields(doc).m_mirvale.GetObjectText();
  }
  LoggingDocument doc;
};

// The count covers placeholders found in the list, including those with an empty value. Unknown
// names and unclosed braces stay in the text and count nothing.
TEST_F(MirvaleObjectsTest, ReplVarsCases) {
  // AMOUNT is listed twice to show that the first value, 12.50, is taken. LOOP holds the text {B}
  // to show that an inserted value is not searched again.
  const PrintVariableList vars = Vars(
      {{"AMOUNT", "12.50"}, {"A", ""}, {"B", "x"}, {"LOOP", "{B}"}, {"AMOUNT", "first wins not"}});
  // An empty value at the start of a line takes the following line break or blank with it: {A} {B}
  // gives x, but {A}|{B} gives |x. In the middle of a line the break stays, as after Mr. A doubled
  // brace stands for one literal brace, so {{{B} reads as a literal brace followed by {B} and
  // gives {x with a count of 1.
  struct Case {
    const char* text;
    const char* result;
    int count;
  } const cases[] = {
      {"Total {AMOUNT}", "Total 12.50", 1},
      {"Price {{net}", "Price {net}", 0},
      {"{A}\r\nStreet", "Street", 1},
      {"{A}\nStreet", "Street", 1},
      {"Mr {A}\r\nStreet", "Mr \r\nStreet", 1},
      {"x\n{A}\nStreet", "x\nStreet", 1},
      {"{A} {B}", "x", 2},
      {"{A}|{B}", "|x", 2},
      {"{A}{B}", "x", 2},
      {"{A}", "", 1},
      {"{X}", "{X}", 0},
      {"ends {", "ends {", 0},
      {"{LOOP}", "{B}", 1},
      {"a {B} b {open rest", "a x b {open rest", 1},
      {"{{{B}", "{x", 1},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    CBstrEx result;
    EXPECT_EQ(doc.ReplVars(W(c.text), result, vars), c.count) << c.text;
    EXPECT_EQ(Utf8(result), c.result) << c.text;
  }
  // Both outputs start with leftovers, so the checks show that an empty text clears the result and
  // sets the page marker back to 0 instead of leaving them untouched.
  CBstrEx result = W("stale");
  int page = 7;
  EXPECT_EQ(doc.ReplVars(CBstrEx(), result, vars, &page), 0);
  EXPECT_TRUE(result.IsEmpty());
  EXPECT_EQ(page, 0);
  // The page placeholder is reported through the marker and stays in the text for a later step, so
  // the count of 1 comes from {B} alone.
  EXPECT_EQ(doc.ReplVars(W("Page {$PAGE} {B}"), result, vars, &page), 1);
  EXPECT_EQ(Utf8(result), "Page {$PAGE} x");
  EXPECT_EQ(page, 1);
  // The remove string's first two characters leave the values.
  EXPECT_EQ(doc.ReplVars(W("<{V}>"), result, Vars({{"V", "a|b;c#"}}), nullptr, W("|;#")), 1);
  EXPECT_EQ(Utf8(result), "<abc#>");
}

// Long inputs are processed to their end. Passing the loop threshold writes a message and does not
// cut the work short.
TEST_F(MirvaleObjectsTest, LongLoopsWriteOneDiagnosticLine) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += "{B}";
  CBstrEx result;
  EXPECT_EQ(doc.ReplVars(W(text.c_str()), result, Vars({{"B", "x"}})), 1500);
  EXPECT_EQ(Utf8(result), std::string(1500, 'x'));
  ObjectAttributes a;
  std::string attributes;
  // The same attribute is set 1200 times with rising values. The last assignment wins, which
  // leaves 1199, while the message quotes the entry with the value 999, the thousandth one counted
  // from 0.
  for (int i = 0; i < 1200; ++i) attributes += "FontSize=" + std::to_string(i) + ";";
  doc.GetObjectAttributes(W(attributes.c_str()), a);
  EXPECT_EQ(a.FontSize.value, 1199);
  // Comparing the whole list also proves that neither loop repeats its message in the rounds after
  // the threshold.
  EXPECT_EQ(doc.messages,
            (std::vector<std::string>{"ReplVars: loop check [999],[" + text + "]",
                                      "GetObjectAttributes: loop check [0],[FontSize=999]"}));
}

TEST_F(MirvaleObjectsTest, AttributeStringsAndColours) {
  // This record is parsed into again further down, where its old font name must be gone.
  ObjectAttributes a;
  doc.GetObjectAttributes(W("FontName=15;ObjectAlign=2;FontSize=12;"), a);
  EXPECT_TRUE(a.FontName.bPresent && a.ObjectAlign.bPresent && a.FontSize.bPresent);
  EXPECT_EQ(a.FontName.value, 15);
  EXPECT_EQ(a.ObjectAlign.value, 2);
  EXPECT_EQ(a.FontSize.value, 12);
  // Attributes the string does not name keep their presence flag off, so a caller can tell unset
  // from set to 0.
  EXPECT_FALSE(a.FontBold.bPresent || a.ObjectBorderStyle.bPresent || a.TableSep.bPresent);

  // Names match without regard to case or to blanks around them, and entries without an equals
  // sign are skipped. Numbers are read from their leading digits, so 1x is 1 and abc is 0. A
  // switch such as FontBold turns any of the tested nonzero values into 1.
  struct Case {
    const char* text;
    SHORT fontSize;  // -1: absent
    int bold;        // -1: absent
  } const cases[] = {
      {"fontsize = 9 ;", 9, -1},        {"FontBold=2", -1, 1},
      {"FontBold=abc", -1, 0},          {"Foo=1;NoEquals;;FontSize=8", 8, -1},
      {"FontSize=70000", 4464, -1},     {"FontSize=1;FontSize=-3;", -3, -1},
      {";;FONTBOLD= 1x;", -1, 1},       {"", -1, -1},
      {"FontSize=99999999999", -1, -1},  // saturates to 2147483647: low 16 bits -1
  };
  // Sizes are cut to 16 bits: 70000 - 65536 leaves 4464.
  for (const Case& c : cases) {
    ObjectAttributes b;
    doc.GetObjectAttributes(W(c.text), b);
    EXPECT_EQ(b.FontSize.bPresent ? b.FontSize.value : SHORT(-1), c.fontSize) << c.text;
    EXPECT_EQ(b.FontBold.bPresent ? b.FontBold.value : -1, c.bold) << c.text;
  }
  doc.GetObjectAttributes(W("ObjectFontName= \"OCR B\";TableSep=#;TableTextWrapping=1;"
                            "ForeColor=RGB(1, 2,3);ObjectBKColor=rgb(300,0,0);"),
                          a);
  // Text values are taken as they stand, with the leading blank and the quotes, unlike numbers.
  EXPECT_EQ(Utf8(a.ObjectFontName.value), " \"OCR B\"");
  EXPECT_EQ(Utf8(a.TableSep.value), "#");
  EXPECT_TRUE(a.TableTextWrapping.bPresent && a.TableTextWrapping.value);
  // Red sits in the lowest byte: 1 + 2 * 256 + 3 * 65536 is 0x030201.
  EXPECT_EQ(a.ForeColor.value, 0x030201);
  EXPECT_TRUE(a.ObjectBKColor.bPresent);
  // The component 300 is out of range, which makes the whole colour 0, yet the attribute still
  // counts as present.
  EXPECT_EQ(a.ObjectBKColor.value, 0);
  EXPECT_FALSE(a.FontName.bPresent);  // a new parse starts empty

  // Blanks around the parts are accepted. A wrong number of components, a negative one or a text
  // without RGB gives 0, the same value as black, so the result alone does not tell a failure from
  // black.
  for (auto [text, colour] : {std::pair<const char*, LONG>{"RGB(255,255,255)", 0xFFFFFF},
                              {" RGB( 0 , 128 , 0 ) ", 0x008000},
                              {"RGB(1,2)", 0},
                              {"RGB(1,2,3,4)", 0},
                              {"RGB(-1,2,3)", 0},
                              {"255", 0},
                              {"", 0}}) {
    EXPECT_EQ(MirvaleBase::ParseColor(W(text)), colour) << text;
  }
}

// Follows the objects from filling to output: texts are replaced in the layout, objects with a
// page number are put aside by name, read out as records and then printed with the number of the
// page.
TEST_F(MirvaleObjectsTest, ReplaceVariablesFillsTheObjectsOfThePass) {
  // OTHER belongs to pass 2 and holds the same placeholder as NAME in pass 1. It must survive both
  // calls below, which shows that filling stays within one pass.
  Load("mv.ObjectEditMode = 1\r\n" + AddObject("AMOUNT_BATCHTOTAL", 1, 100, 100, "own") +
       AddObject("KEEP", 1, 100, 400, "a {{b} {UNKNOWN}") +
       AddObject("NAME", 1, 100, 700, "Dear {NAME}") +
       AddObject("PAGENO", 3, 9000, 15000, "Page {$PAGE}", "", "FontSize=8;") +
       AddObject("WEBSTAMP", 7, 1200, 3400, "{WEBSTAMP}") + "mv.ObjectEditMode = 2\r\n" +
       AddObject("OTHER", 1, 100, 100, "{NAME}"));
  // The stale name must disappear: the list is rebuilt by the call, not appended to.
  std::vector<CBstrEx> pageObjects{W("stale")};
  doc.ReplaceVariables(&DocFields(doc).m_mirvale, pageObjects,
                       Vars({{"NAME", "Muster"}, {"INVOICE_CHARGE_PRINTED", "99.95"}}));
  // This object has no placeholder. Its text is replaced because of its own name, with the value
  // of INVOICE_CHARGE_PRINTED.
  EXPECT_EQ(TextOf("AMOUNT_BATCHTOTAL"), "99.95");
  EXPECT_EQ(TextOf("KEEP"), "a {{b} {UNKNOWN}");  // nothing replaced: nothing written back
  EXPECT_EQ(TextOf("NAME"), "Dear Muster");
  EXPECT_EQ(TextOf("WEBSTAMP"), "");  // unfilled: emptied, nothing pending
  EXPECT_TRUE(DocFields(doc).m_webStamp.bstrPath.IsEmpty());
  ASSERT_EQ(pageObjects.size(), 1u);
  EXPECT_EQ(Utf8(pageObjects[0]), "PAGENO");
  doc.ReplaceVariables(&DocFields(doc).m_mirvale, pageObjects, Vars({}));
  EXPECT_EQ(TextOf("AMOUNT_BATCHTOTAL"), "99.95");  // without the variable it keeps its text
  DocFields(doc).m_mirvale.SetObjectEditMode(2);
  EXPECT_EQ(TextOf("OTHER"), "{NAME}");

  // The page-number objects leave the layout and print on each page.
  DocFields(doc).m_mirvale.SetObjectEditMode(1);
  std::vector<ObjectInfo> infos;
  // Reading a record also removes the object from the layout, so it cannot print a second time
  // with its placeholder unfilled. A name that is not found adds no record and does not fail the
  // call.
  doc.GetObjectInfoArray(&DocFields(doc).m_mirvale, {W("PAGENO"), W("MISSING")}, infos);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].nKind, 3);
  EXPECT_EQ(infos[0].lLeft, 9000);
  EXPECT_EQ(infos[0].lTop, 15000);
  EXPECT_EQ(Utf8(infos[0].bstrText), "Page {$PAGE}");
  EXPECT_TRUE(infos[0].attr1.FontSize.bPresent);
  EXPECT_EQ(DocFields(doc).m_mirvale.SelectObject("PAGENO"), 0);
  // The copy with kind 4 shows that an unsupported kind is logged and passed over while the record
  // before it still prints.
  ObjectInfo line = infos[0];
  line.nKind = 4;
  infos.push_back(line);
  DocFields(doc).m_mirvale.BeginOutput();
  // Page objects are drawn as output, so the call lies between BeginOutput and EndOutput. The
  // number 3 is what the placeholder prints as, although the document has a single page.
  doc.SetPageObjectInfoArray(&DocFields(doc).m_mirvale, infos, 3);
  DocFields(doc).m_mirvale.EndOutput();
  EXPECT_TRUE(doc.Logged("ERR SetPageObjectInfoArray object type not supported: 4"));
  DocFields(doc).m_mirvale.SetJobName("pages");
  ASSERT_EQ(DocFields(doc).m_mirvale.GetPageCount(), 1);
  ASSERT_EQ(DocFields(doc).m_mirvale.PrintPages(1, 1), 1);
  EXPECT_EQ(PdfText(Printed(), 1), "Page 3");
}

// A line whose placeholders are all known and empty goes with its labels;
// a line with data, with an unknown placeholder or with none stays.
TEST_F(MirvaleObjectsTest, LinesWithoutDataAreLeftOut) {
  // EMPTY and OTHER are known but empty, which differs from a name missing in this list: $PAGE is
  // missing here, and its line stays.
  const PrintVariableList vars =
      Vars({{"EMPTY", ""}, {"OTHER", ""}, {"NAME", "Muster"}, {"CITY", "Bern"}});
  // The kept text still carries its placeholders, as this step removes lines and fills nothing.
  // One line break goes with a removed line: the one before it when the line is last, so {NAME} is
  // left without a trailing break. Doubled and unclosed braces are no placeholders and protect
  // their line.
  const struct {
    const char* text;
    const char* kept;
  } cases[] = {
      {"Zuweiser: {EMPTY}  EAN {OTHER}", ""},
      {"Zuweiser: {NAME}  EAN {EMPTY}", "Zuweiser: {NAME}  EAN {EMPTY}"},
      {"{NAME}\r\nEAN {EMPTY}\r\n{CITY}", "{NAME}\r\n{CITY}"},
      {"{NAME}\r\nEAN {EMPTY}", "{NAME}"},
      {"{NAME}\nEAN {EMPTY}\n", "{NAME}\n"},
      {"Seite {$PAGE} {EMPTY}", "Seite {$PAGE} {EMPTY}"},
      {"Rechnung", "Rechnung"},
      {"{{EMPTY}} label", "{{EMPTY}} label"},
      {"open {EMPTY", "open {EMPTY"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(comrt::to_utf8(doc.DropEmptyLines(comrt::from_utf8(c.text), vars)), c.kept) << c.text;
  }
  // Objects lose such lines when their placeholders are filled.
  Load("mv.ObjectEditMode = 1\r\n" +
       AddObject("REFERRER", 3, 100, 100, "Zuweiser: {EMPTY}  EAN {OTHER}") +
       AddObject("BLOCK", 3, 100, 400, "{NAME}\" & vbCrLf & \"EAN {EMPTY}"));
  std::vector<CBstrEx> pageObjects;
  doc.ReplaceVariables(&DocFields(doc).m_mirvale, pageObjects, vars);
  EXPECT_EQ(TextOf("REFERRER"), "");
  // The quote inside the object's text ends the script's string, so vbCrLf becomes a real line
  // break between the two lines. The second line is dropped before the first is filled.
  EXPECT_EQ(TextOf("BLOCK"), "Muster");
}

TEST_F(MirvaleObjectsTest, WebStampIsPendingOnlyForAnExistingPicture) {
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::black);
  const std::string png = dir_ + "/stamp.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(png)));
  const std::string broken = Write("broken.png", "not a picture");
  Load(AddObject("WEBSTAMP", 7, 1200, 3400, "{WEBSTAMP}"));
  // The paths are a missing file, a folder, a good picture and a file that is no picture. Only the
  // last two become pending, because the content is not examined until the stamp is drawn.
  for (const std::string& path : {dir_ + "/missing.png", dir_, png, broken}) {
    // The previous round emptied the object, so it needs its placeholder back before it can be
    // filled again.
    DocFields(doc).m_mirvale.SetObjectText("WEBSTAMP", "{WEBSTAMP}");
    std::vector<CBstrEx> pageObjects;
    doc.ReplaceVariables(&DocFields(doc).m_mirvale, pageObjects,
                         Vars({{"WEBSTAMP", path.c_str()}}));
    EXPECT_EQ(TextOf("WEBSTAMP"), "") << path;
    const bool file = path == png || path == broken;
    EXPECT_EQ(Utf8(DocFields(doc).m_webStamp.bstrPath), file ? path : "") << path;
    if (!file) continue;
    // The position is that of the object. The size cannot stem from the picture, as the broken
    // file gets the same one.
    EXPECT_EQ(DocFields(doc).m_webStamp.left, 1200);
    EXPECT_EQ(DocFields(doc).m_webStamp.top, 3400);
    EXPECT_EQ(DocFields(doc).m_webStamp.width, 4195);
    EXPECT_EQ(DocFields(doc).m_webStamp.height, 1984);
    // Messages of earlier rounds would otherwise answer the check on the log below.
    doc.messages.clear();
    DocFields(doc).m_mirvale.BeginOutput();
    doc.FlushWebStamp(&DocFields(doc).m_mirvale);
    DocFields(doc).m_mirvale.EndOutput();
    // The pending path is cleared even when drawing failed, so the same stamp is not tried again
    // on a later page.
    EXPECT_TRUE(DocFields(doc).m_webStamp.bstrPath.IsEmpty());
    // A broken picture is logged and the page goes on without it.
    EXPECT_EQ(doc.Logged("FlushWebStamp picture not drawn: " + path), path == broken);
  }
}

TEST_F(MirvaleObjectsTest, ModifyObjectsAcrossPasses) {
  std::string script;
  for (int pass = 1; pass <= 5; ++pass) {
    script += "mv.ObjectEditMode = " + std::to_string(pass) + "\r\n";
    // V exists in passes 1, 3 and 5 and W in all five, so the loop below can tell a changed object
    // from one that was wrongly created or touched.
    if (pass % 2 == 1) script += AddObject("V", 1, 100, 100, "old");
    script += AddObject("W", 1, 100, 400, "w");
  }
  Load(script);
  std::vector<ObjectModification> changes(2);
  changes[0].bstrName = W("V");
  changes[0].bstrText = W("new");
  changes[0].lKind = ObjectModification::kText;
  // No pass holds this object. Such a change is passed over and the call still succeeds.
  changes[1].bstrName = W("NONE");
  changes[1].bstrText = W("x");
  changes[1].lKind = ObjectModification::kText;
  // The bounds -1 and -1 stand for all passes.
  EXPECT_TRUE(doc.ModifyObjects(&DocFields(doc).m_mirvale, changes, -1, -1));
  for (SHORT pass = 1; pass <= 5; ++pass) {
    DocFields(doc).m_mirvale.SetObjectEditMode(pass);
    EXPECT_EQ(DocFields(doc).m_mirvale.SelectObject("V") != 0, pass % 2 == 1);
    if (pass % 2 == 1) {
      EXPECT_EQ(TextOf("V"), "new") << pass;
    }
    EXPECT_EQ(TextOf("W"), "w");
  }
  changes[0].bstrText = W("third");
  // With 3 as both bounds the change stays in pass 3, and pass 1 keeps the text of the first call.
  EXPECT_TRUE(doc.ModifyObjects(&DocFields(doc).m_mirvale, changes, 3, 3));
  DocFields(doc).m_mirvale.SetObjectEditMode(1);
  EXPECT_EQ(TextOf("V"), "new");
  DocFields(doc).m_mirvale.SetObjectEditMode(3);
  EXPECT_EQ(TextOf("V"), "third");

  // A failing control: 1003 at its place, and the answer 0.
  CMirvale unbound;
  EXPECT_FALSE(doc.ModifyObjects(&unbound, changes, -1, -1));
  EXPECT_EQ(doc.m_dwError, 1003u);
  EXPECT_EQ(doc.m_nErrorLine, 4280);
}

TEST_F(MirvaleObjectsTest, TableInfoBoundsAndObjectPage) {
  // Cells are found by name, first by line and then by column, both counted from 1. The search
  // ends at the first gap: T_DATA_3_2 has no cell before it in its line, and U_DATA_1_3 follows a
  // missing second column.
  Load(AddObject("T_DATA_1_1", 1, 1000, 0, "{A}", "2000", "TableSep=#;") +
       AddObject("T_DATA_1_2", 1, 3000, 0, "{B}", "2000") +
       AddObject("T_DATA_2_1", 1, 1000, 0, "{C}", "4000", "", "FontBold=0;") +
       AddObject("T_DATA_3_2", 1, 1000, 0, "gap") + AddObject("U_DATA_1_1", 1, 1, 0, "a") +
       AddObject("U_DATA_1_3", 1, 1, 0, "c") + AddObject("T_TOP", 1, 0, 2500, "") +
       AddObject("T_BOTTOM", 1, 0, 14000, "") + AddObject("LIMIT_AMOUNT_TOP", 1, 0, 11000, ""));
  TableInfo table;
  // A leftover value shows that the record is reset before it is filled.
  table.lTop = 9;
  doc.GetTableInfo(&DocFields(doc).m_mirvale, W("T"), table);
  EXPECT_EQ(table.lTop, 0);
  EXPECT_EQ(table.nHeaderCells, 0u);
  ASSERT_EQ(table.cells.size(), 3u);
  EXPECT_EQ(table.cellFlags, (std::vector<DWORD>{1, 2, 3}));
  EXPECT_EQ(Utf8(table.cells[2].bstrTableText), "4000");
  EXPECT_TRUE(table.cells[2].attr2.FontBold.bPresent);
  // Cells taken into the table leave the layout, so they do not print once more as plain objects.
  EXPECT_EQ(DocFields(doc).m_mirvale.SelectObject("T_DATA_1_1"), 0);
  EXPECT_NE(DocFields(doc).m_mirvale.SelectObject("T_DATA_3_2"), 0);  // behind a gap: stays
  TableInfo u;
  doc.GetTableInfo(&DocFields(doc).m_mirvale, W("U"), u);
  EXPECT_EQ(u.cells.size(), 1u);
  EXPECT_NE(DocFields(doc).m_mirvale.SelectObject("U_DATA_1_3"), 0);

  // A table whose name lies outside the code page finds its cells, and a
  // line of ten cells reaches its tenth.
  {
    std::string cells;
    for (int column = 1; column <= 10; ++column)
      cells += AddObject("Ω_DATA_1_" + std::to_string(column), 1, column, 0, "c");
    LoggingDocument wide;
    ASSERT_TRUE(wide.CreateHidden());
    wide.LoadScript(comrt::from_utf8(Write("wide.mvs", cells)));
    TableInfo omega;
    wide.GetTableInfo(&DocFields(wide).m_mirvale, W("Ω"), omega);
    ASSERT_EQ(omega.cells.size(), 10u);
    // The left edge was set to the column number, so index 9 holding 10 shows that the tenth
    // column landed in the tenth place.
    EXPECT_EQ(omega.cells[9].lLeft, 10);
    EXPECT_EQ(omega.cellFlags.back(), DWORD(TableInfo::kLast));
  }

  LONG top = -1, bottom = -1;
  doc.GetTableBounds(&DocFields(doc).m_mirvale, W("T"), top, bottom);
  EXPECT_EQ(top, 2500);
  EXPECT_EQ(bottom, 14000);
  EXPECT_EQ(DocFields(doc).m_mirvale.SelectObject("T_TOP"), 0);
  // Each assignment yields the variable itself, so the call receives top and bottom already set to
  // 5 and 6. The markers were removed by the first call, and without them the values stay as they
  // were.
  doc.GetTableBounds(&DocFields(doc).m_mirvale, W("T"), top = 5, bottom = 6);
  EXPECT_EQ(top, 5);
  EXPECT_EQ(bottom, 6);
  // The limit line: its marker's top when the layout has one.
  LONG limit = 2147483647, unused = 0;
  doc.GetTableBounds(&DocFields(doc).m_mirvale, W("LIMIT_AMOUNT"), limit, unused);
  EXPECT_EQ(limit, 11000);
  EXPECT_EQ(unused, 0);
  limit = 2147483647;
  doc.GetTableBounds(&DocFields(doc).m_mirvale, W("LIMIT_AMOUNT"), limit, unused);
  EXPECT_EQ(limit, 2147483647);
  MirvaleBase::SetTableBounds(2500, 14000, table);
  EXPECT_EQ(table.lTop, 2500);
  EXPECT_EQ(table.lBottom, 14000);

  // Saved and restored: the texts filled for one page come back.
  doc.SaveCurrentObjectPage(&DocFields(doc).m_mirvale);
  // The object left behind the gap serves here as one whose text changes between saving and
  // restoring.
  DocFields(doc).m_mirvale.SetObjectText("T_DATA_3_2", "filled");
  doc.RestoreCurrentObjectPage(&DocFields(doc).m_mirvale);
  EXPECT_EQ(TextOf("T_DATA_3_2"), "gap");
}

// The pair lives beyond a single document, so the order of these calls matters. An empty argument
// reads the pair in force, one character replaces the first separator and keeps the second, and
// longer texts supply their first two. The last call puts the starting pair |; back for tests that
// follow.
TEST_F(MirvaleObjectsTest, SeparatorPairIsProcessWide) {
  EXPECT_EQ(MirvaleBase::TableSeparators(CBstrEx()), u"|;");
  // The prefix is the leading run of separator characters in either order, and it ends at the
  // first other character, here x.
  EXPECT_EQ(MirvaleBase::SeparatorPrefix(u"|;|x|", u"|;"), u"|;|");
  EXPECT_EQ(MirvaleBase::SeparatorPrefix(u"x|", u"|;"), u"");
  EXPECT_EQ(MirvaleBase::SeparatorPrefix(u"", u"|;"), u"");
  EXPECT_EQ(MirvaleBase::TableSeparators(W("#")), u"#;");
  EXPECT_EQ(MirvaleBase::TableSeparators(CBstrEx()), u"#;");
  EXPECT_EQ(MirvaleBase::TableSeparators(W("ab")), u"ab");
  EXPECT_EQ(MirvaleBase::TableSeparators(W("|;x")), u"|;");
}

}  // namespace
