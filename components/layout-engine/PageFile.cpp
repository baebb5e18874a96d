/*
 * Turns a laid-out page into a flat run of bytes and back, and keeps such pages as files from
 * which a PDF can be drawn later. Writer and Reader must agree field by field, since the bytes
 * carry no tags to resynchronise on. A write goes to a temporary file that is renamed into place,
 * after which the file's identity is noted in a map shared by all threads under one lock. A read
 * checks the opened file against that map before decoding it. The PDF path repeats this read for
 * one page after another.
 */
#include "PageFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace layout {
namespace {

// Put writes it little-endian, so a page file begins with the bytes 47 50 56 4D.
constexpr uint32_t kMagic = 0x4D565047;  // "MVPG"
// DecodePage takes this number alone, so any change to the layout of the records needs a new one.
constexpr uint32_t kVersion = 2;
// 67,108,864 bytes. The limit is tested before memory is taken for a file's contents.
constexpr std::size_t kMaxFileBytes = std::size_t(64) << 20;
// Even 20000 × 20000 pixels of 4 bytes make 1,600,000,000, which still fits an unsigned 32-bit
// size.
constexpr int32_t kMaxImageSide = 20000;
// Coordinates, extents and offsets in twips: far beyond any page, and far
// from overflowing when added up.
constexpr int32_t kMaxTwips = 1 << 24;
// The four bits add up to 15, the highest style DecodePage accepts.
constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8;

class Writer {
 public:
  // The argument's type decides how many bytes go out, so callers cast to the width the format
  // states.
  template <class T>
  void Put(T value) {
    char raw[sizeof(T)];
    qToLittleEndian(value, raw);
    out_.append(raw, sizeof(T));
  }
  void PutDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Put(bits);
  }
  void PutString(const QString& s) {
    Put(uint32_t(s.size()));
    // Here the UTF-16 units already lie in the file's byte order and go out in one copy; otherwise
    // each is swapped by Put.
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
      out_.append(reinterpret_cast<const char*>(s.utf16()), std::size_t(s.size()) * 2);
    } else {
      for (const QChar c : s) Put(c.unicode());
    }
  }
  // Moves the buffer out, so this is the last call on a Writer.
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class Reader {
 public:
  explicit Reader(std::string_view in) : in_(in) {}
  template <class T>
  bool Get(T& value) {
    // The subtraction cannot wrap, because at_ moves only after a check that the bytes are there.
    if (in_.size() - at_ < sizeof(T)) return false;
    value = qFromLittleEndian<T>(in_.data() + at_);
    at_ += sizeof(T);
    return true;
  }
  bool GetDouble(double& value) {
    uint64_t bits = 0;
    if (!Get(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    // NaN and infinities are refused here, so positions worked out from the value stay finite.
    return std::isfinite(value);
  }
  bool GetString(QString& s) {
    uint32_t n = 0;
    // Halving what is left, instead of doubling n, keeps a huge length from overflowing. With 7
    // bytes left, 3 units pass and 4 do not.
    if (!Get(n) || (in_.size() - at_) / 2 < n) return false;
    s.resize(qsizetype(n));
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
      std::memcpy(s.data(), in_.data() + at_, std::size_t(n) * 2);
    } else {
      for (uint32_t i = 0; i < n; ++i)
        s[i] = QChar(qFromLittleEndian<uint16_t>(in_.data() + at_ + 2 * i));
    }
    at_ += std::size_t(n) * 2;
    return true;
  }
  // Hands out a pointer into the input without copying; it is good only as long as the input's own
  // bytes are.
  const char* Take(std::size_t n) {
    if (in_.size() - at_ < n) return nullptr;
    const char* p = in_.data() + at_;
    at_ += n;
    return p;
  }
  bool AtEnd() const { return at_ == in_.size(); }
  std::size_t Left() const { return in_.size() - at_; }

 private:
  std::string_view in_;
  std::size_t at_ = 0;
};

// Bold and underlined text gives 1 + 4 = 5.
uint8_t StyleBits(const QFont& f) {
  return uint8_t((f.bold() ? kBold : 0) | (f.italic() ? kItalic : 0) |
                 (f.underline() ? kUnderline : 0) | (f.strikeOut() ? kStrikeOut : 0));
}

// The value is 0xAARRGGBB: opaque red, 0xFFFF0000, is stored as 00 00 FF FF.
void PutColor(Writer& w, const QColor& c) { w.Put(uint32_t(c.rgba())); }

bool InTwips(int32_t v) { return v >= -kMaxTwips && v <= kMaxTwips; }

}  // namespace

