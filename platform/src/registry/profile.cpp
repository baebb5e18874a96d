// INI profile files.
#include "comrt/profile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/codepage.h"
#include "comrt/private_files.hpp"
#include "comrt/win32.h"

namespace {

// How the bytes of a file are read: as they are (A functions), or as UTF-8
// or Windows-1252 text (W functions).
enum class Enc { Bytes, Utf8, Ansi };

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t";

std::string_view trim(std::string_view s) {
  size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(kBlanks);
  return s.substr(b, e - b + 1);
}

std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Case folding for name comparison: ASCII always; the Latin-1 capitals
// where the encoding is known.
std::string fold(std::string_view s, Enc enc) {
  std::string out(s);
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 32);
    } else if (enc == Enc::Ansi && c >= 0xC0 && c <= 0xDE && c != 0xD7) {
      out[i] = static_cast<char>(c + 32);
    } else if (enc == Enc::Utf8 && c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = static_cast<char>(d + 0x20);
      ++i;
    }
  }
  return out;
}

// ---- The file --------------------------------------------------------------

struct RawLine {
  std::string content;  // without the line ending
  std::string eol;      // "\n", "\r\n", or empty for a last line without one
};

struct Document {
  bool exists = false;
  struct stat st {};
  std::string bom;
  std::string body;  // the text after the byte order mark, as read
  std::vector<RawLine> lines;

  // New lines end like the file's first line, or in the system's way.
  std::string eol() const {
    for (const RawLine& l : lines)
      if (!l.eol.empty()) return l.eol;
    return "\n";
  }
  std::string serialize() const {
    std::string out = bom;
    for (const RawLine& l : lines) out += l.content + l.eol;
    return out;
  }
};

enum class Kind { Blank, Comment, Section, Entry, Other };

struct Parsed {
  Kind kind;
  std::string_view name;   // section name or key
  std::string_view value;  // as it stands, quotes kept
  bool has_equals = false;
};

Parsed classify(std::string_view content) {
  std::string_view t = trim(content);
  if (t.empty()) return {Kind::Blank, {}, {}};
  if (t.front() == ';') return {Kind::Comment, {}, {}};
  if (t.front() == '[') {
    size_t close = t.rfind(']');
    if (close == std::string_view::npos || close == 0) return {Kind::Other, {}, {}};
    return {Kind::Section, trim(t.substr(1, close - 1)), {}};
  }
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {Kind::Entry, t, {}, false};
  return {Kind::Entry, trim(t.substr(0, eq)), trim(t.substr(eq + 1)), true};
}

void split_lines(Document& doc) {
  std::string_view text = doc.body;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    RawLine line;
    if (nl == std::string_view::npos) {
      line.content.assign(text.substr(start));
      start = text.size();
    } else {
      line.content.assign(text.substr(start, nl - start));
      line.eol = "\n";
      start = nl + 1;
    }
    if (!line.content.empty() && line.content.back() == '\r') {
      line.content.pop_back();
      line.eol.insert(0, "\r");
    }
    doc.lines.push_back(std::move(line));
  }
}

DWORD error_of(int err, DWORD otherwise) {
  switch (err) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ENOSPC:
    case EDQUOT:
      return ERROR_DISK_FULL;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return otherwise;
  }
}

// Whom a read is for: a lookup takes settings only from a file the user
// can trust (comrt::OpenTrustedFile); a change reads the file it replaces.
enum class Reading { kLookup, kChange };

