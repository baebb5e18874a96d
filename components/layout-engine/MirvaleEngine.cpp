/*
 * Builds a document as pages of drawing primitives, from the objects of a script or from direct
 * drawing calls, and sends it to a printer, a page file or the preview. Text, pictures, objects
 * and cells all end in Add, which appends to the page that Target returns. The drawing state, the
 * shifts and the current pass are shared by these calls and persist between them. Finished pages
 * are held in encoded form, and PageAt decodes them when they are needed. A section needs
 * BeginOutput, EndOutput and StoreSection in this order, with nothing drawn between the last two.
 */
#include "MirvaleEngine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "PageFile.h"
#include "PageView.h"
#include "comrt/codepage.h"
#include "comrt/printers.hpp"
#include "comrt/private_files.hpp"
#include "comrt/widgets.hpp"

namespace layout {
namespace {

constexpr qint64 kMaxPictureBytes = 32 << 20;
constexpr int kPictureAllocationMb = 256;

struct PaperSize {
  int32_t code, width, height;
};
// Paper codes of the engine (14 is a custom size: PageWidth and PageHeight).
constexpr PaperSize kPaperSizes[] = {
    {1, 12240, 15840},  // Letter
    {2, 12240, 20160},  // Legal
    {8, 16838, 23811},  // A3
    {9, 11906, 16838},  // A4
    {10, 8391, 11906},  // A5
    {24, 6236, 8391},   // A6
};

std::string Utf8(const std::u16string& s) { return comrt::to_utf8(s); }

// A job name as a file name: letters, digits, "-", "_" and "." only.
std::string SafeFileName(const std::u16string& name) {
  // Every UTF-16 unit outside the kept set becomes one underscore, so "../a b" first turns into
  // ".._a_b" and, without its leading dots, into "_a_b". A name made of dots alone ends up empty
  // and gets the fallback.
  std::string out;
  for (char16_t c : name) {
    const bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                      (c >= u'0' && c <= u'9') || c == u'-' || c == u'_' || c == u'.';
    out.push_back(keep ? char(c) : '_');
  }
  while (!out.empty() && out.front() == '.') out.erase(out.begin());
  if (out.empty()) out = "document";
  // All characters are ASCII by now, so the cut cannot split one.
  return out.substr(0, 200);
}

// Appends up to two primitives, the fill before the border so that the border is drawn over it.
// Nothing is appended when there is neither a background colour nor a border style, and
// AddBoxAndLines tests for that.
void AddBox(const DrawState& s, QRect box, std::vector<Primitive>& out) {
  if (s.bk_color != kNoColor) {
    Primitive fill;
    fill.type = Primitive::kRect;
    fill.box = box;
    fill.fill = ColorFor(s.bk_color);
    fill.pen_width = 0;
    out.push_back(fill);
  }
  if (s.border_style != 0) {
    Primitive border;
    border.type = Primitive::kRect;
    border.box = box;
    border.color = ColorFor(s.border_color);
    border.pen_width = std::max<int32_t>(1, s.pen_width);
    border.pen_style = s.pen_style;
    out.push_back(border);
  }
}

// The refusal of a job whose document cannot be made in the spool folder,
// with the errno that says why (an input or output error when none did).
SpoolRefusal FolderNotMade(const std::string& folder, int error) {
  // The number comes first, then a blank and the folder: error 13 for /spool gives "13 /spool".
  const std::string text = std::to_string(error != 0 ? error : EIO) + " " + folder;
  return {kErrPrintFolderNotMade, comrt::from_utf8(text)};
}
}  // namespace

MirvaleEngine::MirvaleEngine() = default;
// The strings of the script go to the process-wide spare, where the next load of the same layout,
// by any engine, can use them.
MirvaleEngine::~MirvaleEngine() { GiveBackScript(std::move(script_)); }

// A code that is not in the table, such as 14, changes only the code; the width and height set
// before stay.
void MirvaleEngine::SetPageSize(int32_t code) {
  settings.page_size = code;
  for (const PaperSize& p : kPaperSizes) {
    if (p.code == code) {
      settings.page_width = p.width;
      settings.page_height = p.height;
    }
  }
}

void MirvaleEngine::Fire(int16_t number, const std::u16string& description) {
  if (sink_) sink_(number, description);
}

// ---- Script and document state ----------------------------------------------------

int16_t MirvaleEngine::LoadScriptFile(const std::u16string& path) {
  // The selection points into the objects and the name index refers to their name texts, so both
  // are dropped before the script is given away.
  selected_ = nullptr;
  by_name_.clear();
  // Given back before loading, so that LoadScript can already build its copy in these strings when
  // the same layout is loaded again.
  GiveBackScript(std::move(script_));
  Script loaded;
  const ScriptError error = LoadScript(Utf8(path), loaded, {}, &script_bytes_);
  measured_ = false;
  saved_.clear();
  by_name_made_ = false;
  if (error) {
    script_ = Script{};
    removed_.clear();
    name_cursor_ = NameCursor{};
    // Reported after the state has been reset, so a handler that calls back finds an engine
    // without a script. The pages drawn so far are kept on failure and on success alike.
    Fire(kErrScript, comrt::from_utf8(error.message));
    return 0;
  }
  script_ = std::move(loaded);
  // One flag per object at the same position. Every place that walks the objects indexes both, so
  // the two must keep the same length.
  removed_.assign(script_.objects.size(), false);
  name_cursor_ = NameCursor{};
  pass = 1;
  return 1;
}

// Drops the script, the pages and the stored sections. The settings, job name and shifts stay;
// ResetEngine is what resets those.
void MirvaleEngine::ClearDocument() {
  by_name_.clear();
  GiveBackScript(std::move(script_));
  by_name_made_ = false;
  removed_.clear();
  name_cursor_ = NameCursor{};
  saved_.clear();
  selected_ = nullptr;
  pages_.clear();
  kept_.clear();
  kept_file_.Close();
  page_limit_reported_ = false;
  pass = 1;
  // Also makes a new page pending, so the next output starts a page with the size and orientation
  // set by then.
  ResetDocument();
  RefreshPreview();
}

void MirvaleEngine::ResetDocument() {
  sections_.clear();
  state = DrawState{};
  in_block_ = false;
  have_closed_block_ = false;
  new_page_pending_ = true;
  cell_x = cell_y = cell_clip = 0;
  cell_width.clear();
  measured_ = false;
}

void MirvaleEngine::ResetEngine() {
  settings = PrintSettings{};
  init_values.clear();
  shift_x = shift_y = 0;
  job_name.clear();
  print_flag = 0;
  preview_page = 1;
  preview_zoom = 100;
  state = DrawState{};
}

// ---- Objects ------------------------------------------------------------------------

ScriptObject* MirvaleEngine::Find(std::u16string_view name) {
  if (!by_name_made_) {
    const std::size_t count = script_.objects.size();
    by_name_.clear();
    by_name_.reserve(count);
    next_named_.resize(count);
    // From the last object back, so that each name's chain runs in script
    // order.
    for (std::size_t i = count; i-- > 0;)
      next_named_[i] = by_name_.put(script_.objects[i].name, i, NameAt());
    by_name_made_ = true;
  }
  for (std::size_t i = by_name_.find(name, NameAt()); i != kNoObject; i = next_named_[i]) {
    ScriptObject& o = script_.objects[i];
    if (o.pass == pass && !removed_[i]) return &o;
  }
  return nullptr;
}

int16_t MirvaleEngine::ObjectCount() const {
  // Stops at 32767, the largest value the return type can hold.
  int16_t n = 0;
  for (std::size_t i = 0; i < script_.objects.size(); ++i) {
    if (script_.objects[i].pass == pass && !removed_[i] && n < INT16_MAX) ++n;
  }
  return n;
}

std::u16string_view MirvaleEngine::ObjectName(int16_t index) const {
  // The names are asked for one after another: the next one goes on from
  // where the last was found while the objects and the pass are the same.
  NameCursor& c = name_cursor_;
  // An index at or before the last one found starts again from the first object. After name 3,
  // asking for 4 goes on from there, while asking for 3 or 2 restarts. An index below 1 matches
  // nothing and gives an empty name.
  if (index < 1 || c.pass != pass || c.index >= index) {
    c = NameCursor{pass, 0, 0};
  }
  for (std::size_t i = c.next; i < script_.objects.size(); ++i) {
    if (script_.objects[i].pass != pass || removed_[i]) continue;
    // c.index counts only the objects of this pass that are not removed, while c.next is a
    // position among all objects.
    if (++c.index == index) {
      c.next = i + 1;
      return script_.objects[i].name;
    }
  }
  c = NameCursor{};
  return {};
}

int16_t MirvaleEngine::RemoveObject(std::u16string_view name) {
  ScriptObject* o = Find(name);
  if (!o) return 0;
  // The object is only flagged, not erased: erasing would shift the others and break the selection
  // pointer, the name index and the removal flags.
  removed_[std::size_t(o - script_.objects.data())] = true;
  name_cursor_ = NameCursor{};
  if (selected_ == o) selected_ = nullptr;
  return 1;
}

// Returns the kind of the object, or 0 when none is found, in which case nothing is selected any
// more.
int16_t MirvaleEngine::SelectObject(std::u16string_view name) {
  selected_ = Find(name);
  measured_ = false;
  return selected_ ? selected_->kind : 0;
}

ScriptObject* MirvaleEngine::Selected() { return selected_; }

int32_t MirvaleEngine::SelectedY2() {
  // A height from MeasureCell goes before the selected object's own until another object is
  // selected or the document is reset.
  if (measured_) return measured_height_;
  return selected_ ? selected_->y2 : 0;
}

int16_t MirvaleEngine::SetObjectText(std::u16string_view name, std::u16string_view text) {
  ScriptObject* o = Find(name);
  if (!o) return 0;
  o->text.assign(text);
  return 1;
}

int16_t MirvaleEngine::SetObjectAttributes(const std::u16string& name,
                                           const std::u16string& attributes, int16_t which) {
  ScriptObject* o = Find(name);
  if (!o || (which != 1 && which != 2)) return 0;
  std::u16string& target = which == 1 ? o->attr1 : o->attr2;
  target = MergeAttributes(target, attributes);
  return 1;
}

std::u16string MirvaleEngine::GetObjectAttribute(const std::u16string& name,
                                                 const std::u16string& key) {
  ScriptObject* o = Find(name);
  if (!o) return {};
  // The first attributes win when both hold the key.
  if (auto v = FindAttribute(o->attr1, key)) return *v;
  if (auto v = FindAttribute(o->attr2, key)) return *v;
  return {};
}

int16_t MirvaleEngine::ModifyObject(const std::u16string& name, const int32_t values[4],
                                    const std::u16string& text, int32_t kind) {
  ScriptObject* o = Find(name);
  if (!o) return 0;
  // Here kind chooses which part of the object to change, 1 for the four coordinates and 4 for the
  // text; it is not an object kind.
  switch (kind) {
    case 1:
      o->left = values[0];
      o->top = values[1];
      o->x2 = values[2];
      o->y2 = values[3];
      return 1;
    case 4:
      o->text = text;
      return 1;
    default:
      return 0;
  }
}

int16_t MirvaleEngine::AdjustObject(std::u16string_view name, int32_t position, bool vertical) {
  ScriptObject* o = Find(name);
  if (!o) return 0;
  if (vertical) {
    o->top = position;
  } else {
    // x2 is an edge, so it moves along to keep the width: left 100 and x2 500 moved to 300 give x2
    // 700. y2 is a height, which is why the vertical case changes only the top. x2 must be changed
    // before left is overwritten.
    o->x2 += position - o->left;
    o->left = position;
  }
  return 1;
}

int16_t MirvaleEngine::SaveObjectState(const std::u16string& name, const std::u16string& key) {
  ScriptObject* o = Find(name);
  if (!o) return 0;
  // Find skips removed objects, so the saved one is present by definition and the flag is false.
  // States are found by key alone: saving another object under the same key replaces the first.
  Saved s{key, *o, false};
  for (Saved& old : saved_) {
    if (old.key == key) {
      old = std::move(s);
      return 1;
    }
  }
  saved_.push_back(std::move(s));
  return 1;
}

int16_t MirvaleEngine::RestoreObjectState(const std::u16string& name, const std::u16string& key) {
  const auto s =
      std::find_if(saved_.begin(), saved_.end(), [&](const Saved& x) { return x.key == key; });
  if (s == saved_.end()) return 0;
  // Does not use Find, because an object removed since the save must be found too, and because the
  // pass that counts is the saved one, not the current one.
  for (std::size_t i = 0; i < script_.objects.size(); ++i) {
    ScriptObject& o = script_.objects[i];
    if (o.pass == s->object.pass && o.name == name) {
      o = s->object;
      // The state may have been saved from an object of another name; the target keeps the name it
      // was asked for by, so names stay unique within the pass.
      o.name = name;
      by_name_made_ = false;  // the name's text was made anew
      removed_[i] = s->removed;
      name_cursor_ = NameCursor{};
      return 1;
    }
  }
  return 0;
}

std::u16string MirvaleEngine::SavedName(int16_t index) const {
  // The index is 1-based, in the order in which the keys were first saved.
  if (index < 1 || std::size_t(index) > saved_.size()) return {};
  return saved_[std::size_t(index - 1)].key;
}

// ---- Drawing -------------------------------------------------------------------------

std::vector<Primitive>* MirvaleEngine::Target() {
  // A page is made only when something is drawn on it, so settings changed after NewPage still
  // apply to it. The returned list belongs to the last page and is valid until pages are added or
  // removed. At the page limit the result is null and the error is reported once per document.
  if (pages_.empty() || new_page_pending_) {
    if (pages_.size() >= std::size_t(kMaxPages)) {
      if (!page_limit_reported_) {
        page_limit_reported_ = true;
        Fire(kErrPageLimit, u"more than 32767 pages");
      }
      return nullptr;
    }
    Page page;
    const bool landscape = settings.orientation == 2;
    // The paper size is stored upright; landscape swaps the two sides for the page only.
    page.width = landscape ? settings.page_height : settings.page_width;
    page.height = landscape ? settings.page_width : settings.page_height;
    pages_.push_back(std::move(page));
    new_page_pending_ = false;
    KeepFinishedPages();
  }
  return &pages_.back().items;
}

void MirvaleEngine::KeepFinishedPages() {
  // Output goes to the last page only; everything before it is finished
  // unless a stored section takes it back (ThawPagesFrom).
  while (kept_.size() + 1 < pages_.size()) {
    // The kept pages are the first ones of pages_, in the same order, so the count of kept pages
    // is also the index of the next page to keep.
    Page& page = pages_[kept_.size()];
    // A page its file would not give back whole (a picture, a coordinate
    // out of range) stays as it is, and so do the pages after it.
    if (!RoundTrips(page)) return;
    KeptPage kept;
    std::string bytes = EncodePage(page);
    kept.size = bytes.size();
    kept.in_file = kept_file_.Append(bytes, kept.offset);
    // When the bytes could not be put in the file they stay in memory, and the page is kept either
    // way.
    if (!kept.in_file) kept.bytes = std::move(bytes);
    for (std::size_t i = 0; i < page.items.size(); ++i) {
      // Width factors other than 1.0 are stored beside the bytes with their item number, so that
      // PageAt can put them back for the preview.
      if (page.items[i].width_factor != 1.0)
        kept.width_factors.emplace_back(uint32_t(i), page.items[i].width_factor);
    }
    // Swapping with an empty list releases the memory, which clear() would not do.
    std::vector<Primitive>().swap(page.items);
    kept_.push_back(std::move(kept));
  }
}

// Works from the last kept page back to index, because the file is cut at each page's offset and
// the bytes of earlier pages must stay in place.
void MirvaleEngine::ThawPagesFrom(std::size_t index) {
  while (kept_.size() > index) {
    Page& page = pages_[kept_.size() - 1];
    PageAt(kept_.size() - 1, page, true);
    if (kept_.back().in_file) kept_file_.CutTo(kept_.back().offset);
    kept_.pop_back();
  }
}

// bytes ends up as a view of either the kept page itself or buffer, so both must outlive its use.
bool MirvaleEngine::KeptBytes(const KeptPage& kept, std::string& buffer,
                              std::string_view& bytes) const {
  if (!kept.in_file) {
    bytes = kept.bytes;
    return true;
  }
  if (!kept_file_.Read(kept.offset, kept.size, buffer)) return false;
  bytes = buffer;
  return true;
}

// For a page not kept the result points into pages_ and scratch is untouched; for a kept one it
// points to scratch, which the next call with the same scratch overwrites. Null means that the
// bytes could not be read or decoded.
const Page* MirvaleEngine::PageAt(std::size_t index, Page& scratch, bool preview) const {
  if (index >= kept_.size()) return &pages_[index];
  const KeptPage& kept = kept_[index];
  scratch = Page{};
  std::string buffer;
  std::string_view bytes;
  if (!KeptBytes(kept, buffer, bytes) || !DecodePage(bytes, scratch)) return nullptr;
  if (preview) {
    for (const auto& [item, factor] : kept.width_factors) {
      if (item < scratch.items.size()) scratch.items[item].width_factor = factor;
    }
  }
  return &scratch;
}

void MirvaleEngine::Add(std::vector<Primitive>&& items) {
  // Happens even for an empty list: any drawing call after EndOutput means that the closed block
  // can no longer be stored.
  have_closed_block_ = false;
  if (items.empty()) return;
  std::vector<Primitive>* target = Target();
  if (!target) return;
  // Only the elements are moved, so a scratch list passed in keeps its buffer for the next use.
  target->insert(target->end(), std::make_move_iterator(items.begin()),
                 std::make_move_iterator(items.end()));
}

int16_t MirvaleEngine::BeginOutput() {
  in_block_ = true;
  have_closed_block_ = false;
  // The mark holds the number of pages, the number of items on the last page and whether a new
  // page was pending. The last page is never in kept form, so its item count is the real one.
  block_start_ =
      Mark{pages_.size(), pages_.empty() ? 0 : pages_.back().items.size(), new_page_pending_};
  return 1;
}

int16_t MirvaleEngine::EndOutput() {
  if (!in_block_) return 0;
  in_block_ = false;
  have_closed_block_ = true;
  closed_start_ = block_start_;
  return 1;
}

int16_t MirvaleEngine::NewPage() {
  have_closed_block_ = false;
  // The flag records just one request, so a second one in a row has to make the blank page now.
  // Before the first page nothing is made: asking twice on an empty document still starts at page
  // 1.
  if (new_page_pending_ && !pages_.empty()) {
    // A page asked for twice stays as a blank page.
    Target();
    new_page_pending_ = true;
    return 1;
  }
  new_page_pending_ = true;
  return 1;
}

// Takes what was drawn since BeginOutput off the pages and stores it under name, replacing a
// section of that name. The document is then as it was before the block.
int16_t MirvaleEngine::StoreSection(int16_t mode, const std::u16string& name) {
  if (mode != 1 || !have_closed_block_) return 0;
  std::vector<Primitive> section;
  const Mark m = closed_start_;
  // The pages of the block become display lists again.
  ThawPagesFrom(m.page > 0 ? m.page - 1 : 0);
  // With a mark of 2 pages and 5 items, the items from the sixth on leave page 2 and join the
  // section, followed by everything on page 3 and later. If a new page was pending at the mark,
  // the block began on a page of its own and page 2 is left alone.
  if (m.page > 0 && !m.pending && m.page <= pages_.size()) {
    std::vector<Primitive>& items = pages_[m.page - 1].items;
    section.assign(items.begin() + std::ptrdiff_t(std::min(m.items, items.size())), items.end());
    items.resize(std::min(m.items, items.size()));
  }
  for (std::size_t p = m.page; p < pages_.size(); ++p) {
    section.insert(section.end(), pages_[p].items.begin(), pages_[p].items.end());
  }
  pages_.resize(std::min(m.page, pages_.size()));
  // Restores the pending page of the mark; without it, the next output would go onto the page
  // before the block.
  new_page_pending_ = m.pending || pages_.empty();
  sections_[name] = std::move(section);
  have_closed_block_ = false;
  return 1;
}

int16_t MirvaleEngine::PlaceSection(const std::u16string& name) {
  const auto s = sections_.find(name);
  if (s == sections_.end()) return 0;
  // Copied, because Add moves the items out and the section may be placed again.
  std::vector<Primitive> copy = s->second;
  if (copy.empty()) return 1;
  Add(std::move(copy));
  return 1;
}

int16_t MirvaleEngine::PrintText(int32_t x, int32_t y, const std::u16string& text) {
  std::vector<Primitive> items;
  LayoutText(state, QString::fromStdU16String(text), x + shift_x, y + shift_y, 0, false, &items);
  Add(std::move(items));
  return 1;
}

int16_t MirvaleEngine::DrawPicture(const std::u16string& file, int32_t x, int32_t y, int32_t cx,
                                   int32_t cy) {
  const QString path = QString::fromStdU16String(file);
  struct stat st {};
  // Only a regular file of bounded size, read with a bounded allocation.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_size > kMaxPictureBytes || cx <= 0 || cy <= 0) {
    return 0;
  }
  QImageReader::setAllocationLimit(kPictureAllocationMb);
  QImageReader reader(path);
  Primitive p;
  p.type = Primitive::kPicture;
  p.image = reader.read();
  if (p.image.isNull()) return 0;
  // The picture is stretched to cx by cy whatever its own proportions, as only the box is
  // recorded.
  p.box = QRect(x + shift_x, y + shift_y, cx, cy);
  std::vector<Primitive> items;
  items.push_back(std::move(p));
  Add(std::move(items));
  return 1;
}