std::string EncodePage(const Page& page) {
  // The fonts first: texts name them by their place in the table.
  std::vector<QFont> fonts;
  // Runs parallel to the items; entries of items that are not texts stay 0 and are not written.
  std::vector<uint32_t> fontOf(page.items.size(), 0);
  std::size_t last = 0;
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const Primitive& p = page.items[i];
    if (p.type != Primitive::kText) continue;
    // Texts come in runs of one font: try the last one before the table.
    if (last >= fonts.size() || !(fonts[last] == p.font)) {
      // A search without a match ends with last at the table's size, which is the very place
      // push_back then fills. Texts in fonts A, B, A give the table A, B and the indices 0, 1, 0.
      for (last = 0; last < fonts.size() && !(fonts[last] == p.font); ++last) {
      }
      if (last == fonts.size()) fonts.push_back(p.font);
    }
    fontOf[i] = uint32_t(last);
  }
  Writer w;
  w.Put(kMagic);
  w.Put(kVersion);
  w.Put(int32_t(page.width));
  w.Put(int32_t(page.height));
  w.Put(uint32_t(fonts.size()));
  w.Put(uint32_t(page.items.size()));
  for (const QFont& f : fonts) {
    w.PutString(f.family());
    w.Put(int32_t(f.pixelSize()));
    w.Put(StyleBits(f));
  }
  for (std::size_t i = 0; i < page.items.size(); ++i) {
    const Primitive& p = page.items[i];
    w.Put(uint8_t(p.type));
    w.Put(int32_t(p.box.left()));
    w.Put(int32_t(p.box.top()));
    w.Put(int32_t(p.box.width()));
    w.Put(int32_t(p.box.height()));
    PutColor(w, p.color);
    switch (p.type) {
      case Primitive::kText:
        w.Put(fontOf[i]);
        w.PutString(p.text);
        w.Put(int32_t(p.baseline));
        w.Put(int32_t(p.align));
        w.Put(int16_t(p.angle));
        w.PutDouble(p.advance);
        break;
      case Primitive::kLine:
      case Primitive::kRect:
        w.Put(int32_t(p.pen_width));
        w.Put(int32_t(p.pen_style));
        w.Put(uint8_t(p.fill.isValid() ? 1 : 0));
        // The colour is written even when there is no fill, so the record keeps its length; the
        // flag before it tells no fill from a transparent one.
        PutColor(w, p.fill.isValid() ? p.fill : QColor(0, 0, 0, 0));
        break;
      case Primitive::kPicture: {
        // The conversion makes every pixel one 32-bit value, which the cast below relies on. A
        // null image gives 0 × 0 and no pixels.
        const QImage image = p.image.convertToFormat(QImage::Format_ARGB32);
        w.Put(int32_t(image.width()));
        w.Put(int32_t(image.height()));
        for (int y = 0; y < image.height(); ++y) {
          const auto* line = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
          for (int x = 0; x < image.width(); ++x) w.Put(line[x]);
        }
        break;
      }
    }
  }
  return w.Take();
}

