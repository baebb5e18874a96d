// Page files: one laid-out page as the engine keeps it, so that another
// component (the PDF writer) can draw it again without the engine.
//
// The format is the engine's own and little-endian throughout:
//   "MVPG" (u32 0x4D565047), version (u32, 2), page width and height in
//   twips (i32), number of fonts (u32), number of items (u32);
//   the fonts: family (string), pixel size (i32), style bits (u8: bold 1,
//   italic 2, underline 4, strike-out 8);
//   the items: type (u8: text 0, line 1, rect 2, picture 3), box (4 × i32),
//   colour (u32 ARGB), then by type
//     text:      font index (u32), text (string), baseline (i32), alignment
//                (i32), angle in tenths of a degree (i16), advance (f64)
//     line/rect: pen width (i32), pen style (i32), fill (u8 set, u32 ARGB)
//     picture:   width, height (i32), width × height × 4 bytes of ARGB32.
// A string is its length in UTF-16 units (u32) and the units.
#ifndef LAYOUTENGINE_PAGEFILE_H
#define LAYOUTENGINE_PAGEFILE_H

#include <string>
#include <string_view>
#include <vector>

#include "PageModel.h"

namespace layout {

// The bytes of a page file for a page.
std::string EncodePage(const Page& page);
// A page from the bytes of a page file; false, and the page untouched, for
// anything that is not a whole, well-formed page file (coordinates, extents
// and offsets beyond 2^24 twips included).
bool DecodePage(std::string_view bytes, Page& page);

// Whether DecodePage gives the page back whole from EncodePage's bytes
// (no pictures, every coordinate, extent and advance in range), judged
// without encoding it.
bool RoundTrips(const Page& page);

// Writes the file next to its final name and renames it into place, so a
// reader never sees half a page. Page files are work files of one print
// job: they are not forced to the disk.
bool WritePageFile(const std::string& utf8_path, const Page& page);
// The same for a page already encoded.
bool WritePageFileBytes(const std::string& utf8_path, std::string_view bytes);
bool ReadPageFile(const std::string& utf8_path, Page& page);

// A PDF of page files, each page in the size its file states; the files are
// read one at a time, as they are drawn.
bool WritePdfFromPageFiles(const std::string& utf8_path, const std::vector<std::string>& files,
                           const QString& title);

}  // namespace layout

#endif