void MirvaleEngine::DrawObject(const ScriptObject& o) {
  const int32_t left = o.left + shift_x;
  const int32_t top = o.top + shift_y;
  // A right edge at or before the left one counts as width 0, which for the text kinds means no
  // box is drawn.
  const int32_t width = o.x2 > o.left ? o.x2 - o.left : 0;
  std::vector<Primitive>& items = Scratch(items_);
  switch (o.kind) {
    case kText:
      LayoutText(state, LayoutInput(o.text), left, top, width, false, &items);
      break;
    case kTextBox:
    case kPageText: {
      const bool wrap = o.kind == kPageText;
      std::vector<Primitive>& lines = Scratch(lines_);
      const int32_t used =
          LayoutText(state, LayoutInput(o.text), left, top, width, wrap, &lines, wrap ? o.y2 : 0);
      // The box grows with its text but never shrinks below the height in the script: 600 used
      // with a y2 of 400 gives 600, 200 used gives 400.
      if (width > 0) {
        AddBoxAndLines(QRect(left, top, width, std::max(used, o.y2)), lines);
      } else {
        Add(std::move(lines));
      }
      return;
    }
    case kLine: {
      Primitive p;
      p.type = Primitive::kLine;
      // Takes the plain difference instead of the clamped width, so a line may also run to the
      // left of its start. y2 is its vertical extent.
      p.box = QRect(left, top, o.x2 - o.left, o.y2);
      p.color = ColorFor(state.fore_color);
      p.pen_width = state.pen_width;
      p.pen_style = state.pen_style;
      items.push_back(p);
      break;
    }
    case kRectangle: {
      Primitive p;
      p.type = Primitive::kRect;
      p.box = QRect(left, top, width, o.y2);
      p.color = ColorFor(state.border_color);
      p.pen_width = state.pen_width;
      p.pen_style = state.pen_style;
      if (state.bk_color != kNoColor) p.fill = ColorFor(state.bk_color);
      items.push_back(p);
      break;
    }
    default:  // the web stamp is drawn by the component with DrawPicture
      break;
  }
  Add(std::move(items));
}

