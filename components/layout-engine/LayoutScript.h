// The layout-script language: parsing a script text into its layout
// objects. Declarative: nothing in a script is evaluated, and a script can
// name no file, process or address. See README.md for the language.
#ifndef LAYOUTENGINE_LAYOUTSCRIPT_H
#define LAYOUTENGINE_LAYOUTSCRIPT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

// What the loader accepts at most. A script beyond one of them is refused.
struct ScriptLimits {
  std::size_t max_bytes = 4u << 20;
  std::size_t max_line = 16384;
  std::size_t max_objects = 20000;
  int max_passes = 64;
  std::size_t max_name = 255;

  bool operator==(const ScriptLimits&) const = default;
};

// Object kinds; see README.md.
enum ObjectKind : int16_t {
  kText = 1,
  kTextBox = 2,
  kPageText = 3,
  kLine = 4,
  kRectangle = 5,
  kWebStamp = 7,
};

struct ScriptObject {
  std::u16string name;
  int pass = 1;
  int16_t kind = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t x2 = 0;  // right edge
  int32_t y2 = 0;  // height
  std::u16string text;
  std::u16string table_text;
  std::u16string attr1;
  std::u16string attr2;
};

struct Script {
  int passes = 0;  // the highest pass number of the script
  std::vector<ScriptObject> objects;
};

struct ScriptError {
  std::size_t line = 0;  // 1-based; 0 for the whole file
  std::string message;   // "line N: ..." or a message about the whole file

  explicit operator bool() const { return !message.empty(); }
};

// Parses script bytes (UTF-8; text that is not valid UTF-8 is read as
// Windows-1252). On failure the script is left empty and the error says why.
ScriptError ParseScript(std::string_view bytes, Script& out, const ScriptLimits& limits = {});

// Reads and parses a script file: a regular file no larger than the limit.
// read, when given, receives the bytes read from the file as checked (empty
// when it was not read), whether or not they parse.
ScriptError LoadScript(const std::string& utf8_path, Script& out, const ScriptLimits& limits = {},
                       std::string* read = nullptr);

// Hands over a script no longer wanted (it is left empty): the next
// LoadScript of the layout parsed last copies it into that script's strings
// instead of making them anew.
void GiveBackScript(Script&& script);

}  // namespace layout

#endif
