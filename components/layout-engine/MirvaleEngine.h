// The print and preview engine behind the control's dispatch interface:
// the loaded script's objects by pass, the drawing state, output blocks
// and stored sections, table cells, the pages, page files, printing and
// the preview surface. The server (LayoutEngineServer.cpp) maps each DISPID
// onto one member here.
#ifndef LAYOUTENGINE_MIRVALEENGINE_H
#define LAYOUTENGINE_MIRVALEENGINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "DrawState.h"
#include "KeptPageFile.h"
#include "LayoutScript.h"
#include "PageModel.h"
#include "comrt/private_files.hpp"
#include "comrt/text_index.hpp"

namespace layout {

class PageView;

// Error numbers of the error event.
enum EngineError : int16_t {
  kErrScript = 1,     // the script could not be read or parsed
  kErrPageLimit = 2,  // more pages than the page count can hold
  kErrPageFile = 3,   // a page file could not be written
  kErrPrint = 4,      // printing failed
  // The spool folder (or the folder above it) refused; the event's text is
  // the folder.
  kErrPrintFolderLink = 5,    // a symlink
  kErrPrintFolderOthers = 6,  // another user's
  // The job's document cannot be made in the spool folder (the folder
  // itself, or the file in it); the event's text is "<errno> <folder>".
  kErrPrintFolderNotMade = 7,
  // The print server took the job's request and gave no answer: the job
  // may print once it answers again. The event's text is the server.
  kErrPrintUnanswered = 8,
  // A folder on the way to the spool folder may be written by other
  // users; the event's text is "<length> <folder>": the folder being made
  // and, as its first <length> bytes, the folder refused.
  kErrPrintFolderOthersMayWrite = 9,
};

// Why no spool folder serves a job: the error event's number and text.
struct SpoolRefusal {
  int16_t number = kErrPrint;
  std::u16string description;
};

struct PrintSettings {
  int32_t page_size = 9;  // A4
  int32_t margin_left = 0, margin_top = 0, margin_right = 0, margin_bottom = 0;
  int32_t duplex = 1, print_quality = 0, default_source = 0, collate = 0;
  int16_t copies = 1, print_scale = 100;
  int32_t orientation = 1;
  int32_t page_width = 11906, page_height = 16838;
};

class MirvaleEngine {
 public:
  using ErrorSink = std::function<void(int16_t number, const std::u16string& description)>;

  MirvaleEngine();
  ~MirvaleEngine();
  MirvaleEngine(const MirvaleEngine&) = delete;
  MirvaleEngine& operator=(const MirvaleEngine&) = delete;

  void SetErrorSink(ErrorSink sink) { sink_ = std::move(sink); }
  // Where PrintPages writes each job's PDF until the printer system has
  // it: a folder of this user's alone, checked before every job (made with
  // mode 0700 when missing; a symlink or another user's folder is refused).
  // "" prints nothing.
  void SetSpoolFolder(std::string utf8_folder);
  // The same, with the folder found anew (and its path checked) for every
  // job: empty with the refusal when there is none to use.
  using SpoolSource = std::function<std::string(SpoolRefusal& refusal)>;
  void SetSpoolSource(SpoolSource source) { spool_ = std::move(source); }
  // The check of one folder on the way to the spool folder: made with mode
  // 0700 when missing, narrowed when this user's, refused as a symlink or
  // another user's (the refusal names it) or when it cannot be used.
  static bool EnsureSpoolFolder(const std::string& utf8_folder, SpoolRefusal& refusal);
  // The refusal of a folder on that way, by the platform's kind of refusal.
  // refused: the folder on the way that the platform refused, when it
  // says so. error, the platform's English text, is no part of it: the
  // component words the refusal.
  static void RefuseSpoolFolder(const std::string& utf8_folder, const std::string& error,
                                comrt::FolderRefusal kind, SpoolRefusal& refusal,
                                const std::string& refused = {});

  PrintSettings settings;
  void SetPageSize(int32_t code);
  std::map<int, int64_t> init_values;  // start values the component puts (by DISPID)

  // Script and document state.
  int16_t LoadScriptFile(const std::u16string& path);
  int16_t Passes() const { return int16_t(script_.passes); }
  const std::string& ScriptBytes() const { return script_bytes_; }
  void ClearDocument();
  void ResetDocument();
  void ResetEngine();

  // Passes and objects.
  int16_t pass = 1;
  int16_t ObjectCount() const;
  // The name of the index-th object of the pass (empty when there is none);
  // it stays valid until the objects change.
  std::u16string_view ObjectName(int16_t index) const;
  int16_t RemoveObject(std::u16string_view name);
  int16_t SelectObject(std::u16string_view name);
  ScriptObject* Selected();
  int32_t SelectedY2();
  int16_t SetObjectText(std::u16string_view name, std::u16string_view text);
  int16_t SetObjectAttributes(const std::u16string& name, const std::u16string& attributes,
                              int16_t which);
  std::u16string GetObjectAttribute(const std::u16string& name, const std::u16string& key);
  int16_t ModifyObject(const std::u16string& name, const int32_t values[4],
                       const std::u16string& text, int32_t kind);
  int16_t AdjustObject(std::u16string_view name, int32_t position, bool vertical);
  int32_t shift_x = 0, shift_y = 0;

  // Saved object states.
  int16_t SaveObjectState(const std::u16string& name, const std::u16string& key);
  int16_t RestoreObjectState(const std::u16string& name, const std::u16string& key);
  void ClearSavedObjects() { saved_.clear(); }
  int16_t SavedCount() const { return int16_t(saved_.size()); }
  std::u16string SavedName(int16_t index) const;