// Draws the objects of the current pass in script order. Both sets of attributes change the shared
// state, so what an object's second attributes set is still in force for the next object and after
// this call.
int16_t MirvaleEngine::OutputObjects() {
  for (std::size_t i = 0; i < script_.objects.size(); ++i) {
    const ScriptObject& o = script_.objects[i];
    if (o.pass != pass || removed_[i]) continue;
    ApplyAttributes(o.attr1, state);
    DrawObject(o);
    ApplyAttributes(o.attr2, state);
  }
  return 1;
}

const QString& MirvaleEngine::LayoutInput(std::u16string_view text) {
  const qsizetype n = qsizetype(text.size());
  // Written in place while the buffer is this engine's alone; once the
  // layout holds a copy of it, a new one (the copy keeps its text).
  if (!input_.isDetached() || input_.capacity() < n) {
    input_ = QString(n, Qt::Uninitialized);
  } else {
    input_.resize(n);
  }
  // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (n > 0)
    std::memcpy(static_cast<void*>(input_.data()), text.data(), std::size_t(n) * sizeof(char16_t));
  return input_;
}

// Empties a member list for reuse. Up to 64 elements of capacity are kept between calls; a larger
// buffer is released. Two uses at the same time need two different lists.
std::vector<Primitive>& MirvaleEngine::Scratch(std::vector<Primitive>& list) {
  // A list grown by a long text is not kept at that size.
  constexpr std::size_t kKept = 64;
  if (list.capacity() > kKept) {
    std::vector<Primitive>().swap(list);
  } else {
    list.clear();
  }
  return list;
}

