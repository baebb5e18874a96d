// The layout-script language: the statement the component writes itself,
// passes, and refusals with their line numbers.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "DrawState.h"
#include "LayoutScript.h"
#include "MirvaleEngine.h"

namespace {

using layout::ParseScript;
using layout::Script;
using layout::ScriptError;

// Runs small scripts through ParseScript and LoadScript and compares the objects, pass numbers and
// messages that come back. A result that tests true is a refusal whose message starts at the
// offending line, and the Script passed by reference receives the objects. The later tests write a
// script into a folder of their own, load it again after it changes, and load it into several
// MirvaleEngine instances one after another to show that they share no changes. The last test
// calls the attribute-string helpers directly.
TEST(LayoutScript, AcceptsTheComponentsStatementVerbatim) {
  const std::string text =
      "' summary form\r\n"
      "mv.ObjectEditMode = 2\r\n"
      "\tmv.AddObject \"ESR_CODINGLINE1\", 2, 2000, 15620, 3795, 156, \"{ESR_LINE1}\", \"\", "
      "\"FontName=15;ObjectAlign=2;FontSize=12;ObjectFontName=\"\"OCR B\"\";\", "
      "\"FontName=1;ObjectAlign=0;FontSize=8;\"\r\n"
      "REM done\r\n";
  Script script;
  // The result tests true when the script is refused, so ASSERT_FALSE means accepted. The second
  // parse after << runs only when the check fails, to print the reason.
  ASSERT_FALSE(ParseScript(text, script)) << ParseScript(text, script).message;
  // One ObjectEditMode statement gives passes = 2, so the field follows the number set and does
  // not count the statements.
  EXPECT_EQ(script.passes, 2);
  ASSERT_EQ(script.objects.size(), 1u);
  const layout::ScriptObject& o = script.objects[0];
  EXPECT_EQ(o.name, u"ESR_CODINGLINE1");
  EXPECT_EQ(o.pass, 2);
  EXPECT_EQ(o.kind, 2);
  EXPECT_EQ(o.left, 2000);
  EXPECT_EQ(o.top, 15620);
  EXPECT_EQ(o.x2, 3795);
  // The last two numbers come through as written: y2 is 156 although top is 15620, so the parser
  // neither sorts nor refuses such a pair.
  EXPECT_EQ(o.y2, 156);
  EXPECT_EQ(o.text, u"{ESR_LINE1}");
  // Inside a script string a doubled quote stands for one, so ""OCR B"" arrives as "OCR B" with
  // its quotes. Semicolons in the string do not end it.
  EXPECT_EQ(o.attr1, u"FontName=15;ObjectAlign=2;FontSize=12;ObjectFontName=\"OCR B\";");

  layout::DrawState state;
  layout::ApplyAttributes(o.attr1, state);
  // ApplyAttributes takes the quotes off the font name, which attr1 still carries.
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
  // The text argument is an expression: quoted pieces and line-break constants joined by &. The
  // constants match in any case and need no blanks around the &, an & inside quotes is plain text,
  // and """D""" gives "D" with its quotes.
  ASSERT_FALSE(ParseScript(text, script)) << ParseScript(text, script).message;
  ASSERT_EQ(script.objects.size(), 1u);
  EXPECT_EQ(script.objects[0].text, u"{A}\r\n{B} & C\n\"D\"");

  // Refused are a constant the parser does not know and an & with no piece after it.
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
  // The 101 blanks break the line limit of 40 as well, so this message shows that the size is
  // checked first.
  EXPECT_NE(ParseScript(std::string(101, ' '), script, limits).message.find("larger than"),
            std::string::npos);
  EXPECT_EQ(ParseScript("\n" + std::string(41, ' '), script, limits).message,
            "line 2: line too long");
  const std::string two =
      "mv.AddObject \"A\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n"
      "mv.AddObject \"B\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n";
  limits.max_line = 100;
  // The two lines come to 78 bytes, within max_bytes, so the refusal comes from the second object
  // alone.
  EXPECT_NE(ParseScript(two, script, limits).message.find("line 2: more than 1 objects"),
            std::string::npos);
  // The length 3 is given because a string built from the bare literal would end at the zero byte.
  EXPECT_TRUE(ParseScript(std::string("a\0b", 3), script).message.find("zero byte") !=
              std::string::npos);
}

// A layout loaded again gives what its file holds now: the same size and
// another text, or the same text under a limit it breaks.
TEST(LayoutScript, ALayoutLoadedAgainIsWhatItsFileHoldsNow) {
  char folder[] = "/tmp/layout-script-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/form.mvs";
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // LoadScript opens it.
  const auto write = [&](const std::string& name) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << "mv.AddObject \"" << name << "\",1,0,0,0,0,\"\",\"\",\"\",\"\"\n";
  };
  Script script;
  // One-letter names keep the file size equal, so a reload that judged by size alone would return
  // the earlier name. B twice covers an unchanged file.
  for (const char* name : {"A", "B", "B", "A"}) {
    SCOPED_TRACE(name);
    write(name);
    ASSERT_FALSE(layout::LoadScript(path, script));
    ASSERT_EQ(script.objects.size(), 1u);
    EXPECT_EQ(script.objects[0].name, std::u16string(1, char16_t(*name)));
  }
  layout::ScriptLimits limits;
  limits.max_line = 10;
  // The file is the one just loaded, but its line of 38 characters breaks the limit of 10. The
  // object left in script from the last load must go too.
  EXPECT_EQ(layout::LoadScript(path, script, limits).message, "line 1: line too long");
  EXPECT_TRUE(script.objects.empty());
  unlink(path.c_str());
  rmdir(folder);
}

