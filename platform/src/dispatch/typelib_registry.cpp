// RegisterTypeLib, UnRegisterTypeLib and the lookup of registered type
// libraries, over the registry store.
#include <charconv>
#include <string>
#include <vector>

#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/dispatch.hpp"
#include "comrt/oleauto.h"
#include "comrt/registry.h"
#include "comrt/typeinfo.h"
#include "dispatch/typelib_keys.hpp"

namespace comrt::dispatch_keys {
namespace {

// The Automation marshaler, the proxy/stub class of every dual interface.
constexpr GUID kAutomationMarshaler = {
    0x00020424, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Gives lower-case digits without leading zeros: 26 is "1a" in base 16 and "26" in base 10. The
// buffer holds any 32-bit value in both bases, and the digits are ASCII, so they can be widened
// one by one.
std::u16string number(unsigned v, int base) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v, base);
  return std::u16string(buf, r.ptr);
}

// Closes the handle on each way out of a function. out() must be used on an empty Key, since a
// second open through it would overwrite the first handle without closing it.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* out() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

// Sets a REG_SZ value of HKCR\<path>, creating the key.
bool set_text(const std::u16string& path, const char16_t* value_name, const std::u16string& text) {
  Key key;
  // RegCreateKeyExW opens the key if it exists and creates missing parents, so callers can name a
  // deep path in one call. If writing the value then fails, the created key remains.
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_WRITE, nullptr, key.out(), nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
  return RegSetValueExW(key.get(), value_name, 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(text.c_str()), bytes) == ERROR_SUCCESS;
}

// Reads a REG_SZ value of HKCR\<path>; false when key or value are missing.
bool get_text(const std::u16string& path, const char16_t* value_name, std::u16string* text) {
  Key key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD bytes = 0;
  // The first query fetches the type and size, the second the data. REG_EXPAND_SZ is accepted too,
  // but its text is returned as stored, without expanding variables.
  if (RegQueryValueExW(key.get(), value_name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return false;
  }
  // The extra unit keeps the buffer from being empty and makes room for an odd byte count: 5 bytes
  // give 5 / 2 + 1 = 3 units, or 6 bytes.
  std::u16string buf(bytes / sizeof(char16_t) + 1, u'\0');
  if (RegQueryValueExW(key.get(), value_name, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                       &bytes) != ERROR_SUCCESS) {
    return false;
  }
  // Cuts the buffer to what was read. The loop after it drops stored terminators, so a value
  // compares equal whether or not it was written with one.
  buf.resize(bytes / sizeof(char16_t));
  while (!buf.empty() && buf.back() == u'\0') buf.pop_back();
  *text = std::move(buf);
  return true;
}

// The names of the subkeys of HKCR\<path>.
std::vector<std::u16string> subkeys(const std::u16string& path) {
  // A missing key gives the same empty list as a key without subkeys, so callers need no separate
  // check.
  std::vector<std::u16string> names;
  Key key;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS) {
    return names;
  }
  for (DWORD i = 0;; ++i) {
    char16_t name[256];
    // Set again on each turn, because the call replaces the capacity with the length of the name
    // it returned.
    DWORD len = sizeof name / sizeof name[0];
    const LONG r = RegEnumKeyExW(key.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS) names.emplace_back(name, len);
  }
  return names;
}

bool parse_hex(std::u16string_view s, WORD* v) {
  // Four hexadecimal digits are the most a WORD can hold. "1a" gives 1 * 16 + 10 = 26, while
  // "10000" and an empty text are refused.
  if (s.empty() || s.size() > 4) return false;
  unsigned n = 0;
  for (char16_t c : s) {
    const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                  : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                           : -1;
    if (d < 0) return false;
    n = n * 16 + static_cast<unsigned>(d);
  }
  *v = static_cast<WORD>(n);
  return true;
}

// Ignores ASCII case, since GUIDs and hexadecimal versions in the registry may be written in
// either case.
bool same_text(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (disp::fold_ascii(a[i]) != disp::fold_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

std::u16string guid_text(REFGUID guid) {
  char16_t buf[CHARS_IN_GUID];
  StringFromGUID2(guid, buf, CHARS_IN_GUID);
  return std::u16string(buf);
}

std::u16string version_text(WORD major, WORD minor) {
  // Version 1.10 in decimal becomes "1.a". parse_hex reads the parts back in the same base.
  return number(major, 16) + u"." + number(minor, 16);
}

std::u16string library_version_key(REFGUID libid, WORD major, WORD minor) {
  return u"TypeLib\\" + guid_text(libid) + u"\\" + version_text(major, minor);
}

HRESULT registered_path(REFGUID libid, WORD major, WORD minor, std::string* path) {
  const std::u16string lib_key = u"TypeLib\\" + guid_text(libid);
  bool found = false;
  WORD best = 0;
  // Subkeys whose names are not versions are passed over. With 1.1, 1.3, 1.a and 2.0 registered
  // and 1.2 requested, 1.3 is taken first and then 1.a, whose minor is 10.
  for (const std::u16string& name : subkeys(lib_key)) {
    const auto dot = name.find(u'.');
    WORD maj = 0;
    WORD min = 0;
    if (dot == std::u16string::npos || !parse_hex(std::u16string_view(name).substr(0, dot), &maj) ||
        !parse_hex(std::u16string_view(name).substr(dot + 1), &min)) {
      continue;
    }
    // The found test matters because best starts at 0: without it a registered minor of 0 would
    // never be accepted.
    if (maj != major || min < minor || (found && min <= best)) continue;
    found = true;
    best = min;
  }
  std::u16string text;
  if (!found ||
      !get_text(lib_key + u"\\" + version_text(major, best) + u"\\0\\linux", nullptr, &text)) {
    return TYPE_E_LIBNOTREGISTERED;
  }
  *path = to_utf8(text);
  return S_OK;
}

}  // namespace comrt::dispatch_keys

namespace {

using namespace comrt::dispatch_keys;

// Owns one BSTR filled in through out(). SysFreeString accepts null, so an unused Text needs no
// special care.
class Text {
 public:
  Text() = default;
  ~Text() { SysFreeString(b_); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  BSTR* out() { return &b_; }
  std::u16string str() const {
    // The length comes from the BSTR and not from a terminator, and a null BSTR reads as empty
    // text.
    return b_ ? std::u16string(b_, SysStringLen(b_)) : std::u16string();
  }

 private:
  BSTR b_ = nullptr;
};

std::u16string folder_of(std::u16string path) {
  const auto slash = path.find_last_of(u"/\\");
  if (slash == std::u16string::npos) return std::u16string();
  // The separator is kept: "/opt/app/libx.so" gives "/opt/app/". A path without a separator gives
  // an empty text.
  path.resize(slash + 1);
  return path;
}

// Writes Interface\{IID} for one dual interface of the library.
bool register_interface(ITypeLib* lib, UINT index, const std::u16string& libid,
                        const std::u16string& version) {
  ITypeInfo* info = nullptr;
  if (FAILED(lib->GetTypeInfo(index, &info)) || !info) return false;
  TYPEATTR* attr = nullptr;
  bool ok = SUCCEEDED(info->GetTypeAttr(&attr)) && attr;
  // Types that are not dual interfaces are passed over and still count as success, so they do not
  // stop RegisterTypeLib's loop.
  if (ok && (attr->wTypeFlags & TYPEFLAG_FDUAL)) {
    Text name;
    info->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
    const std::u16string key = u"Interface\\" + guid_text(attr->guid);
    // The writes stop at the first failure, and values written before it stay in the registry.
    ok = set_text(key, nullptr, name.str()) &&
         set_text(key + u"\\ProxyStubClsid32", nullptr, guid_text(kAutomationMarshaler)) &&
         set_text(key + u"\\TypeLib", nullptr, libid) &&
         set_text(key + u"\\TypeLib", u"Version", version);
  }
  // Reached on success and failure alike, so both the attributes and the type info are given back.
  if (attr) info->ReleaseTypeAttr(attr);
  info->Release();
  return ok;
}

}  // namespace

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (!ptlib || !szFullPath || !*szFullPath) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr) || !attr) return FAILED(hr) ? hr : E_UNEXPECTED;
  // The fields are copied because the attribute block is released before they are used.
  const GUID libid = attr->guid;
  const WORD major = attr->wMajorVerNum;
  const WORD minor = attr->wMinorVerNum;
  const WORD flags = attr->wLibFlags;
  ptlib->ReleaseTLibAttr(attr);

