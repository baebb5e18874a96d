// Tables on the real layout engine: whole rows page by page, the header on
// every page, the row that does not fit carried to the next page, and the
// page numbers, checked in the printed document.
#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "FormTestAccess.h"
#include "MirvaleDocument.h"
#include "MirvaleTestSupport.h"
#include "PageFile.h"
#include "comrt/codepage.h"

namespace {

CBstrEx W(const std::string& utf8) { return CBstrEx::FromUtf8(utf8); }

constexpr LONG kTop = 2000;
constexpr LONG kBottom = 14000;

// Delivers rows of the given line counts and records the fetches.
class TableDocument : public LoggingDocument {
 public:
  BOOL OnTableRow(BOOL firstOnPage, LONG row, void* variables) override {
    fetches.push_back({firstOnPage != 0, row});
    if (row < 0 || std::size_t(row) >= lines.size()) return 0;
    std::string text;
    for (int i = 0; i < lines[std::size_t(row)]; ++i) {
      text += (i ? "\r\n" : "") + std::string("line ") + std::to_string(i + 1);
    }
    auto& vars = *static_cast<PrintVariableList*>(variables);
    vars = {{W("N"), W("R" + std::to_string(row + 1))},
            {W("LINES"), W(text)},
            {W("NOTE"), W(row < int(notes.size()) ? notes[std::size_t(row)] : "x")}};
    return 1;
  }
  std::vector<int> lines;
  std::vector<std::string> notes;
  std::vector<std::pair<bool, LONG>> fetches;
};

class MirvaleTableTest : public PrintingMirvaleTest {
 protected:
  static std::string Script(const std::string& extra = "") {
    return AddObject("T_TOP", 1, 0, kTop, "") + AddObject("T_BOTTOM", 1, 0, kBottom, "") +
           AddObject("T_HEADER_1_1", 1, 1000, 0, "Position", "2500") +
           AddObject("T_HEADER_1_2", 1, 3500, 0, "Text", "6000") +
           AddObject("T_DATA_1_1", 1, 1000, 0, "{N}", "2500") +
           AddObject("T_DATA_1_2", 1, 3500, 0, "{LINES}", "6000", "TableTextWrapping=1;") + extra +
           AddObject("PAGENO", 1, 9000, 15000, "Page {$PAGE}");
  }

  // Lays the table out page by page as the invoice pages do; answers the
  // number of pages.
  // firstTop: the first page's area starts there, lower than the later
  // pages' (as the invoice's first page, below its address); 0 for kTop.
  int LayOut(TableDocument& doc, const std::string& script, LONG firstTop = 0) {
    EXPECT_TRUE(doc.CreateHidden());
    doc.LoadScript(comrt::from_utf8(Write("table.mvs", script)));
    CMirvale* mv = DocFields(doc).m_spMirvale;
    std::vector<CBstrEx> pageNames;
    doc.ReplaceVariables(mv, pageNames, {});
    std::vector<ObjectInfo> pageObjects;
    doc.GetObjectInfoArray(mv, pageNames, pageObjects);
    TableInfo table;
    doc.GetTableInfo(mv, W("T"), table);
    LONG top = 0, bottom = 0;
    doc.GetTableBounds(mv, W("T"), top, bottom);
    MirvaleBase::SetTableBounds(top, bottom, table);
    PrintVariableList vars;
    LONG row = 0;
    BOOL pending = 0;
    int page = 1;
    mv->BeginOutput();
    for (;; ++page) {
      if (page > 1) mv->NewPage();
      doc.SetPageObjectInfoArray(mv, pageObjects, page);
      MirvaleBase::SetTableBounds(page == 1 && firstTop > 0 ? firstTop : top, bottom, table);
      const BOOL done = doc.DrawTable(mv, table, row, &vars, pending, bottom - top);
      below.push_back(mv->GetTableValue102());
      if (done || page == 100) break;
      pending = 1;
    }
    mv->EndOutput();
    EXPECT_EQ(mv->GetPageCount(), page);
    mv->SetJobName("table");
    EXPECT_EQ(mv->PrintPages(1, SHORT(page)), 1);
    return page;
  }

