// The layout-script language: the statement the component writes itself,
// passes, and refusals with their line numbers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "DrawState.h"
#include "LayoutScript.h"

namespace {

using layout::ParseScript;
using layout::Script;
using layout::ScriptError;

TEST(LayoutScript, AcceptsTheComponentsStatementVerbatim) {
  const std::string text =
      "' summary form\r\n"
      "mv.ObjectEditMode = 2\r\n"
      "\tmv.AddObject \"ESR_CODINGLINE1\", 2, 2000, 15620, 3795, 156, \"{ESR_LINE1}\", \"\", "
      "\"FontName=15;ObjectAlign=2;FontSize=12;ObjectFontName=\"\"OCR B\"\";\", "
      "\"FontName=1;ObjectAlign=0;FontSize=8;\"\r\n"
      "REM done\r\n";
  Script script;
  ASSERT_FALSE(ParseScript(text, script)) << ParseScript(text, script).message;
  EXPECT_EQ(script.passes, 2);
  ASSERT_EQ(script.objects.size(), 1u);
  const layout::ScriptObject& o = script.objects[0];
  EXPECT_EQ(o.name, u"ESR_CODINGLINE1");
  EXPECT_EQ(o.pass, 2);
  EXPECT_EQ(o.kind, 2);
  EXPECT_EQ(o.left, 2000);
  EXPECT_EQ(o.top, 15620);
  EXPECT_EQ(o.x2, 3795);
  EXPECT_EQ(o.y2, 156);
  EXPECT_EQ(o.text, u"{ESR_LINE1}");
  EXPECT_EQ(o.attr1, u"FontName=15;ObjectAlign=2;FontSize=12;ObjectFontName=\"OCR B\";");

  layout::DrawState state;
  layout::ApplyAttributes(o.attr1, state);
  EXPECT_EQ(state.font_face, u"OCR B");
  EXPECT_EQ(state.align, 2);
  EXPECT_EQ(state.font_size, 12);
}

TEST(LayoutScript, LineBreaksJoinTheTextsPieces) {
  const std::string text =
      "mv.AddObject \"ADDRESS\", 3, 0, 0, 0, 0, \"{A}\" & vbCrLf & \"{B} & C\" &vblf& "
      "\"\"\"D\"\"\", "
      "\"\", \"\", \"\"\r\n";
  Script script;
  ASSERT_FALSE(ParseScript(text, script)) << ParseScript(text, script).message;
  ASSERT_EQ(script.objects.size(), 1u);
  EXPECT_EQ(script.objects[0].text, u"{A}\r\n{B} & C\n\"D\"");

  for (const char* bad : {"mv.AddObject \"A\", 1, 0, 0, 0, 0, \"x\" & vbTab, \"\", \"\", \"\"\n",
                          "mv.AddObject \"A\", 1, 0, 0, 0, 0, \"x\" &, \"\", \"\", \"\"\n"}) {
    Script refused;
    EXPECT_NE(ParseScript(bad, refused).message.find("line 1:"), std::string::npos) << bad;
  }
}

TEST(LayoutScript, RefusesWithTheLineNumber) {
  struct Case {
    const char* text;
    const char* message;
  } const cases[] = {
      {"mv.AddObject \"A\", 1, 0, 0, 0, 0, \"\", \"\", \"\"\n", "line 1: string in double quotes"},
      {"\n\nmv.AddObject \"A\", 9, 0, 0, 0, 0, \"\", \"\", \"\", \"\"\n",
       "line 3: unknown object kind 9"},
      {"mv.ObjectEditMode = 0\n", "line 1: pass 0 outside"},
      {"mv.ObjectEditMode = 65\n", "line 1: pass 65 outside"},
      {"x = CreateObject(\"Shell\")\n", "line 1: unknown statement"},
      {"mv.AddObject \"A\", 1, 0, 0, 0, 0, \"x, \"\", \"\", \"\"\n", "line 1:"},
      {"mv.AddObject \"A\", 1, 99999999999, 0, 0, 0, \"\", \"\", \"\", \"\"\n",
       "line 1: number expected for left"},
      {"mv.AddObject \"A\", 1, 0, 0, 0, 0, \"\", \"\", \"\", \"\"\nmv.AddObject \"A\", 1, 0, 0, 0, "
       "0, \"\", \"\", \"\", \"\"\n",
       "line 2: object \"A\" defined twice in pass 1"},
      {"mv.AddObject \"A\", 1, 0, 0, 0, 0, \"\", \"\", \"\", \"\" extra\n", "line 1: unexpected"},
  };
  for (const Case& c : cases) {
    Script script;
    const ScriptError e = ParseScript(c.text, script);
    EXPECT_NE(e.message.find(c.message), std::string::npos) << c.text << " -> " << e.message;
    EXPECT_TRUE(script.objects.empty());
  }
}

TEST(LayoutScript, Limits) {
  layout::ScriptLimits limits;
  limits.max_bytes = 100;
  limits.max_line = 40;
  limits.max_objects = 1;
  Script script;
  EXPECT_NE(ParseScript(std::string(101, ' '), script, limits).message.find("larger than"),
            std::string::npos);
  EXPECT_EQ(ParseScript("\n" + std::string(41, ' '), script, limits).message,
            "line 2: line too long");
  const std::string two =
      "mv.AddObject \"A\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n"
      "mv.AddObject \"B\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n";
  limits.max_line = 100;
  EXPECT_NE(ParseScript(two, script, limits).message.find("line 2: more than 1 objects"),
            std::string::npos);
  EXPECT_TRUE(ParseScript(std::string("a\0b", 3), script).message.find("zero byte") !=
              std::string::npos);
}

// A layout loaded again gives what its file holds now: the same size and
// another text, or the same text under a limit it breaks.
TEST(LayoutScript, ALayoutLoadedAgainIsWhatItsFileHoldsNow) {
  char folder[] = "/tmp/layout-script-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/form.mvs";
  const auto write = [&](const std::string& name) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "mv.AddObject \"" << name << "\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n";
  };
  Script script;
  for (const char* name : {"A", "B", "B", "A"}) {
    SCOPED_TRACE(name);
    write(name);
    ASSERT_FALSE(layout::LoadScript(path, script));
    ASSERT_EQ(script.objects.size(), 1u);
    EXPECT_EQ(script.objects[0].name, std::u16string(1, char16_t(*name)));
  }
  layout::ScriptLimits limits;
  limits.max_line = 10;
  EXPECT_EQ(layout::LoadScript(path, script, limits).message, "line 1: line too long");
  EXPECT_TRUE(script.objects.empty());
  unlink(path.c_str());
  rmdir(folder);
}

TEST(LayoutScript, AttributeStrings) {
  EXPECT_EQ(layout::ParseColor(u"RGB(255, 0, 16)"), 0x1000FF);
  EXPECT_EQ(layout::ParseColor(u"rgb(1,2)"), 0);
  EXPECT_EQ(layout::ParseColor(u"RGB(256,0,0)"), 0);
  EXPECT_EQ(layout::ParseLong(u" -12abc"), -12);
  EXPECT_EQ(layout::ParseLong(u"99999999999"), 2147483647);
  EXPECT_EQ(
      layout::MergeAttributes(u"FontName=15;FontSize=12;", u"fontsize=9;FontWidthFactor=0.6;"),
      u"FontName=15;fontsize=9;FontWidthFactor=0.6;");
  EXPECT_EQ(layout::FindAttribute(u"A=1;ObjectFontName=\"OCR B\";", u"objectfontname").value(),
            u"\"OCR B\"");
  layout::DrawState s;
  layout::ApplyAttributes(u"FontSize=70000;FontBold=2;FontWidthFactor=0.6;", s);
  EXPECT_EQ(s.font_size, 4464);
  EXPECT_TRUE(s.bold);
  EXPECT_DOUBLE_EQ(s.width_factor, 0.6);
}

}  // namespace