  Text name;
  Text help;
  ptlib->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr);
  const std::u16string libid_text = guid_text(libid);
  const std::u16string version = version_text(major, minor);
  const std::u16string key = library_version_key(libid, major, minor);
  const std::u16string path(szFullPath);
  const std::u16string help_dir = szHelpDir ? std::u16string(szHelpDir) : folder_of(path);

  // The library's help text serves as its description, with its name as the fallback. The path
  // written under 0\linux is the value registered_path reads for LoadRegTypeLib.
  bool ok = set_text(key, nullptr, help.str().empty() ? name.str() : help.str()) &&
            set_text(key + u"\\FLAGS", nullptr, number(flags, 10)) &&
            set_text(key + u"\\HELPDIR", nullptr, help_dir) &&
            set_text(key + u"\\0\\linux", nullptr, path);
  const UINT count = ptlib->GetTypeInfoCount();
  // The loop ends at the first interface that fails. Keys already written are not taken back.
  for (UINT i = 0; ok && i < count; ++i) ok = register_interface(ptlib, i, libid_text, version);
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID, SYSKIND) {
  const std::u16string key = library_version_key(libID, wVerMajor, wVerMinor);
  HKEY probe = nullptr;
  // A version that is not registered is an error here. register_type_library makes the same probe
  // beforehand, because for it that case is a success.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
    return TYPE_E_REGISTRYACCESS;
  }
  RegCloseKey(probe);

  // The interfaces are found through their TypeLib keys, so that those of
  // a library no longer loadable go as well.
  const std::u16string libid = guid_text(libID);
  const std::u16string version = version_text(wVerMajor, wVerMinor);
  std::vector<std::u16string> doomed;
  for (const std::u16string& iid : subkeys(u"Interface")) {
    const std::u16string tl = u"Interface\\" + iid + u"\\TypeLib";
    std::u16string owner;
    std::u16string owner_version;
    // Both library id and version must match. An interface that now belongs to 1.3 is therefore
    // kept when 1.2 is unregistered.
    if (get_text(tl, nullptr, &owner) && get_text(tl, u"Version", &owner_version) &&
        same_text(owner, libid) && same_text(owner_version, version)) {
      doomed.push_back(iid);
    }
  }
  bool ok = true;
  for (const std::u16string& iid : doomed) {
    // The deletion stands to the left of && so that it runs even after an earlier one has failed.
    // Swapping the operands would skip the remaining keys.
    ok = RegDeleteTreeW(HKEY_CLASSES_ROOT, (u"Interface\\" + iid).c_str()) == ERROR_SUCCESS && ok;
  }
  ok = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str()) == ERROR_SUCCESS && ok;
  const std::u16string lib_key = u"TypeLib\\" + libid;
  // The library's own key goes only when no other version is left under it. The outcome of this
  // step does not affect the result.
  if (subkeys(lib_key).empty()) RegDeleteKeyW(HKEY_CLASSES_ROOT, lib_key.c_str());
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

namespace comrt {

HRESULT register_type_library(const TypeLibDesc& lib, const char* module_path, bool install) {
  if (!install) {
    HKEY probe = nullptr;
    const std::u16string key = library_version_key(*lib.libid, lib.major, lib.minor);
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &probe) != ERROR_SUCCESS) {
      return S_OK;  // nothing registered: unregistering twice is no failure
    }
    RegCloseKey(probe);
    return UnRegisterTypeLib(*lib.libid, lib.major, lib.minor, 0, SYS_WIN64);
  }
  // The path matters for installing alone, so it is checked after the uninstall branch has
  // returned.
  if (!module_path || !*module_path) return E_INVALIDARG;
  ITypeLib* tl = nullptr;
  HRESULT hr = disp::create_type_lib(lib, &tl);
  if (FAILED(hr)) return hr;
  // The null help directory makes RegisterTypeLib use the module's folder. The converted path is a
  // temporary that lives until the call returns.
  hr = RegisterTypeLib(tl, from_utf8(module_path).c_str(), nullptr);
  tl->Release();
  return hr;
}

}  // namespace comrt