void MirvaleEngine::AddBoxAndLines(const QRect& box, std::vector<Primitive>& lines) {
  // Clears items_, so lines has to be another list; the callers pass lines_.
  std::vector<Primitive>& items = Scratch(items_);
  AddBox(state, box, items);
  if (items.empty()) {
    Add(std::move(lines));
  } else {
    items.insert(items.end(), std::make_move_iterator(lines.begin()),
                 std::make_move_iterator(lines.end()));
    Add(std::move(items));
  }
}

int32_t MirvaleEngine::CellWidth() const {
  // A positive width set for the cell wins. Otherwise the cell reaches to the right margin: a page
  // of 12240 with a margin of 720 and cell_x 1000 gives 10520. The result is at least 1.
  const int32_t w = ParseLong(cell_width);
  if (w > 0) return w;
  const int32_t page = settings.orientation == 2 ? settings.page_height : settings.page_width;
  return std::max<int32_t>(1, page - settings.margin_right - cell_x);
}

void MirvaleEngine::MeasureCell(std::u16string_view text, bool wrap) {
  // Without an output list the text is only laid out, not drawn. The shifts are left out because
  // they move the text without changing its height.
  measured_height_ = LayoutText(state, LayoutInput(text), 0, 0, CellWidth(), wrap, nullptr);
  measured_ = true;
}

