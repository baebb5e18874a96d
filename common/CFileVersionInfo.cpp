/*
 * Finds a version block inside an ELF file by parsing the section headers, and answers queries
 * from a copy of it in memory. Open settles the path, has ReadSection fetch the raw section,
 * checks mark and size, and then fills the fixed information and the translation. QueryString and
 * GetString work on that copy alone, so they find nothing before Open has loaded a block. Each
 * read from the file goes through ReadAt, which checks the range against the file size.
 */
#include "common/CFileVersionInfo.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/AsciiText.h"
#include "comrt/format.hpp"

namespace {

// The 8-byte mark and the 4-byte size come first, hence 12. The 13 words of fixed information take
// 52 bytes, so the translation is at 64 and the strings start at 68.
constexpr size_t kFixedOffset = 12;
constexpr size_t kTranslationOffset = kFixedOffset + sizeof(VS_FIXEDFILEINFO);
constexpr size_t kStringsOffset = kTranslationOffset + 4;
// Section header tables and name tables beyond these sizes are not ours.
constexpr uint64_t kMaxSections = 1u << 16;
constexpr uint64_t kMaxNameTable = 1u << 24;

// Closes the descriptor on every return path of ReadSection. Copying is deleted because two owners
// would close the same descriptor twice.
class Fd {
 public:
  explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads exactly size bytes at offset, all of which must lie in the file.
bool ReadAt(int fd, uint64_t fileSize, uint64_t offset, void* data, uint64_t size) {
  // Compared by subtraction, because offset + size could wrap around with 64-bit values taken from
  // the file.
  if (offset > fileSize || size > fileSize - offset) return false;
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    // pread may return fewer bytes than asked, so the loop goes on; 0 means the file has become
    // shorter since its size was taken.
    if (n <= 0) return false;
    out += n;
    offset += static_cast<uint64_t>(n);
    size -= static_cast<uint64_t>(n);
  }
  return true;
}

// One body serves both ELF classes; counts and indexes are widened to 64 bits, so the checks are
// the same for either.
template <class Ehdr, class Shdr>
bool FindSection(int fd, uint64_t fileSize, std::vector<unsigned char>& block) {
  Ehdr header;
  if (!ReadAt(fd, fileSize, 0, &header, sizeof header)) return false;
  // The table is read straight into an array of Shdr, so an entry of another size would shift
  // every later header.
  if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) return false;

  uint64_t count = header.e_shnum;
  uint64_t namesIndex = header.e_shstrndx;
  if (count == 0 || namesIndex == SHN_XINDEX) {
    // Extended numbering: the real values are in section 0.
    Shdr first;
    if (!ReadAt(fd, fileSize, header.e_shoff, &first, sizeof first)) return false;
    if (count == 0) count = first.sh_size;
    if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
  }
  // Checked before the vector is sized, so a damaged count cannot ask for a huge allocation, and
  // sections[namesIndex] stays in range.
  if (count == 0 || count > kMaxSections || namesIndex >= count) return false;

  std::vector<Shdr> sections(count);
  if (!ReadAt(fd, fileSize, header.e_shoff, sections.data(), count * sizeof(Shdr))) return false;

  const Shdr& names = sections[namesIndex];
  // A NOBITS section takes up no bytes in the file, so its offset leads to no names.
  if (names.sh_type == SHT_NOBITS || names.sh_size > kMaxNameTable) return false;
  std::vector<char> nameTable(names.sh_size);
  if (!ReadAt(fd, fileSize, names.sh_offset, nameTable.data(), nameTable.size())) return false;

  const std::string_view wanted = CFileVersionInfo::kSectionName;
  for (const Shdr& section : sections) {
    const uint64_t at = section.sh_name;
    if (at >= nameTable.size()) continue;
    const size_t room = nameTable.size() - at;
    // The name may lack a terminator at the table's end; strnlen stops there.
    const std::string_view name(&nameTable[at], ::strnlen(&nameTable[at], room));
    if (name != wanted) continue;
    // The first section of the wanted name decides: when it is unusable, the search does not go on
    // to a later one.
    if (section.sh_type == SHT_NOBITS || section.sh_size == 0 ||
        section.sh_size > CFileVersionInfo::kMaxBlockSize)
      return false;
    block.resize(section.sh_size);
    return ReadAt(fd, fileSize, section.sh_offset, block.data(), block.size());
  }
  return false;
}

struct ModuleSearch {
  std::string_view name;
  std::string path;
};

std::string_view BaseName(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string MainProgramPath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// The path of a loaded library or of the program whose file name is name.
std::string LoadedModulePath(std::string_view name) {
  ModuleSearch search{name, {}};
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<ModuleSearch*>(data);
        std::string path = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : "";
        // The dynamic linker reports the main program with an empty name, so its path comes from
        // /proc/self/exe.
        if (path.empty()) path = MainProgramPath();
        if (path.empty() || BaseName(path) != s->name) return 0;
        s->path = std::move(path);
        // A non-zero result ends the iteration, so the first module with a matching file name
        // wins.
        return 1;
      },
      &search);
  return search.path;
}