  // Drawing.
  DrawState state;
  int16_t BeginOutput();
  int16_t EndOutput();
  int16_t NewPage();
  int16_t PrintText(int32_t x, int32_t y, const std::u16string& text);
  int16_t DrawPicture(const std::u16string& file, int32_t x, int32_t y, int32_t cx, int32_t cy);
  int16_t OutputObjects();
  int16_t StoreSection(int16_t mode, const std::u16string& name);
  int16_t PlaceSection(const std::u16string& name);

  // Table cells: the cursor, the cell width (the table text) and the height
  // last measured.
  int32_t cell_x = 0, cell_y = 0;
  int32_t cell_clip = 0;  // cells drawn end here (0: no end)
  std::u16string cell_width;
  void MeasureCell(std::u16string_view text, bool wrap);
  void DrawCell(std::u16string_view text, bool wrap);

  // Output.
  int16_t PageCount() const { return int16_t(pages_.size()); }
  // The selected printer; empty: the default printer of the process at
  // the time of printing (so a print run's default-printer switch holds).
  std::string printer;
  std::u16string job_name;
  int32_t print_flag = 0;
  int16_t PrintPages(int16_t first, int16_t last);
  int16_t SavePageFile(const std::u16string& file, int16_t page);

  // Preview.
  int16_t preview_page = 1;
  int16_t preview_zoom = 100;
  void RefreshPreview();
  PageView* PreviewSurface();

 private:
  ScriptObject* Find(std::u16string_view name);
  std::vector<Primitive>* Target();
  void Add(std::vector<Primitive>&& items);
  void DrawObject(const ScriptObject& obj);
  int32_t CellWidth() const;
  // A text as the layout takes it, in the engine's own buffer: a text the
  // layout finds among the texts it fitted before is not copied again (the
  // buffer is made anew only once the layout keeps it).
  const QString& LayoutInput(std::u16string_view text);
  // The primitives of one cell or object before they go onto the page, in
  // lists the engine keeps from call to call.
  std::vector<Primitive>& Scratch(std::vector<Primitive>& list);
  void AddBoxAndLines(const QRect& box, std::vector<Primitive>& lines);
  void Fire(int16_t number, const std::u16string& description);

  struct Saved {
    std::u16string key;
    ScriptObject object;
    bool removed = false;
  };
  struct Mark {
    std::size_t page = 0;   // pages before the block
    std::size_t items = 0;  // items of the last page before the block
    bool pending = false;
  };

  Script script_;
  QString input_;
  std::vector<Primitive> lines_, items_;
  // The bytes the last LoadScriptFile read, as the file was checked then.
  std::string script_bytes_;
  // The script's objects by name, in script order (Find), made at the first
  // look-up after the script or a name's text changed: the index gives the
  // first object of a name, next_named_ the next object of the same name
  // after each (kNoObject: none).
  static constexpr std::size_t kNoObject = comrt::TextIndex::npos;
  comrt::TextIndex by_name_;
  auto NameAt() const {
    return [this](std::size_t i) -> std::u16string_view { return script_.objects[i].name; };
  }
  std::vector<std::size_t> next_named_;
  bool by_name_made_ = false;
  std::vector<bool> removed_;
  // Where ObjectName found the last name; set back whenever the script or
  // an object's removal changes.
  struct NameCursor {
    int pass = 0;
    int16_t index = 0;     // the number of the name found last
    std::size_t next = 0;  // the object after it
  };
  mutable NameCursor name_cursor_;
  std::vector<Saved> saved_;
  ScriptObject* selected_ = nullptr;
  bool measured_ = false;
  int32_t measured_height_ = 0;

  // The document's pages. The pages before the current one are kept as
  // their page-file bytes in the document's file of finished pages (in
  // memory only where that file cannot be written): a long document's
  // pages are never all held at once. A kept page's entry in pages_ holds
  // its size only; a stored section that takes pages back makes them
  // display lists again.
  struct KeptPage {
    uint64_t offset = 0;  // where its bytes are in kept_file_
    std::size_t size = 0;
    bool in_file = false;
    std::string bytes;  // its bytes when they are not in the file
    // The preview-only width factors the page file does not carry.
    std::vector<std::pair<uint32_t, double>> width_factors;
  };
  std::vector<Page> pages_;
  std::vector<KeptPage> kept_;  // the first kept_.size() pages
  KeptPageFile kept_file_;
  // The bytes of a kept page: from the file into buffer, or its own.
  bool KeptBytes(const KeptPage& kept, std::string& buffer, std::string_view& bytes) const;
  void KeepFinishedPages();
  void ThawPagesFrom(std::size_t index);
  // Page index (0-based) as it can be drawn: the page itself, or the kept
  // page decoded into scratch (null when it cannot be decoded).
  const Page* PageAt(std::size_t index, Page& scratch, bool preview) const;
  Page preview_scratch_;
  bool new_page_pending_ = true;
  bool page_limit_reported_ = false;
  bool in_block_ = false;
  Mark block_start_;
  bool have_closed_block_ = false;
  Mark closed_start_;
  std::size_t closed_pages_ = 0;
  std::map<std::u16string, std::vector<Primitive>> sections_;

  std::unique_ptr<PageView> view_;
  ErrorSink sink_;
  SpoolSource spool_;
};

}  // namespace layout

#endif