void MirvaleEngine::DrawCell(std::u16string_view text, bool wrap) {
  const int32_t left = cell_x + shift_x;
  const int32_t top = cell_y + shift_y;
  const int32_t width = CellWidth();
  std::vector<Primitive>& lines = Scratch(lines_);
  int32_t used = LayoutText(state, LayoutInput(text), left, top, width, wrap, &lines);
  if (cell_clip > 0) {
    const int32_t end = cell_clip + shift_y;
    // cell_clip is a position on the page like cell_y, not a height. With the top at 1000, a clip
    // at 1500 and 800 used, the box becomes 500 high; a clip above the top gives 0.
    used = std::clamp(end - top, 0, used);
    std::erase_if(lines, [&](const Primitive& p) { return p.box.y() + p.box.height() > end; });
  }
  AddBoxAndLines(QRect(left, top, width, used), lines);
}

// ---- Output ----------------------------------------------------------------------------

int16_t MirvaleEngine::PrintPages(int16_t first, int16_t last) {
  if (pages_.empty()) return 0;
  const int16_t count = PageCount();
  // A range outside the document is narrowed, not refused. The last page is held to at least the
  // first, so 3 to 1 in a document of 5 pages prints page 3 alone.
  first = std::clamp<int16_t>(first, 1, count);
  last = std::clamp<int16_t>(last, first, count);
  SpoolRefusal refusal;
  // The folder is asked for at each print, so its checks run each time. An empty answer means
  // refused, with the reason in refusal.
  const std::string folder = spool_ ? spool_(refusal) : std::string();
  if (folder.empty()) {
    Fire(refusal.number,
         refusal.description.empty() ? u"no printer output folder" : refusal.description);
    return 0;
  }
  // The whole document, the range as the job's page range; a kept page is
  // decoded when its turn comes.
  Page scratch;
  // A document of its own for every job, whatever other processes or
  // apartments print at the same time; what a killed job left is swept.
  comrt::SweepStaleFiles(folder, "", ".pdf");
  std::string path;
  const int fd = comrt::CreateUniqueFile(folder, SafeFileName(job_name), ".pdf", path);
  if (fd < 0) {
    const SpoolRefusal notMade = FolderNotMade(folder, errno);
    Fire(notMade.number, notMade.description);
    return 0;
  }
  // Deletes the document on every way out from here, after a failure as well as after the job was
  // handed over. It must be declared after path, which it refers to.
  struct Remove {
    const std::string& path;
    ~Remove() { ::unlink(path.c_str()); }
  } removeWhenSent{path};
  bool written = false;
  {
    // The inner block closes the file before the printer system opens it by its path.
    QFile file;
    written = file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle) &&
              WritePdfPages(file, pages_.size(), QString::fromStdU16String(job_name),
                            [&](std::size_t i) { return PageAt(i, scratch, false); }) &&
              file.flush();
    // An open file owns the descriptor and closes it itself; when the open failed, it has to be
    // closed here.
    if (!file.isOpen()) ::close(fd);
  }
  if (!written) {
    const SpoolRefusal notWritten = FolderNotMade(folder, errno);
    Fire(notWritten.number, notWritten.description);
    return 0;
  }
  // One job on the printer, with every setting as an explicit option. The
  // engine's paper sources 12 and 13 are the paper bins 14 and 15.
  comrt::PrintTicket ticket;
  ticket.copies = settings.copies;
  ticket.collate = settings.collate == 1;
  ticket.duplex = settings.duplex;
  ticket.paperWidth = settings.page_width;
  ticket.paperHeight = settings.page_height;
  ticket.landscape = settings.orientation == 2;
  const int32_t source = settings.default_source;
  ticket.source = int16_t(source == 12 ? 14 : source == 13 ? 15 : source);
  ticket.quality = settings.print_quality;
  ticket.scale = settings.print_scale;
  ticket.firstPage = first;
  ticket.lastPage = last;
  std::string error;
  comrt::PrinterSystem& printers = comrt::Printers();
  // A result of 0 means that no job was confirmed.
  if (printers.Print(printer, path, Utf8(job_name), ticket, error) == 0) {
    // Taken without an answer is not refused: the job may still print.
    if (printers.LastJobUnanswered()) {
      Fire(kErrPrintUnanswered, comrt::from_utf8(printers.NotAnswering()));
      return 0;
    }
    Fire(kErrPrint, u"printing failed: " + comrt::from_utf8(error));
    return 0;
  }
  return 1;
}