// Reads the whole file. A missing file is an empty document and gives
// ERROR_FILE_NOT_FOUND; a file a lookup may not trust gives
// ERROR_ACCESS_DENIED. Neither ever blocks on a FIFO.
DWORD load(const std::string& path, Document& doc, Reading reading) {
  if (path.empty()) return ERROR_FILE_NOT_FOUND;
  int fd = -1;
  if (reading == Reading::kLookup) {
    comrt::FileDistrust distrust = comrt::FileDistrust::kNone;
    fd = comrt::OpenTrustedFile(path, distrust);
    if (distrust == comrt::FileDistrust::kMissing) return ERROR_FILE_NOT_FOUND;
    if (fd < 0) return ERROR_ACCESS_DENIED;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return error_of(errno, ERROR_READ_FAULT);
  }
  if (::fstat(fd, &doc.st) != 0 || !S_ISREG(doc.st.st_mode)) {
    ::close(fd);
    return ERROR_ACCESS_DENIED;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return error_of(err, ERROR_READ_FAULT);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  doc.exists = true;
  if (text.compare(0, kBom.size(), kBom) == 0) {
    doc.bom = kBom;
    text.erase(0, kBom.size());
  }
  doc.body = std::move(text);
  split_lines(doc);
  return ERROR_SUCCESS;
}

std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  char buf[64];
  std::snprintf(buf, sizeof buf, ".%x.%x.%llx", static_cast<unsigned>(::getpid()),
                counter.fetch_add(1), static_cast<unsigned long long>(now));
  return buf;
}

// Replaces the file at once: a reader sees the old file or the new one,
// never a part, and a crash leaves one of them whole.
DWORD save(const std::string& path, const Document& old, const std::string& data) {
  std::string target = path;
  if (old.exists) {
    // Write through a symbolic link rather than replace the link.
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      ::free(real);
    }
  }
  size_t slash = target.find_last_of('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = dir + "/." + base + temp_suffix();
    // A new file gets the usual mode less the umask; an existing file's mode
    // is put back below, before any data is written.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                old.exists ? 0600 : 0644);
    if (fd < 0 && errno == ENOENT) return ERROR_PATH_NOT_FOUND;
    if (fd < 0 && errno != EEXIST) return error_of(errno, ERROR_WRITE_FAULT);
  }
  if (fd < 0) return ERROR_WRITE_FAULT;

  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return error_of(err, ERROR_WRITE_FAULT);
  };
  if (old.exists) {
    // Keeping the group is best effort; the mode is not.
    if (::fchown(fd, old.st.st_uid, old.st.st_gid) != 0) {
    }
    if (::fchmod(fd, old.st.st_mode & 07777) != 0) return fail(errno);
  }
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return error_of(err, ERROR_WRITE_FAULT);
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return error_of(err, ERROR_WRITE_FAULT);
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ERROR_SUCCESS;
}

// ---- Writers' lock -----------------------------------------------------------

// Held by a writer from reading the file to putting the new one in its
// place, so that concurrent writers, in this process or another, each see
// the other's change and no key is lost. The lock is an advisory lock on the
// file itself; a writer that gets it after another one has replaced the
// file finds a new file under the name and locks that instead. While the
// file does not exist yet, the writers lock its folder.
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    if (path.empty()) return;
    // Every new attempt follows a change that another writer has finished,
    // so the writers as a whole always get on.
    for (;;) {
      int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        lock(fd);
        if (names(path, fd)) return;
        ::close(fd);
        fd_ = -1;
        continue;
      }
      if (errno != ENOENT) return;  // the write reports what is wrong
      fd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return;
      struct stat st;
      lock(fd);
      if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return;
      ::close(fd);
      fd_ = -1;
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  // A file system without advisory locks leaves the writers unguarded
  // rather than failing them.
  void lock(int fd) {
    fd_ = fd;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  static bool names(const std::string& path, int fd) {
    struct stat named;
    struct stat held;
    return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }
  static std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
  }

  int fd_ = -1;
};

// ---- Lookups (names already in the file's encoding) ------------------------

bool same(std::string_view a, const std::string& folded_b, Enc enc) {
  return fold(a, enc) == folded_b;
}