// Copied with memcpy because the bytes need not be aligned for a 32-bit read. The caller makes
// sure that offset + 4 lies within the block.
uint32_t ReadWord(const std::vector<unsigned char>& block, size_t offset) {
  uint32_t word;
  std::memcpy(&word, block.data() + offset, sizeof word);
  return word;
}

}  // namespace

bool CFileVersionInfo::ReadSection(const std::string& path, std::vector<unsigned char>& block) {
  block.clear();
  const Fd fd(path);
  if (fd.get() < 0) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);

  unsigned char ident[EI_NIDENT];
  if (!ReadAt(fd.get(), fileSize, 0, ident, sizeof ident)) return false;
  // Header fields are used without byte swapping, so only little-endian files are accepted.
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) return false;
  if (ident[EI_CLASS] == ELFCLASS64)
    return FindSection<Elf64_Ehdr, Elf64_Shdr>(fd.get(), fileSize, block);
  if (ident[EI_CLASS] == ELFCLASS32)
    return FindSection<Elf32_Ehdr, Elf32_Shdr>(fd.get(), fileSize, block);
  return false;
}

bool CFileVersionInfo::Open(std::string_view fileOrModuleName) {
  m_wCodePage = 1252;
  m_wLanguage = 0;
  m_fixed = {};
  // A failed open must not leave the strings of an earlier file readable.
  m_block.clear();

  std::string path(fileOrModuleName);
  struct stat st;
  // A name that exists as a path is taken first; only otherwise is it looked up among the loaded
  // modules.
  if (::stat(path.c_str(), &st) != 0) {
    path = LoadedModulePath(fileOrModuleName);
    if (path.empty()) return false;
  }

  std::vector<unsigned char> block;
  // At least 68 bytes are required here, which keeps the fixed reads below, up to the translation,
  // inside the block.
  if (!ReadSection(path, block) || block.size() < kStringsOffset) return false;
  if (std::memcmp(block.data(), kMark.data(), kMark.size()) != 0) return false;
  const uint32_t size = ReadWord(block, kMark.size());
  if (size < kStringsOffset) return false;
  // Bytes of the section behind the stated size are cut off, so they are not read as strings. A
  // stated size above the section's length leaves the block as it is.
  if (size < block.size()) block.resize(size);
  m_block = std::move(block);

  std::memcpy(&m_fixed, m_block.data() + kFixedOffset, sizeof m_fixed);
  const uint32_t translation = ReadWord(m_block, kTranslationOffset);
  // 0x04B00409 gives language 0x0409 and code page 0x04B0 (1200). Zero keeps the defaults set
  // above.
  if (translation != 0) {
    m_wLanguage = static_cast<WORD>(translation & 0xFFFFu);
    m_wCodePage = static_cast<WORD>(translation >> 16);
  }
  return m_fixed.dwSignature == kSignature;
}

bool CFileVersionInfo::QueryString(std::string_view subBlock, std::string& value) const {
  value.clear();
  constexpr std::string_view kPrefix = "\\StringFileInfo\\";
  if (m_block.size() < kStringsOffset || !subBlock.starts_with(kPrefix)) return false;
  subBlock.remove_prefix(kPrefix.size());
  const size_t slash = subBlock.find('\\');
  if (slash == std::string_view::npos) return false;
  // Only the table of the block's own translation can be asked for. With the defaults, language 0
  // and code page 1252, its name is "000004e4".
  const std::string table = comrt::format("%04x%04x", m_wLanguage, m_wCodePage);
  if (!ascii::EqualNoCase(subBlock.substr(0, slash), table)) return false;
  const std::string_view name = subBlock.substr(slash + 1);

  const std::string_view strings(reinterpret_cast<const char*>(m_block.data()) + kStringsOffset,
                                 m_block.size() - kStringsOffset);
  size_t pos = 0;
  // Walks the pairs from name to name, so a value equal to the wanted name is never taken for one.
  // A pair without both terminators ends the search, and of duplicate names the first counts.
  while (pos < strings.size()) {
    const size_t keyEnd = strings.find('\0', pos);
    if (keyEnd == std::string_view::npos) return false;
    const size_t valueEnd = strings.find('\0', keyEnd + 1);
    if (valueEnd == std::string_view::npos) return false;
    if (strings.substr(pos, keyEnd - pos) == name) {
      value.assign(strings.substr(keyEnd + 1, valueEnd - keyEnd - 1));
      return true;
    }
    pos = valueEnd + 1;
  }
  return false;
}

CBstrEx CFileVersionInfo::GetString(std::string_view valueName) const {
  std::string value;
  // Built with the same format and members as the table name in QueryString, so the table part
  // matches and only the value name decides.
  const std::string query =
      comrt::format("\\StringFileInfo\\%04x%04x\\%s", m_wLanguage, m_wCodePage, valueName);
  if (!QueryString(query, value)) return CBstrEx();
  return CBstrEx::FromUtf8(value);
}