void MirvaleEngine::SetSpoolFolder(std::string utf8_folder) {
  if (utf8_folder.empty()) {
    spool_ = nullptr;
    return;
  }
  // The folder is captured by value and made and checked when PrintPages calls this, not when it
  // is set.
  spool_ = [folder = std::move(utf8_folder)](SpoolRefusal& refusal) {
    return EnsureSpoolFolder(folder, refusal) ? folder : std::string();
  };
}

bool MirvaleEngine::EnsureSpoolFolder(const std::string& utf8_folder, SpoolRefusal& refusal) {
  std::string error;
  comrt::FolderRefusal kind = comrt::FolderRefusal::kNone;
  if (comrt::EnsurePrivateFolder(utf8_folder, error, kind)) return true;
  RefuseSpoolFolder(utf8_folder, error, kind, refusal);
  return false;
}

void MirvaleEngine::RefuseSpoolFolder(const std::string& utf8_folder, const std::string&,
                                      comrt::FolderRefusal kind, SpoolRefusal& refusal,
                                      const std::string& refused) {
  // The errno of the check that failed just before, for the caller to word.
  const int why = errno;
  switch (kind) {
    case comrt::FolderRefusal::kLink:
      refusal = {kErrPrintFolderLink, comrt::from_utf8(utf8_folder)};
      break;
    case comrt::FolderRefusal::kOtherUser:
      refusal = {kErrPrintFolderOthers, comrt::from_utf8(utf8_folder)};
      break;
    case comrt::FolderRefusal::kOthersMayWrite: {
      // No errno says this: the folder refused does, a folder on the way,
      // so a start of the folder being made (else that folder itself).
      const bool onTheWay = !refused.empty() && refused.size() <= utf8_folder.size() &&
                            utf8_folder.compare(0, refused.size(), refused) == 0;
      const std::size_t length = onTheWay ? refused.size() : utf8_folder.size();
      // The number is the length of the part that was refused: for /a/b/c with /a/b refused the
      // text is "4 /a/b/c". When the refused folder is not known or is not a start of the path,
      // the length of the whole path is given.
      refusal = {kErrPrintFolderOthersMayWrite,
                 comrt::from_utf8(std::to_string(length) + " " + utf8_folder)};
      break;
    }
    default:
      refusal = FolderNotMade(utf8_folder, why);
      break;
  }
}

