// The version block of one file: the fixed file information, the
// translation and the string table.
//
// Our libraries and programs carry the block in an ELF section of their own
// (cmake/VersionBlock.cmake writes it). The reader parses the file itself;
// it never loads the library.
//
// Block layout, little-endian, 4-byte aligned:
//   "CVVERBLK"            8 bytes, the block's mark
//   size                  32-bit, bytes of the whole block
//   fixed information     13 32-bit words, signature 0xFEEF04BD first
//   translation           32-bit: language in the low half, code page in the
//                         high half; 0 when the block has none
//   string table          UTF-8 pairs "name\0value\0", up to the block's end
#ifndef CORVANTA_COMMON_CFILEVERSIONINFO_H
#define CORVANTA_COMMON_CFILEVERSIONINFO_H

#include <string>
#include <string_view>
#include <vector>

#include "common/CBstrEx.h"
#include "comrt/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

class CFileVersionInfo {
 public:
  static constexpr DWORD kSignature = 0xFEEF04BDu;
  // The ELF section that holds the block.
  static constexpr std::string_view kSectionName = ".corvanta.version";
  static constexpr std::string_view kMark = "CVVERBLK";
  // A larger section is not a version block.
  static constexpr size_t kMaxBlockSize = 64 * 1024;

  CFileVersionInfo() = default;
  virtual ~CFileVersionInfo() = default;

  // Reads the block of a file (a path, UTF-8) or of a loaded library or
  // program named by its file name. True when a block with the right
  // signature was found.
  bool Open(std::string_view fileOrModuleName);

  // "\StringFileInfo\%04x%04x\<name>" in the block, with the translation's
  // language and code page; empty when no block is loaded or the value is
  // missing.
  CBstrEx GetString(std::string_view valueName) const;

  // A value of the block by its path: "\StringFileInfo\llllcccc\<name>";
  // false when it is missing.
  bool QueryString(std::string_view subBlock, std::string& value) const;

  const VS_FIXEDFILEINFO& GetFixedInfo() const noexcept { return m_fixed; }
  WORD GetLanguage() const noexcept { return m_wLanguage; }
  WORD GetCodePage() const noexcept { return m_wCodePage; }

  // The block of an ELF file's version section; false when the file is no
  // ELF file of this machine or has no such section.
  static bool ReadSection(const std::string& path, std::vector<unsigned char>& block);

 private:
  VS_FIXEDFILEINFO m_fixed{};
  std::vector<unsigned char> m_block;
  // Language neutral when the block names no translation.
  WORD m_wLanguage = 0;
  WORD m_wCodePage = 1252;
};

#endif
