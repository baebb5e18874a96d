// Text forms of GUIDs and the ProgID <-> CLSID mapping of the registry.
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "com/regread.hpp"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/oleauto.h"
#include "comrt/registry.h"

namespace {

// Converts GUIDs to and from their braced text and looks up CLSIDs and ProgIDs under
// HKEY_CLASSES_ROOT. Formatting goes through format_guid and parsing through parse_guid, so the
// C++ helpers and the C-style functions accept and produce the same form. The lookups read default
// values of registry keys with read_default_text, which wraps each read in its own transaction.
// The C-style functions that fill an IID or CLSID set it to the null GUID when they fail, while
// guid_from_string leaves its target untouched.
constexpr char16_t kHex[] = u"0123456789ABCDEF";
// CHARS_IN_GUID counts the terminating null, which format_guid does not write and parse_guid does
// not expect.
constexpr size_t kGuidChars = CHARS_IN_GUID - 1;

// Writes the 38 characters of the braced form.
void format_guid(const GUID& g, char16_t* out) {
  size_t n = 0;
  // Emits a fixed number of digits from the highest nibble down, so leading zeros stay: put(0x1F,
  // 4) writes 001F.
  auto put = [&](uint64_t v, int digits) {
    for (int i = digits - 1; i >= 0; --i) out[n++] = kHex[(v >> (4 * i)) & 0xF];
  };
  out[n++] = u'{';
  put(g.Data1, 8);
  out[n++] = u'-';
  put(g.Data2, 4);
  out[n++] = u'-';
  put(g.Data3, 4);
  out[n++] = u'-';
  put(g.Data4[0], 2);
  put(g.Data4[1], 2);
  out[n++] = u'-';
  for (int i = 2; i < 8; ++i) put(g.Data4[i], 2);
  out[n++] = u'}';
}

// Returns -1 for anything but an ASCII hex digit; both letter cases are accepted although
// format_guid writes upper case only.
int hex_value(uint32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Works on 8-bit and 16-bit text alike and writes *out only after the whole text has been
// accepted.
template <class Char>
bool parse_guid(std::basic_string_view<Char> s, GUID* out) {
  // The length test must come first: it makes front(), back() and the fixed positions below valid.
  if (s.size() != kGuidChars || s.front() != '{' || s.back() != '}') return false;
  if (s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-') return false;
  auto hex = [&](size_t pos, int digits, uint64_t* v) {
    *v = 0;
    for (int i = 0; i < digits; ++i) {
      int h = hex_value(static_cast<std::make_unsigned_t<Char>>(s[pos + i]));
      if (h < 0) return false;
      *v = (*v << 4) | static_cast<uint64_t>(h);
    }
    return true;
  };
  GUID g{};
  uint64_t v = 0;
  if (!hex(1, 8, &v)) return false;
  g.Data1 = static_cast<uint32_t>(v);
  if (!hex(10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // The last eight bytes start at 20 and 22, then skip the hyphen at 24 and run from 25 to the
  // digits at 35 and 36.
  static constexpr size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!hex(kBytePos[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

size_t length_of(LPCOLESTR s) { return std::char_traits<char16_t>::length(s); }

// A ProgID names one key below HKCR; a separator would reach other keys.
bool plausible_progid(std::u16string_view id) {
  return !id.empty() && id.find(u'\\') == std::u16string_view::npos;
}

// The CLSID named by HKCR\<progid>\CLSID.
HRESULT clsid_of_progid_key(const std::u16string& progid, CLSID* clsid, bool* key_exists) {
  HKEY key = nullptr;
  *key_exists =
      RegOpenKeyExW(HKEY_CLASSES_ROOT, progid.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS;
  // CO_E_CLASSSTRING also comes from a malformed CLSID text further down, so callers need
  // *key_exists to tell the two apart.
  if (!*key_exists) return CO_E_CLASSSTRING;
  RegCloseKey(key);
  std::u16string text;
  if (!comrt::detail::read_default_text(HKEY_CLASSES_ROOT, progid + u"\\CLSID", &text)) {
    // The key exists but has no readable CLSID subkey; CLSIDFromProgID takes this code as its cue
    // to try CurVer.
    return REGDB_E_CLASSNOTREG;
  }
  return comrt::guid_from_string(std::u16string_view(text), clsid) ? S_OK : CO_E_CLASSSTRING;
}

}  // namespace

namespace comrt {

std::u16string guid_to_string(const GUID& guid) {
  std::u16string s(kGuidChars, u'0');
  format_guid(guid, s.data());
  return s;
}

std::string guid_to_string8(const GUID& guid) {
  char16_t buf[kGuidChars];
  format_guid(guid, buf);
  return std::string(buf, buf + kGuidChars);
}

bool guid_from_string(std::u16string_view text, GUID* guid) {
  return guid && parse_guid(text, guid);
}

bool guid_from_string(std::string_view text, GUID* guid) { return guid && parse_guid(text, guid); }

namespace detail {

namespace {

// Leaves *text unchanged unless it returns true. REG_EXPAND_SZ data is returned as stored, with
// its variables not expanded.
bool read_default_text_now(HKEY root, const std::u16string& path, std::u16string* text) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  DWORD size = 0;
  bool ok = false;
  if (RegQueryValueExW(key, nullptr, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The first query gave the size in bytes. One unit is added for data stored without a
    // terminator: 10 bytes give 6 units, and cb offers 12 bytes to the second query.
    std::u16string buf(size / sizeof(char16_t) + 1, u'\0');
    DWORD cb = static_cast<DWORD>(buf.size() * sizeof(char16_t));
    if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &cb) ==
        ERROR_SUCCESS) {
      // Cuts at the first null, which drops both the stored terminator and the spare unit.
      buf.resize(std::char_traits<char16_t>::length(buf.c_str()));
      *text = std::move(buf);
      ok = true;
    }
  }
  RegCloseKey(key);
  return ok;
}

}  // namespace

// The key is opened and read in one snapshot of the store, so a
// registration that replaces the key meanwhile is seen before or after,
// never as a key that went away between the two.
bool read_default_text(HKEY root, const std::u16string& path, std::u16string* text) {
  if (comrt_RegistryBeginTransaction(FALSE) != ERROR_SUCCESS) return false;
  bool ok = read_default_text_now(root, path, text);
  comrt_RegistryEndTransaction(TRUE);
  return ok;
}

// The path is relative to HKEY_CLASSES_ROOT, for example CLSID\{...}, and callers append subkeys
// to it.
std::u16string clsid_key_path(const GUID& clsid) { return u"CLSID\\" + guid_to_string(clsid); }

}  // namespace detail
}  // namespace comrt

// Returns the characters written including the null, or 0 with the buffer untouched when it is
// null or too small for the whole text.
INT StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, INT cchMax) {
  if (!lpsz || cchMax < CHARS_IN_GUID) return 0;
  format_guid(rguid, lpsz);
  lpsz[kGuidChars] = u'\0';
  return CHARS_IN_GUID;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (!lpiid) return E_INVALIDARG;
  // A null string is valid input and means the null IID, unlike an empty one, which fails to
  // parse.
  if (!lpsz) {
    *lpiid = IID_NULL;
    return S_OK;
  }
  if (parse_guid(std::u16string_view(lpsz, length_of(lpsz)), lpiid)) return S_OK;
  *lpiid = IID_NULL;
  return E_INVALIDARG;
}

// Tries the braced form first and the registry second. Text starting with a brace never reaches
// the registry, so a mistyped GUID fails with CO_E_CLASSSTRING.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (!pclsid) return E_INVALIDARG;
  if (!lpsz) {
    *pclsid = CLSID_NULL;
    return S_OK;
  }
  std::u16string_view text(lpsz, length_of(lpsz));
  if (parse_guid(text, pclsid)) return S_OK;
  *pclsid = CLSID_NULL;
  // Text that is not a braced GUID may be a ProgID, as the platform allows.
  if (!text.empty() && text.front() != u'{' && SUCCEEDED(CLSIDFromProgID(lpsz, pclsid))) {
    return S_OK;
  }
  *pclsid = CLSID_NULL;
  return CO_E_CLASSSTRING;
}

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (!lpszProgID || !lpclsid) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::u16string progid(lpszProgID, length_of(lpszProgID));
  if (!plausible_progid(progid)) return CO_E_CLASSSTRING;
  bool exists = false;
  HRESULT hr = clsid_of_progid_key(progid, lpclsid, &exists);
  // Success, a missing key and a malformed CLSID all end here; only an existing key without CLSID
  // text goes on to CurVer.
  if (hr != REGDB_E_CLASSNOTREG) return hr;
  // A version-independent ProgID without a CLSID of its own names its
  // current version.
  std::u16string current;
  if (!comrt::detail::read_default_text(HKEY_CLASSES_ROOT, progid + u"\\CurVer", &current) ||
      !plausible_progid(current)) {
    return REGDB_E_CLASSNOTREG;
  }
  // CurVer is followed for one step only, so ProgIDs that name each other cannot cause a loop.
  hr = clsid_of_progid_key(current, lpclsid, &exists);
  // A CurVer naming a missing key is reported as an unregistered class, not as a bad class string.
  if (!exists) return REGDB_E_CLASSNOTREG;
  return hr;
}

// On success the caller owns the string and frees it with CoTaskMemFree; on failure *lplpszProgID
// is null if the pointer itself was given.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (!lplpszProgID) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::u16string progid;
  if (!comrt::detail::read_default_text(
          HKEY_CLASSES_ROOT, comrt::detail::clsid_key_path(clsid) + u"\\ProgID", &progid) ||
      progid.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  // Includes the null: a ProgID of 3 characters takes 8 bytes.
  size_t bytes = (progid.size() + 1) * sizeof(char16_t);
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!out) return E_OUTOFMEMORY;
  std::memcpy(out, progid.c_str(), bytes);
  *lplpszProgID = out;
  return S_OK;
}