// Index of the first header of the section, or npos.
size_t find_section(const Document& doc, std::string_view name, Enc enc) {
  std::string want = fold(trim(name), enc);
  for (size_t i = 0; i < doc.lines.size(); ++i) {
    Parsed p = classify(doc.lines[i].content);
    if (p.kind == Kind::Section && same(p.name, want, enc)) return i;
  }
  return std::string::npos;
}

// One past the last line of the section whose header is at i.
size_t section_end(const Document& doc, size_t header) {
  size_t i = header + 1;
  while (i < doc.lines.size() && classify(doc.lines[i].content).kind != Kind::Section) ++i;
  return i;
}

std::optional<std::string> find_value(const Document& doc, std::string_view section,
                                      std::string_view key, Enc enc) {
  size_t h = find_section(doc, section, enc);
  if (h == std::string::npos) return std::nullopt;
  std::string want = fold(trim(key), enc);
  for (size_t i = h + 1, end = section_end(doc, h); i < end; ++i) {
    Parsed p = classify(doc.lines[i].content);
    if (p.kind == Kind::Entry && same(p.name, want, enc)) return std::string(unquote(p.value));
  }
  return std::nullopt;
}

// Adds name unless an equal one is there: lookups find only the first, so a
// list names each section or key once.
void add_distinct(std::vector<std::string>& names, std::vector<std::string>& folded,
                  std::string_view name, Enc enc) {
  std::string f = fold(name, enc);
  if (std::find(folded.begin(), folded.end(), f) != folded.end()) return;
  folded.push_back(std::move(f));
  names.emplace_back(name);
}

std::vector<std::string> section_names(const Document& doc, Enc enc) {
  std::vector<std::string> names, folded;
  for (const RawLine& l : doc.lines) {
    Parsed p = classify(l.content);
    if (p.kind == Kind::Section && !p.name.empty()) add_distinct(names, folded, p.name, enc);
  }
  return names;
}

// Key names, or with whole_lines the "key=value" lines of a section.
std::vector<std::string> section_entries(const Document& doc, std::string_view section, Enc enc,
                                         bool whole_lines) {
  std::vector<std::string> out, folded;
  size_t h = find_section(doc, section, enc);
  if (h == std::string::npos) return out;
  for (size_t i = h + 1, end = section_end(doc, h); i < end; ++i) {
    Parsed p = classify(doc.lines[i].content);
    if (p.kind != Kind::Entry || p.name.empty()) continue;
    if (!whole_lines) {
      add_distinct(out, folded, p.name, enc);
      continue;
    }
    std::string item(p.name);
    if (p.has_equals) item += "=" + std::string(p.value);
    out.push_back(std::move(item));
  }
  return out;
}

// ---- Edits -----------------------------------------------------------------

// Makes sure the last line ends, so that a line can follow it.
void end_last_line(Document& doc) {
  if (!doc.lines.empty() && doc.lines.back().eol.empty()) doc.lines.back().eol = doc.eol();
}

void append_section(Document& doc, std::string_view section, std::vector<std::string> entries) {
  std::string eol = doc.eol();
  end_last_line(doc);
  if (!doc.lines.empty() && classify(doc.lines.back().content).kind != Kind::Blank)
    doc.lines.push_back({"", eol});
  doc.lines.push_back({"[" + std::string(section) + "]", eol});
  for (std::string& e : entries) doc.lines.push_back({std::move(e), eol});
}

void set_key(Document& doc, std::string_view section, std::string_view key, std::string_view value,
             Enc enc) {
  size_t h = find_section(doc, section, enc);
  if (h == std::string::npos) {
    append_section(doc, section, {std::string(key) + "=" + std::string(value)});
    return;
  }
  std::string want = fold(trim(key), enc);
  size_t end = section_end(doc, h);
  size_t last_entry = h;
  for (size_t i = h + 1; i < end; ++i) {
    Parsed p = classify(doc.lines[i].content);
    if (p.kind != Kind::Entry) continue;
    if (same(p.name, want, enc)) {
      doc.lines[i].content = std::string(p.name) + "=" + std::string(value);
      return;
    }
    last_entry = i;
  }
  std::string eol = doc.eol();
  if (doc.lines[last_entry].eol.empty()) doc.lines[last_entry].eol = eol;
  doc.lines.insert(doc.lines.begin() + static_cast<ptrdiff_t>(last_entry) + 1,
                   RawLine{std::string(key) + "=" + std::string(value), eol});
}

