// The control's drawing state, as a device context holds one: the 22
// attribute properties plus the preview-only font width factor; and the
// parse of "Key=value;" attribute strings into it.
#ifndef LAYOUTENGINE_DRAWSTATE_H
#define LAYOUTENGINE_DRAWSTATE_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace layout {

// A COLORREF: 0x00BBGGRR. kNoColor leaves a background unpainted.
inline constexpr int32_t kNoColor = -1;

struct DrawState {
  int32_t border_style = 0;  // 0 no border, otherwise a border of the pen's width
  int32_t align = 0;         // 0 left, 1 centre, 2 right
  int32_t margin_horz = 0;
  int32_t margin_vert = 0;
  int32_t rotation = 0;
  int32_t border_color = 0;
  int32_t bk_color = kNoColor;
  int32_t pen_style = 0;  // 0 solid, 1 dash, 2 dot, 5 none
  int32_t pen_width = 15;
  int32_t fore_color = 0;
  int32_t font = 1;          // font number: 1 the default face, 15 OCR B
  std::u16string font_face;  // a face name wins over the number; FontName clears it
  int16_t font_size = 10;    // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int32_t line_spacing = 0;  // extra twips between lines
  int16_t text_angle = 0;    // tenths of a degree, counter-clockwise
  std::u16string table_sep;
  double width_factor = 1.0;  // preview only
};

// Reads an integer as strtol does, saturating at the 32-bit range; a text
// without digits gives 0.
int32_t ParseLong(std::u16string_view text);
// RGB(r,g,b) with each part 0 to 255; anything else gives 0 (black).
int32_t ParseColor(std::u16string_view text);

// Puts every known key of an attribute string into the state.
void ApplyAttributes(std::u16string_view attributes, DrawState& state);

// The value of one key (compared ignoring case), the last one given.
std::optional<std::u16string> FindAttribute(std::u16string_view attributes,
                                            std::u16string_view key);
// The attribute string with the entries of `changes` put in: a key present
// already takes the new value in place, a new key is appended.
std::u16string MergeAttributes(std::u16string_view attributes, std::u16string_view changes);

}  // namespace layout

#endif
