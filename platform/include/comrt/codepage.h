/* Code page conversions between 8-bit text and UTF-16.
 *
 * The "ANSI" code page (CP_ACP) of this system is Windows-1252, mapped one
 * to one for all 256 bytes: the five bytes 1252 leaves undefined (0x81,
 * 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, so any
 * byte sequence survives a round trip through UTF-16. File paths are UTF-8,
 * never ANSI.
 *
 * Plain C and C++; the C++ helpers below the C functions are in namespace
 * comrt. */
#ifndef COMRT_CODEPAGE_H
#define COMRT_CODEPAGE_H

#include "comrt/types.h"

#define CP_ACP 0
#define CP_UTF8 65001

/* MultiByteToWideChar flags. */
#define MB_PRECOMPOSED 0x00000001
#define MB_ERR_INVALID_CHARS 0x00000008

/* WideCharToMultiByte flags. No best-fit mapping is ever done, so
 * WC_NO_BEST_FIT_CHARS is accepted and changes nothing. */
#define WC_NO_BEST_FIT_CHARS 0x00000400
#define WC_ERR_INVALID_CHARS 0x00000080

#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

COMRT_BEGIN_C

/* Converts cbMultiByte bytes (-1: up to and including the terminating zero)
 * of code page CodePage (CP_ACP, 1252 or CP_UTF8) to UTF-16. Returns the
 * number of UTF-16 units written, or needed when cchWideChar is 0; 0 on
 * failure with the reason in GetLastError(): ERROR_INVALID_PARAMETER,
 * ERROR_INVALID_FLAGS, ERROR_INSUFFICIENT_BUFFER, or ERROR_NO_UNICODE_TRANSLATION for malformed
 * UTF-8 under MB_ERR_INVALID_CHARS (without it, each malformed sequence
 * becomes U+FFFD). */
COMRT_API INT MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                  INT cbMultiByte, LPWSTR lpWideCharStr, INT cchWideChar);

/* Converts cchWideChar UTF-16 units (-1: up to and including the terminating
 * zero) to code page CodePage. Returns the number of bytes written, or needed
 * when cbMultiByte is 0; 0 on failure (see above). For 1252, characters the
 * code page lacks become *lpDefaultChar ('?' when null) and set
 * *lpUsedDefaultChar. For UTF-8 both must be null; a lone surrogate becomes
 * U+FFFD, or fails under WC_ERR_INVALID_CHARS. */
COMRT_API INT WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                  INT cchWideChar, LPSTR lpMultiByteStr, INT cbMultiByte,
                                  LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar);

COMRT_END_C

#ifdef __cplusplus
#include <string>
#include <string_view>

namespace comrt {

/* Windows-1252 (one to one for all 256 bytes) to UTF-16. */
COMRT_CXX_API std::u16string from_ansi(std::string_view text);
/* UTF-16 to Windows-1252; characters outside it become '?', and so does a
 * surrogate pair. *used_default tells whether that happened. */
COMRT_CXX_API std::string to_ansi(std::u16string_view text, bool* used_default = nullptr);
/* UTF-8 to UTF-16; each malformed sequence becomes U+FFFD and clears *valid. */
COMRT_CXX_API std::u16string from_utf8(std::string_view text, bool* valid = nullptr);
/* The same into out, which holds at least text.size() units; answers the
 * number of units written (no terminator). */
COMRT_CXX_API size_t from_utf8(std::string_view text, char16_t* out, bool* valid = nullptr);
/* UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. */
COMRT_CXX_API std::string to_utf8(std::u16string_view text);
/* The same into out, which holds at least 3 * text.size() bytes; answers
 * the number of bytes written (no terminator). */
COMRT_CXX_API size_t to_utf8(std::u16string_view text, char* out);
/* Windows-1252 bytes to UTF-8. */
COMRT_CXX_API std::string ansi_to_utf8(std::string_view text);
/* UTF-8 to Windows-1252 (malformed sequences and characters outside 1252
 * become '?'). */
COMRT_CXX_API std::string utf8_to_ansi(std::string_view text, bool* used_default = nullptr);
/* A log line or abort text to UTF-16: each well-formed UTF-8 sequence is
 * its character, and every other byte is the Windows-1252 character of that
 * byte, so that a text made in UTF-8 keeps its characters and one still made
 * in Windows-1252 keeps its letters too. */
COMRT_CXX_API std::u16string from_utf8_or_ansi(std::string_view text);
/* The same text as well-formed UTF-8. */
COMRT_CXX_API std::string utf8_or_ansi_to_utf8(std::string_view text);
/* The length of the longest start of text of at most max bytes that ends
 * between two characters as from_utf8_or_ansi reads them. */
COMRT_CXX_API size_t utf8_or_ansi_cut(std::string_view text, size_t max);
/* Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. */
COMRT_CXX_API bool is_valid_utf8(std::string_view text);

/* The UTF-16 character of one Windows-1252 byte. */
COMRT_CXX_API char16_t ansi_to_char16(unsigned char byte);
/* The Windows-1252 byte of one UTF-16 unit, or -1 when 1252 lacks it. */
COMRT_CXX_API int char16_to_ansi(char16_t ch);

}  // namespace comrt
#endif

#endif