void delete_key(Document& doc, std::string_view section, std::string_view key, Enc enc) {
  size_t h = find_section(doc, section, enc);
  if (h == std::string::npos) return;
  std::string want = fold(trim(key), enc);
  size_t end = section_end(doc, h);
  for (size_t i = end; i-- > h + 1;) {
    Parsed p = classify(doc.lines[i].content);
    if (p.kind == Kind::Entry && same(p.name, want, enc))
      doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(i));
  }
}

// Removes every section of that name, header and lines.
void delete_section(Document& doc, std::string_view section, Enc enc) {
  for (size_t h; (h = find_section(doc, section, enc)) != std::string::npos;) {
    size_t end = section_end(doc, h);
    doc.lines.erase(doc.lines.begin() + static_cast<ptrdiff_t>(h),
                    doc.lines.begin() + static_cast<ptrdiff_t>(end));
  }
}

// ---- Copying out -----------------------------------------------------------

template <class Ch>
DWORD copy_text(const std::basic_string<Ch>& s, Ch* out, DWORD size) {
  if (!out || size == 0) return 0;
  size_t n = std::min<size_t>(s.size(), size - 1);
  std::copy_n(s.data(), n, out);
  out[n] = 0;
  SetLastError(n < s.size() ? ERROR_MORE_DATA : ERROR_SUCCESS);
  return static_cast<DWORD>(n);
}

template <class Ch>
DWORD copy_list(const std::vector<std::basic_string<Ch>>& items, Ch* out, DWORD size) {
  if (!out || size == 0) return 0;
  if (size == 1) {
    out[0] = 0;
    return 0;
  }
  std::basic_string<Ch> joined;
  for (const auto& item : items) {
    joined += item;
    joined += Ch(0);
  }
  if (joined.size() + 1 <= size) {
    std::copy_n(joined.data(), joined.size(), out);
    out[joined.size()] = 0;
    if (joined.empty()) out[1] = 0;
    return static_cast<DWORD>(joined.size());
  }
  std::copy_n(joined.data(), size - 2, out);
  out[size - 2] = 0;
  out[size - 1] = 0;
  SetLastError(ERROR_MORE_DATA);
  return size - 2;
}

// ---- The two text forms ----------------------------------------------------

template <class Ch>
struct Form;

template <>
struct Form<char> {
  using String = std::string;
  static std::string path(const char* name) { return name ? std::string(name) : std::string(); }
  static Enc encoding(const Document&) { return Enc::Bytes; }
  static std::optional<std::string> in(std::basic_string_view<char> s, Enc) {
    return std::string(s);
  }
  static std::string out(std::string_view s, Enc) { return std::string(s); }
};

template <>
struct Form<char16_t> {
  using String = std::u16string;
  static std::string path(const char16_t* name) {
    return name ? comrt::to_utf8(name) : std::string();
  }
  static Enc encoding(const Document& doc) {
    return comrt::is_valid_utf8(doc.body) ? Enc::Utf8 : Enc::Ansi;
  }
  // Text the file's encoding cannot hold gives nothing.
  static std::optional<std::string> in(std::u16string_view s, Enc enc) {
    if (enc == Enc::Utf8) return comrt::to_utf8(s);
    bool lossy = false;
    std::string out = comrt::to_ansi(s, &lossy);
    if (lossy) return std::nullopt;
    return out;
  }
  static std::u16string out(std::string_view s, Enc enc) {
    return enc == Enc::Ansi ? comrt::from_ansi(s) : comrt::from_utf8(s);
  }
};