// What one engine does to a layout stays its own: the next engine that loads
// the same file gets every object as the file gives it, and the names by
// number follow each removal and pass.
TEST(LayoutScript, AnEnginesChangesStayItsOwn) {
  char folder[] = "/tmp/layout-script-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string path = std::string(folder) + "/form.mvs";
  std::ofstream(path, std::ios::binary)
      << "mv.AddObject \"FIRST_OBJECT\",1,10,20,30,40,\"text of the first object\",\"\","
         "\"FontSize=10;\",\"\"\n"
         "mv.AddObject \"SECOND_OBJECT\",1,0,0,0,0,\"text of the second object\",\"\",\"\",\"\"\n"
         "mv.ObjectEditMode = 2\n"
         "mv.AddObject \"FIRST_OBJECT\",1,0,0,0,0,\"page two\",\"\",\"\",\"\"\n";
  // Widening byte by byte is enough because the path is plain ASCII.
  const std::u16string file = std::u16string(path.begin(), path.end());
  const auto names = [](layout::MirvaleEngine& e) {
    std::vector<std::u16string> out;
    for (int16_t i = 1; i <= e.ObjectCount(); ++i) out.emplace_back(e.ObjectName(i));
    // Numbers start at 1, so size + 1 asks for the one after the last, which gives an empty name.
    out.emplace_back(e.ObjectName(int16_t(out.size() + 1)));  // none after the last
    return out;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    layout::MirvaleEngine engine;
    ASSERT_EQ(engine.LoadScriptFile(file), 1);
    EXPECT_EQ(names(engine), (std::vector<std::u16string>{u"FIRST_OBJECT", u"SECOND_OBJECT", u""}));
    ASSERT_EQ(engine.SelectObject(u"FIRST_OBJECT"), 1);
    EXPECT_EQ(engine.Selected()->text, u"text of the first object");
    EXPECT_EQ(engine.Selected()->attr1, u"FontSize=10;");
    EXPECT_EQ(engine.Selected()->left, 10);
    // Changed, removed and a pass looked at: none of it reaches the next round.
    ASSERT_EQ(engine.SetObjectText(u"FIRST_OBJECT", u"a text much longer than the one of the file"),
              1);
    ASSERT_EQ(engine.SetObjectAttributes(u"FIRST_OBJECT", u"FontBold=1;", 1), 1);
    EXPECT_EQ(engine.ObjectName(1), u"FIRST_OBJECT");
    ASSERT_EQ(engine.RemoveObject(u"FIRST_OBJECT"), 1);
    EXPECT_EQ(engine.ObjectName(2), u"");  // counted again after the removal
    ASSERT_EQ(engine.RestoreObjectState(u"FIRST_OBJECT", u"none"), 0);
    ASSERT_EQ(engine.SaveObjectState(u"SECOND_OBJECT", u"kept"), 1);
    ASSERT_EQ(engine.RemoveObject(u"SECOND_OBJECT"), 1);
    EXPECT_EQ(names(engine), (std::vector<std::u16string>{u""}));
    // A state saved under a name outlives the removal of its object, and restoring it puts the
    // object back into the numbering.
    ASSERT_EQ(engine.RestoreObjectState(u"SECOND_OBJECT", u"kept"), 1);
    EXPECT_EQ(names(engine), (std::vector<std::u16string>{u"SECOND_OBJECT", u""}));
    engine.pass = 2;
    // The object of pass 2 is separate from its namesake in pass 1, so the removal there did not
    // touch it.
    EXPECT_EQ(engine.ObjectName(1), u"FIRST_OBJECT");
    EXPECT_EQ(engine.ObjectName(2), u"");
    ASSERT_EQ(engine.SelectObject(u"FIRST_OBJECT"), 1);
    EXPECT_EQ(engine.Selected()->text, u"page two");
    engine.pass = 1;
    EXPECT_EQ(engine.ObjectName(1), u"SECOND_OBJECT");
    EXPECT_EQ(engine.ObjectName(2), u"");
  }
  unlink(path.c_str());
  rmdir(folder);
}

TEST(LayoutScript, AttributeStrings) {
  // Red is the lowest byte: 255 + 0 * 256 + 16 * 65536 = 0x1000FF. Too few parts or a part above
  // 255 gives 0.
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
  // Only the low 16 bits are kept: 70000 - 65536 = 4464.
  EXPECT_EQ(s.font_size, 4464);
  EXPECT_TRUE(s.bold);
  EXPECT_DOUBLE_EQ(s.width_factor, 0.6);
}

}  // namespace