  // The row tokens of each page, and whether the header and the page
  // number are there.
  std::vector<std::vector<int>> RowsByPage(int pages) {
    std::vector<std::vector<int>> rows;
    for (int p = 1; p <= pages; ++p) {
      const std::string text = PdfText(Printed(), p);
      EXPECT_NE(text.find("Position"), std::string::npos) << "page " << p;
      EXPECT_NE(text.find("Page " + std::to_string(p)), std::string::npos) << "page " << p;
      std::vector<int> found;
      // Tokens "R<digits>".
      for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != 'R' || !std::isdigit(static_cast<unsigned char>(text[i + 1]))) continue;
        std::size_t end = i + 1;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        found.push_back(std::stoi(text.substr(i + 1, end - i - 1)));
        i = end - 1;
      }
      rows.push_back(found);
    }
    return rows;
  }

  std::vector<LONG> below;  // the table cursor after each page
};

TEST_F(MirvaleTableTest, RowsOfMixedHeightsAreNeitherLostNorDoubled) {
  for (int count : {1, 30, 200}) {
    below.clear();
    TableDocument doc;
    for (int i = 0; i < count; ++i) doc.lines.push_back(1 + (i * 7) % 4);
    const int pages = LayOut(doc, Script());
    const std::vector<std::vector<int>> rows = RowsByPage(pages);
    int next = 1;
    for (std::size_t p = 0; p < rows.size(); ++p) {
      EXPECT_FALSE(rows[p].empty()) << count << " rows, page " << p + 1;
      for (int r : rows[p]) EXPECT_EQ(r, next++) << count << " rows, page " << p + 1;
      EXPECT_LE(below[p], kBottom);  // nothing drawn below the area
    }
    EXPECT_EQ(next, count + 1) << count << " rows";
    EXPECT_EQ(pages == 1, count == 1) << count << " rows on " << pages << " pages";
    if (count == 200) {
      EXPECT_GT(pages, 5);
    }
    // Each row is fetched once: the carried row is drawn from the values
    // already in the list; the last fetch finds no row.
    std::set<LONG> fetched;
    for (auto [first, row] : doc.fetches) EXPECT_TRUE(fetched.insert(row).second) << row;
    EXPECT_EQ(doc.fetches.size(), std::size_t(count + 1));
    EXPECT_TRUE(doc.fetches.front().first);
    // A page that does not take the next row is full: the row would not fit.
    for (std::size_t p = 0; p + 1 < below.size(); ++p) EXPECT_GT(below[p], kBottom - 1500);
  }
}

TEST_F(MirvaleTableTest, ARowHigherThanTheAreaIsDrawnOnAPageOfItsOwn) {
  TableDocument doc;
  doc.lines = {1, 80, 1};
  const int pages = LayOut(doc, Script());
  ASSERT_EQ(pages, 3);
  EXPECT_EQ(RowsByPage(pages), (std::vector<std::vector<int>>{{1}, {2}, {3}}));
  // Clipped to the area: its first lines are there, and none below the
  // area's bottom (line 55 would still lie on the paper).
  const std::string second = PdfText(Printed(), 2);
  EXPECT_NE(second.find("line 40\n"), std::string::npos);
  EXPECT_EQ(second.find("line 55"), std::string::npos) << second;
  EXPECT_EQ(below[1], kBottom);
  EXPECT_TRUE(doc.Logged("DrawTable row higher than the table area: 1"));
}