template <class Ch>
std::string file_path(const Ch* name) {
  std::string path = Form<Ch>::path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

template <class Ch>
std::basic_string_view<Ch> view(const Ch* s) {
  return s ? std::basic_string_view<Ch>(s) : std::basic_string_view<Ch>();
}

template <class Ch>
bool has_line_break(const Ch* s) {
  for (; s && *s; ++s)
    if (*s == Ch('\r') || *s == Ch('\n')) return true;
  return false;
}

template <class Ch>
std::vector<typename Form<Ch>::String> convert_out(const std::vector<std::string>& items, Enc enc) {
  std::vector<typename Form<Ch>::String> out;
  out.reserve(items.size());
  for (const std::string& s : items) out.push_back(Form<Ch>::out(s, enc));
  return out;
}

// The files a thread's lookups read while a comrt::ProfileReadScope lives
// on it: each path is read (and checked) once, and read again after any
// change this process makes to any profile file.
struct ReadFile {
  std::string path;
  DWORD err;
  Document doc;
};
struct ReadCache {
  int depth = 0;
  unsigned long changes = 0;
  std::vector<ReadFile> files;
};
thread_local ReadCache t_reads;
// Counts the changes written by any thread of the process.
std::atomic<unsigned long> g_changes{0};

// Loads the file for reading; a file that cannot be read reads as empty.
template <class Ch>
Document read_doc(const Ch* file) {
  const std::string path = file_path(file);
  ReadCache& reads = t_reads;
  const unsigned long changes = g_changes.load();
  if (reads.depth > 0) {
    if (reads.changes != changes) {
      reads.files.clear();
      reads.changes = changes;
    }
    for (const ReadFile& f : reads.files)
      if (f.path == path) {
        SetLastError(f.err);
        return f.doc;
      }
  }
  Document doc;
  DWORD err = load(path, doc, Reading::kLookup);
  if (err != ERROR_SUCCESS) doc = Document{};
  // Kept only when no change was made while it was read.
  if (reads.depth > 0 && g_changes.load() == changes) reads.files.push_back({path, err, doc});
  SetLastError(err);
  return doc;
}

template <class Ch>
DWORD get_string(const Ch* app, const Ch* key, const Ch* def, Ch* out, DWORD size, const Ch* file) {
  Document doc = read_doc(file);
  Enc enc = Form<Ch>::encoding(doc);
  if (!app) return copy_list(convert_out<Ch>(section_names(doc, enc), enc), out, size);
  auto section = Form<Ch>::in(view(app), enc);
  if (!key) {
    std::vector<std::string> keys;
    if (section) keys = section_entries(doc, *section, enc, false);
    return copy_list(convert_out<Ch>(keys, enc), out, size);
  }
  auto name = Form<Ch>::in(view(key), enc);
  std::optional<std::string> value;
  if (section && name) value = find_value(doc, *section, *name, enc);
  if (value) return copy_text(Form<Ch>::out(*value, enc), out, size);

  typename Form<Ch>::String fallback(view(def));
  while (!fallback.empty() && fallback.back() == Ch(' ')) fallback.pop_back();
  DWORD n = copy_text(fallback, out, size);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return n;
}

template <class Ch>
DWORD get_section(const Ch* app, Ch* out, DWORD size, const Ch* file) {
  Document doc = read_doc(file);
  Enc enc = Form<Ch>::encoding(doc);
  std::vector<std::string> lines;
  if (auto section = app ? Form<Ch>::in(view(app), enc) : std::nullopt)
    lines = section_entries(doc, *section, enc, true);
  return copy_list(convert_out<Ch>(lines, enc), out, size);
}

template <class Ch>
UINT get_int(const Ch* app, const Ch* key, INT def, const Ch* file) {
  if (!app || !key) return static_cast<UINT>(def);
  Document doc = read_doc(file);
  Enc enc = Form<Ch>::encoding(doc);
  auto section = Form<Ch>::in(view(app), enc);
  auto name = Form<Ch>::in(view(key), enc);
  std::optional<std::string> value;
  if (section && name) value = find_value(doc, *section, *name, enc);
  if (!value || value->empty()) return static_cast<UINT>(def);
  // The digits are ASCII in every encoding, so the bytes serve.
  std::string_view v = *value;
  size_t i = 0;
  bool negative = false;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    n = n * 10 + (v[i] - '0');
    if (n > int64_t{INT_MAX} + 1) n = int64_t{INT_MAX} + 1;
  }
  if (negative) n = -n;
  n = std::clamp<int64_t>(n, INT_MIN, INT_MAX);
  return static_cast<UINT>(static_cast<int32_t>(n));
}