bool DecodePage(std::string_view bytes, Page& page) {
  if (bytes.size() > kMaxFileBytes) return false;
  Reader r(bytes);
  uint32_t magic = 0, version = 0, fontCount = 0, itemCount = 0;
  int32_t width = 0, height = 0;
  if (!r.Get(magic) || !r.Get(version) || !r.Get(width) || !r.Get(height) || !r.Get(fontCount) ||
      !r.Get(itemCount)) {
    return false;
  }
  if (magic != kMagic || version != kVersion || width <= 0 || height <= 0) return false;
  // Every font and item takes bytes; counts beyond them are not believed.
  if (fontCount > r.Left() / 9 || itemCount > r.Left() / 21) return false;
  std::vector<QFont> fonts;
  fonts.reserve(fontCount);
  for (uint32_t i = 0; i < fontCount; ++i) {
    QString family;
    int32_t pixels = 0;
    uint8_t style = 0;
    if (!r.GetString(family) || !r.Get(pixels) || !r.Get(style) || pixels < 1 || style > 15) {
      return false;
    }
    // MakeFont also sets hinting, kerning and shaping as the layout does. The file does not hold
    // these, and a font built otherwise could give other widths.
    fonts.push_back(MakeFont(family, pixels, style & kBold, style & kItalic, style & kUnderline,
                             style & kStrikeOut));
  }
  // Filled apart from the caller's page and moved over only at the end, so each early return
  // leaves that page alone.
  Page out;
  out.width = width;
  out.height = height;
  out.items.reserve(itemCount);
  for (uint32_t i = 0; i < itemCount; ++i) {
    uint8_t type = 0;
    int32_t x = 0, y = 0, w = 0, h = 0;
    uint32_t color = 0;
    if (!r.Get(type) || !r.Get(x) || !r.Get(y) || !r.Get(w) || !r.Get(h) || !r.Get(color) ||
        !InTwips(x) || !InTwips(y) || !InTwips(w) || !InTwips(h)) {
      return false;
    }
    Primitive& p = out.items.emplace_back();
    p.box = QRect(x, y, w, h);
    p.color = QColor::fromRgba(color);
    switch (type) {
      case Primitive::kText: {
        uint32_t font = 0;
        int32_t baseline = 0, align = 0;
        int16_t angle = 0;
        // The index is checked before it is used, which also refuses any text when the font table
        // is empty. A negative advance is valid: LayoutText stores -1 where the alignment needs
        // none.
        if (!r.Get(font) || font >= fonts.size() || !r.GetString(p.text) || !r.Get(baseline) ||
            !r.Get(align) || !r.Get(angle) || !r.GetDouble(p.advance) || !InTwips(baseline) ||
            std::abs(p.advance) > kMaxTwips) {
          return false;
        }
        p.type = Primitive::kText;
        p.font = fonts[font];
        p.baseline = baseline;
        p.align = align;
        p.angle = angle;
        break;
      }
      case Primitive::kLine:
      case Primitive::kRect: {
        uint8_t filled = 0;
        uint32_t fill = 0;
        // The pen style has no range check, since PenStyleFor draws any number it does not know as
        // a solid line.
        if (!r.Get(p.pen_width) || !r.Get(p.pen_style) || !r.Get(filled) || !r.Get(fill) ||
            filled > 1 || !InTwips(p.pen_width)) {
          return false;
        }
        p.type = Primitive::Type(type);
        if (filled) p.fill = QColor::fromRgba(fill);
        break;
      }
      case Primitive::kPicture: {
        int32_t iw = 0, ih = 0;
        if (!r.Get(iw) || !r.Get(ih) || iw < 0 || ih < 0 || iw > kMaxImageSide ||
            ih > kMaxImageSide) {
          return false;
        }
        const std::size_t n = std::size_t(iw) * std::size_t(ih);
        // Taking the pixels before the image is made means that a large stated size without the
        // bytes to match fails before any memory is asked for.
        const char* data = r.Take(n * 4);
        if (!data) return false;
        p.type = Primitive::kPicture;
        // A picture with a side of 0 is accepted and keeps the image a new Primitive has.
        if (n > 0) {
          QImage image(iw, ih, QImage::Format_ARGB32);
          if (image.isNull()) return false;
          for (int32_t row = 0; row < ih; ++row) {
            auto* line = reinterpret_cast<uint32_t*>(image.scanLine(row));
            for (int32_t col = 0; col < iw; ++col) {
              // Read through qFromLittleEndian because the pixels may start at any byte offset. In
              // an image 10 wide, row 2, column 3 starts at byte 4 × 23 = 92.
              line[col] = qFromLittleEndian<uint32_t>(data + 4 * (std::size_t(row) * iw + col));
            }
          }
          p.image = std::move(image);
        }
        break;
      }
      default:
        return false;
    }
  }
  // Bytes left over mean that the counts and the contents disagree.
  if (!r.AtEnd()) return false;
  page = std::move(out);
  return true;
}

// Repeats the range checks of DecodePage on the page itself, so a limit changed in one must be
// changed in the other.
bool RoundTrips(const Page& page) {
  if (page.width <= 0 || page.height <= 0) return false;
  std::size_t bytes = 0;
  for (const Primitive& p : page.items) {
    if (p.type == Primitive::kPicture) return false;
    const QRect& b = p.box;
    if (!InTwips(b.left()) || !InTwips(b.top()) || !InTwips(b.width()) || !InTwips(b.height()))
      return false;
    if (p.type == Primitive::kText) {
      // QFont gives -1 as the pixel size of a font set in points, which DecodePage would refuse.
      if (!InTwips(p.baseline) || !std::isfinite(p.advance) || std::abs(p.advance) > kMaxTwips ||
          p.font.pixelSize() < 1)
        return false;
      // An upper estimate: a text takes 47 bytes besides its characters and its font entry 9
      // besides the family, 56 in all. The family is counted for each text though the table holds
      // it once.
      bytes += 64 + 2 * std::size_t(p.text.size()) + 2 * std::size_t(p.font.family().size());
    } else if (!InTwips(p.pen_width)) {
      return false;
    } else {
      // A line or rectangle takes 34 bytes.
      bytes += 40;
    }
  }
  return bytes <= kMaxFileBytes;
}