// A first page whose area is lower than the later pages': its first row
// is drawn whole where it fits, moves whole to the second page where only
// that page's area holds it, and is clipped only when no page's area does;
// every row once, in order, each fetched once.
TEST_F(MirvaleTableTest, AFirstRowThatTheFirstPageCannotHoldMovesToTheNext) {
  // The header and a first row of 6 lines, measured on a full area.
  LONG height = 0;
  {
    TableDocument doc;
    doc.lines = {6};
    ASSERT_EQ(LayOut(doc, Script()), 1);
    height = below[0] - kTop;
    below.clear();
  }
  ASSERT_GT(height, 0);
  struct Case {
    const char* what;
    int firstLines;
    LONG firstArea;  // the first page's area height
    // The rows by page; empty: the first row on the first page.
    std::vector<std::vector<int>> rows;
  };
  const Case cases[] = {
      {"fits", 6, height + 600, {}},
      {"just fits", 6, height, {}},
      {"fits the second page only", 6, height - 1, {{}, {1, 2, 3}}},
      {"fits no page", 120, height, {{}, {1}, {2, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    below.clear();
    TableDocument doc;
    doc.lines = {c.firstLines, 1, 1};
    // The later pages' area takes the header and at most two one-line
    // rows after a first one; the first page's is c.firstArea high.
    const int pages = LayOut(doc, Script(), kBottom - c.firstArea);
    std::vector<std::vector<int>> rows;
    for (int p = 1; p <= pages; ++p) {
      std::vector<int> found;
      const std::string text = PdfText(Printed(), p);
      for (int r = 1; r <= 3; ++r)
        if (text.find("R" + std::to_string(r)) != std::string::npos) found.push_back(r);
      rows.push_back(found);
    }
    if (c.rows.empty()) {
      ASSERT_FALSE(rows.front().empty());
      EXPECT_EQ(rows.front().front(), 1);
    } else {
      EXPECT_EQ(rows, c.rows);
    }
    std::vector<int> all;
    for (const auto& page : rows) all.insert(all.end(), page.begin(), page.end());
    EXPECT_EQ(all, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(doc.fetches.size(), 4u);
    for (LONG b : below) EXPECT_LE(b, kBottom);
    EXPECT_EQ(doc.Logged("DrawTable row higher than the table area: 0"),
              std::string(c.what) == "fits no page");
  }
}

TEST_F(MirvaleTableTest, NoRowsSkippedCellsAndSeparators) {
  TableDocument empty;
  EXPECT_EQ(LayOut(empty, Script()), 1);
  EXPECT_EQ(below.back(), kTop);
  EXPECT_EQ(empty.fetches.size(), 1u);

  // A skipped cell adds no height; separator characters leave the values.
  const std::string note =
      AddObject("T_DATA_2_1", 1, 1000, 0, "<{NOTE}>", "6000") +
      AddObject("T_DATA_3_1", 1, 1000, 0, "{NOTE}", "6000", "TableSkipEmpty=1;");
  std::vector<LONG> heights;
  for (const char* value : {"", "|", ";|", "a|b;c"}) {
    below.clear();
    TableDocument doc;
    doc.lines = {1};
    doc.notes = {value};
    EXPECT_EQ(LayOut(doc, Script(note)), 1);
    heights.push_back(below.back() - kTop);
    const std::string text = PdfText(Printed(), 1);
    if (std::string(value) == "a|b;c") {
      EXPECT_NE(text.find("<abc>"), std::string::npos) << text;
    }
  }
  EXPECT_EQ(heights[0], heights[1]);
  EXPECT_EQ(heights[0], heights[2]);
  EXPECT_GT(heights[3], heights[0]);
}

// Each cell is drawn in the attributes its own and the cells' before it
// leave, on every row: a font number after a face name ends the face, and
// a size or weight a cell resets holds for the next cell.
TEST_F(MirvaleTableTest, EveryCellIsDrawnInTheAttributesItsCellsLeave) {
  TableDocument doc;
  doc.lines = {1, 1, 1};
  const std::string cells =
      AddObject("T_TOP", 1, 0, kTop, "") + AddObject("T_BOTTOM", 1, 0, kBottom, "") +
      AddObject("T_HEADER_1_1", 1, 1000, 0, "Position", "2500") +
      AddObject("T_DATA_1_1", 1, 1000, 0, "big{N}", "1500", "FontName=1;FontSize=12;",
                "FontSize=10;") +
      AddObject("T_DATA_1_2", 1, 2500, 0, "serif{N}", "1500",
                "ObjectFontName=DejaVu Serif;FontBold=1;", "FontName=1;FontBold=0;") +
      AddObject("T_DATA_1_3", 1, 4000, 0, "sans{N}", "1500") +
      AddObject("T_DATA_1_4", 1, 5500, 0, "bold{N}", "1500", "FontName=1;FontBold=1;") +
      AddObject("T_DATA_1_5", 1, 7000, 0, "still{N}", "1500", "", "FontBold=0;");
  ASSERT_EQ(LayOut(doc, cells), 1);
  const std::string file = dir_ + "/table.page";
  ASSERT_EQ(DocFields(doc).m_spMirvale->SavePageEmf(file.c_str(), 1), 1);
  layout::Page page;
  ASSERT_TRUE(layout::ReadPageFile(file, page));
  const struct {
    const char* text;
    const char* family;
    int points;
    bool bold;
  } expected[] = {
      {"big", "DejaVu Sans", 12, false},  {"serif", "DejaVu Serif", 10, true},
      {"sans", "DejaVu Sans", 10, false}, {"bold", "DejaVu Sans", 10, true},
      {"still", "DejaVu Sans", 10, true},
  };
  for (int row = 1; row <= 3; ++row) {
    for (const auto& e : expected) {
      const QString text = QString::fromUtf8(e.text) + "R" + QString::number(row);
      SCOPED_TRACE(text.toStdString());
      const auto item = std::find_if(page.items.begin(), page.items.end(),
                                     [&](const layout::Primitive& p) { return p.text == text; });
      ASSERT_NE(item, page.items.end());
      EXPECT_EQ(item->font.family().toStdString(), e.family);
      EXPECT_EQ(item->font.pixelSize(), e.points * 20);
      EXPECT_EQ(item->font.bold(), e.bold);
    }
  }
}

// A cell's text reaches the control with every character, those the ANSI
// code page lacks and surrogate pairs included; a NUL ends it, whether the
// cell is one placeholder or more; an unknown name stays.
TEST_F(MirvaleTableTest, ACellsTextKeepsEveryCharacter) {
  TableDocument doc;
  doc.lines = {1, 1};
  doc.notes = {"a\u20acb\u03a9c\U0001F600d", std::string("x\0y", 3)};
  const std::string cells = AddObject("T_TOP", 1, 0, kTop, "") +
                            AddObject("T_BOTTOM", 1, 0, kBottom, "") +
                            AddObject("T_HEADER_1_1", 1, 1000, 0, "Position", "1500") +
                            AddObject("T_DATA_1_1", 1, 1000, 0, "{N}", "1500") +
                            AddObject("T_DATA_1_2", 1, 2500, 0, "{NOTE}", "2500") +
                            AddObject("T_DATA_1_3", 1, 5000, 0, "<{NOTE}>", "2500") +
                            AddObject("T_DATA_1_4", 1, 7500, 0, "{NONE}", "2500");
  ASSERT_EQ(LayOut(doc, cells), 1);
  const std::string file = dir_ + "/table.page";
  ASSERT_EQ(DocFields(doc).m_spMirvale->SavePageEmf(file.c_str(), 1), 1);
  layout::Page page;
  ASSERT_TRUE(layout::ReadPageFile(file, page));
  std::multiset<std::u16string> texts;
  for (const layout::Primitive& p : page.items) {
    if (p.type == layout::Primitive::kText) texts.insert(p.text.toStdU16String());
  }
  for (const std::u16string expected :
       {u"a\u20acb\u03a9c\U0001F600d", u"<a\u20acb\u03a9c\U0001F600d>", u"x", u"<x"}) {
    EXPECT_EQ(texts.count(expected), 1u) << comrt::to_utf8(expected);
  }
  EXPECT_EQ(texts.count(u"{NONE}"), 2u);
}

}  // namespace