BOOL fail(DWORD err) {
  SetLastError(err);
  return FALSE;
}

// Loads the file for a change; only a missing file may be made new.
template <class Ch>
DWORD write_doc(const Ch* file, Document& doc, std::string& path) {
  path = file_path(file);
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  DWORD err = load(path, doc, Reading::kChange);
  if (err == ERROR_FILE_NOT_FOUND && !doc.exists) return ERROR_SUCCESS;
  return err;
}

template <class Ch>
BOOL commit(const std::string& path, const Document& before_edit, const std::string& original,
            const Document& edited) {
  std::string data = edited.serialize();
  if (before_edit.exists && data == original) return TRUE;
  if (!before_edit.exists && edited.lines.empty()) return TRUE;
  DWORD err = save(path, before_edit, data);
  // Whatever the save left, the files the lookups keep are read again.
  g_changes.fetch_add(1);
  if (err != ERROR_SUCCESS) return fail(err);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

template <class Ch>
BOOL write_string(const Ch* app, const Ch* key, const Ch* value, const Ch* file) {
  if (!app) return key || value ? fail(ERROR_INVALID_PARAMETER) : TRUE;
  if (has_line_break(app) || has_line_break(key) || has_line_break(value))
    return fail(ERROR_INVALID_PARAMETER);
  Document doc;
  std::string path = file_path(file);
  const WriteLock lock(path);
  if (DWORD err = write_doc(file, doc, path)) return fail(err);
  Enc enc = doc.exists ? Form<Ch>::encoding(doc) : Enc::Utf8;
  if constexpr (std::is_same_v<Ch, char>) enc = Enc::Bytes;
  auto section = Form<Ch>::in(view(app), enc);
  auto name = key ? Form<Ch>::in(view(key), enc) : std::optional<std::string>("");
  auto text = value ? Form<Ch>::in(view(value), enc) : std::optional<std::string>("");
  if (!section || !name || !text) return fail(ERROR_NO_UNICODE_TRANSLATION);

  std::string original = doc.serialize();
  Document edited = doc;
  if (!key)
    delete_section(edited, *section, enc);
  else if (!value)
    delete_key(edited, *section, *name, enc);
  else
    set_key(edited, *section, *name, *text, enc);
  return commit<Ch>(path, doc, original, edited);
}

template <class Ch>
BOOL write_section(const Ch* app, const Ch* list, const Ch* file) {
  if (!app || has_line_break(app)) return fail(ERROR_INVALID_PARAMETER);
  std::vector<std::basic_string_view<Ch>> entries;
  for (const Ch* p = list; p && *p; p += entries.back().size() + 1) {
    entries.emplace_back(p);
    if (has_line_break(p)) return fail(ERROR_INVALID_PARAMETER);
  }
  Document doc;
  std::string path = file_path(file);
  const WriteLock lock(path);
  if (DWORD err = write_doc(file, doc, path)) return fail(err);
  Enc enc = doc.exists ? Form<Ch>::encoding(doc) : Enc::Utf8;
  if constexpr (std::is_same_v<Ch, char>) enc = Enc::Bytes;
  auto section = Form<Ch>::in(view(app), enc);
  std::vector<std::string> lines;
  for (auto e : entries) {
    auto line = Form<Ch>::in(e, enc);
    if (!line) return fail(ERROR_NO_UNICODE_TRANSLATION);
    lines.push_back(std::move(*line));
  }
  if (!section) return fail(ERROR_NO_UNICODE_TRANSLATION);

  std::string original = doc.serialize();
  Document edited = doc;
  if (!list) {
    delete_section(edited, *section, enc);
    return commit<Ch>(path, doc, original, edited);
  }
  size_t h = find_section(edited, *section, enc);
  if (h == std::string::npos) {
    append_section(edited, *section, std::move(lines));
    return commit<Ch>(path, doc, original, edited);
  }
  // Blank lines that separate the section from the next one stay.
  size_t keep_from = section_end(edited, h);
  while (keep_from > h + 1 && classify(edited.lines[keep_from - 1].content).kind == Kind::Blank)
    --keep_from;
  std::string eol = edited.eol();
  if (edited.lines[h].eol.empty()) edited.lines[h].eol = eol;
  std::vector<RawLine> fresh;
  for (std::string& l : lines) fresh.push_back({std::move(l), eol});
  edited.lines.erase(edited.lines.begin() + static_cast<ptrdiff_t>(h) + 1,
                     edited.lines.begin() + static_cast<ptrdiff_t>(keep_from));
  edited.lines.insert(edited.lines.begin() + static_cast<ptrdiff_t>(h) + 1, fresh.begin(),
                      fresh.end());
  return commit<Ch>(path, doc, original, edited);
}

template <class F>
auto guarded(F&& f, decltype(f()) on_failure) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  } catch (...) {
    SetLastError(ERROR_INVALID_FUNCTION);
  }
  return on_failure;
}

}  // namespace