int16_t MirvaleEngine::SavePageFile(const std::u16string& file, int16_t page) {
  // Unlike printing, a page outside the document is refused here instead of being narrowed to the
  // nearest one.
  if (page < 1 || page > PageCount() || file.empty()) return 0;
  const std::size_t index = std::size_t(page - 1);
  bool written = false;
  // A kept page is already in the form of the page file, so its bytes are written as they are,
  // without decoding.
  if (index < kept_.size()) {
    std::string buffer;
    std::string_view bytes;
    written = KeptBytes(kept_[index], buffer, bytes) && WritePageFileBytes(Utf8(file), bytes);
  } else {
    written = WritePageFile(Utf8(file), pages_[index]);
  }
  if (!written) {
    Fire(kErrPageFile, u"cannot write the page file " + file);
    return 0;
  }
  return 1;
}

// ---- Preview -----------------------------------------------------------------------------

PageView* MirvaleEngine::PreviewSurface() {
  // The view is made on the first request and only when an application exists or can be made;
  // otherwise the result is null. Until then RefreshPreview does nothing.
  if (!view_ && comrt::EnsureApplication()) view_ = std::make_unique<PageView>();
  RefreshPreview();
  return view_.get();
}

void MirvaleEngine::RefreshPreview() {
  if (!view_) return;
  const Page* page = nullptr;
  if (!pages_.empty()) {
    // A page number outside the document shows the nearest page. A kept page is decoded into a
    // member, so it outlives this call, and with its width factors put back.
    page = PageAt(std::size_t(std::clamp<int>(preview_page, 1, PageCount()) - 1), preview_scratch_,
                  true);
  }
  // page is null for an empty document or a kept page that cannot be decoded. A zoom of 0 or less
  // is raised to 1.
  view_->Show(page, std::max<int16_t>(preview_zoom, 1));
}

}  // namespace layout