bool WritePageFile(const std::string& utf8_path, const Page& page) {
  return WritePageFileBytes(utf8_path, EncodePage(page));
}

namespace {

// The page files this process wrote, by the name they were written under:
// the device and inode of the file its descriptor wrote. A page file is
// read back only when what the name opens is that very file, so that a
// file put in its place, or its name made a link, is never drawn.
struct WrittenFile {
  dev_t dev = 0;
  ino_t ino = 0;
};
// The size at which pruning starts, not a cap: entries whose files still exist are kept.
constexpr std::size_t kWrittenPrune = 8192;

std::mutex& WrittenLock() {
  static std::mutex lock;
  return lock;
}
// To be used only while WrittenLock is held, and for as long as the reference is in use.
std::unordered_map<std::string, WrittenFile>& WrittenFiles() {
  static auto* files = new std::unordered_map<std::string, WrittenFile>();  // outlives every user
  return *files;
}

void RememberWritten(const std::string& path, const struct stat& st) {
  std::lock_guard<std::mutex> hold(WrittenLock());
  auto& files = WrittenFiles();
  // What has been removed since need not be remembered.
  if (files.size() >= kWrittenPrune) {
    for (auto it = files.begin(); it != files.end();) {
      struct stat now {};
      // lstat looks at the name itself, so a link counts as present whatever it points to. erase
      // returns the next entry, which is why the loop has no step of its own.
      it = ::lstat(it->first.c_str(), &now) != 0 ? files.erase(it) : std::next(it);
    }
  }
  // Writing a name again replaces its entry, as the rename has put a new inode there.
  files[path] = {st.st_dev, st.st_ino};
}

// Whether the open file may be read as the page file of that name: it is
// the file this process wrote there, or one it never wrote.
bool IsWrittenFile(const std::string& path, const struct stat& st) {
  std::lock_guard<std::mutex> hold(WrittenLock());
  const auto& files = WrittenFiles();
  const auto it = files.find(path);
  // Both are compared because inode numbers are unique only within one device.
  return it == files.end() || (it->second.dev == st.st_dev && it->second.ino == st.st_ino);
}

}  // namespace

bool WritePageFileBytes(const std::string& utf8_path, std::string_view bytes) {
  if (utf8_path.empty()) return false;
  // In the same directory, so the rename stays within one file system and replaces the old file in
  // one step. mkstemp puts the real name into this string.
  std::string temporary = utf8_path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = true;
  // write may take fewer bytes than offered: of 100 it may take 60, and the next turn offers the
  // other 40. An interrupted call is repeated, and a result of 0 counts as failure, so the loop
  // cannot spin.
  for (std::size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  struct stat st {};
  // Taken from the descriptor, so it describes the file just written; device and inode stay the
  // same through the rename. ok stands last here and below so that fstat and close run even after
  // a failed write.
  ok = ::fstat(fd, &st) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temporary.c_str(), utf8_path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  // A page file that cannot be remembered (no memory left) would never be
  // drawn and never be handed to anyone to remove: it goes at once.
  try {
    RememberWritten(utf8_path, st);
  } catch (...) {
    ::unlink(utf8_path.c_str());
    // The caller gets the exception, not false, once the file is gone.
    throw;
  }
  return true;
}

bool ReadPageFile(const std::string& utf8_path, Page& page) {
  // Never through a link, never blocking on a FIFO.
  const int fd = ::open(utf8_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  std::string bytes;
  // The checks look at the open descriptor, not the name, so they hold for the file that is then
  // read. The size is bounded before the buffer is sized by it.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            std::size_t(st.st_size) <= kMaxFileBytes && IsWrittenFile(utf8_path, st);
  if (ok) {
    bytes.resize(std::size_t(st.st_size));
    for (std::size_t done = 0; ok && done < bytes.size();) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // 0 means the file ended before the size fstat gave, so it shrank meanwhile and is refused.
      ok = n > 0;
      if (ok) done += std::size_t(n);
    }
  }
  ::close(fd);
  return ok && DecodePage(bytes, page);
}

bool WritePdfFromPageFiles(const std::string& utf8_path, const std::vector<std::string>& files,
                           const QString& title) {
  // One page file is read at a time and drawn before the next: a long
  // document's pages are never all held at once.
  Page page;
  // The pointer stays good only until the next call, which suffices because WritePdfPages paints
  // each page before asking for another. A null stops it with false, and its QSaveFile is then not
  // committed.
  return WritePdfPages(utf8_path, files.size(), title, [&](std::size_t i) -> const Page* {
    // Drops the page just drawn before the next is decoded.
    page = Page{};
    return ReadPageFile(files[i], page) ? &page : nullptr;
  });
}

}  // namespace layout