namespace comrt {

ProfileReadScope::ProfileReadScope() { ++t_reads.depth; }

ProfileReadScope::~ProfileReadScope() {
  if (--t_reads.depth == 0) t_reads.files.clear();
}

}  // namespace comrt

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName) {
  return guarded(
      [&] {
        return get_string(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
      },
      DWORD{0});
}
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName) {
  return guarded(
      [&] {
        return get_string(lpAppName, lpKeyName, lpDefault, lpReturnedString, nSize, lpFileName);
      },
      DWORD{0});
}

UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName) {
  return guarded([&] { return get_int(lpAppName, lpKeyName, nDefault, lpFileName); },
                 static_cast<UINT>(nDefault));
}
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName) {
  return guarded([&] { return get_int(lpAppName, lpKeyName, nDefault, lpFileName); },
                 static_cast<UINT>(nDefault));
}

DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                LPCWSTR lpFileName) {
  return guarded([&] { return get_section(lpAppName, lpReturnedString, nSize, lpFileName); },
                 DWORD{0});
}
DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                LPCSTR lpFileName) {
  return guarded([&] { return get_section(lpAppName, lpReturnedString, nSize, lpFileName); },
                 DWORD{0});
}

DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName) {
  return guarded(
      [&] {
        return get_string<char16_t>(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
      },
      DWORD{0});
}
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName) {
  return guarded(
      [&] {
        return get_string<char>(nullptr, nullptr, nullptr, lpszReturnBuffer, nSize, lpFileName);
      },
      DWORD{0});
}

BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                LPCWSTR lpFileName) {
  return guarded([&] { return write_string(lpAppName, lpKeyName, lpString, lpFileName); },
                 BOOL{FALSE});
}
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName) {
  return guarded([&] { return write_string(lpAppName, lpKeyName, lpString, lpFileName); },
                 BOOL{FALSE});
}

BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName) {
  return guarded([&] { return write_section(lpAppName, lpString, lpFileName); }, BOOL{FALSE});
}
BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName) {
  return guarded([&] { return write_section(lpAppName, lpString, lpFileName); }, BOOL{FALSE});
}
