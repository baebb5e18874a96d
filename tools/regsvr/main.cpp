// regsvr: registers server libraries and reads and writes registry values.
//
//   regsvr [--store PATH] [/u | --unregister] LIBRARY
//   regsvr [--store PATH] set KEY [NAME] (--sz TEXT | --dword N)
//   regsvr [--store PATH] get KEY [NAME]
//   regsvr [--store PATH] delete KEY [NAME]
//   regsvr [--store PATH] list KEY
//
// KEY starts with its root: HKCR, HKLM, HKCU or their long names, as in
// HKLM\SOFTWARE\Pemb\Velqor\Olvane. Without NAME the default value is meant;
// delete without NAME removes the key with everything below it.
// Exit codes: 0 done, 1 not found, 2 a wrong command line (with the usage),
// 3 other failure.
#include <stdlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/dynamic_library.hpp"
#include "comrt/oleauto.h"
#include "comrt/registry.h"

namespace {

constexpr int kOk = 0;
constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kFailure = 3;

const char kUsageText[] =
    "usage: regsvr [--store PATH] [/u | --unregister] LIBRARY\n"
    "       regsvr [--store PATH] set KEY [NAME] (--sz TEXT | --dword N)\n"
    "       regsvr [--store PATH] get KEY [NAME]\n"
    "       regsvr [--store PATH] delete KEY [NAME]\n"
    "       regsvr [--store PATH] list KEY\n"
    "KEY: HKCR|HKLM|HKCU\\path (or HKEY_CLASSES_ROOT, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER)\n";

int usage(const char* problem = nullptr) {
  if (problem) std::fprintf(stderr, "regsvr: %s\n", problem);
  std::fputs(kUsageText, stderr);
  return kUsage;
}

// Not found and a failure are told apart by the exit code.
int failed(LONG rc, const std::string& what) {
  if (rc == ERROR_FILE_NOT_FOUND) {
    std::fprintf(stderr, "regsvr: %s: not found\n", what.c_str());
    return kNotFound;
  }
  // A store that is locked or cannot be read is named, with its path.
  const std::string why = comrt_RegistryLastError();
  if (!why.empty()) {
    std::fprintf(stderr, "regsvr: %s: %s (error %d)\n", what.c_str(), why.c_str(),
                 static_cast<int>(rc));
  } else {
    std::fprintf(stderr, "regsvr: %s: error %d\n", what.c_str(), static_cast<int>(rc));
  }
  return kFailure;
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

struct KeyName {
  HKEY root;
  std::string path;  // below the root, may be empty
};

std::optional<KeyName> parse_key(std::string_view text) {
  size_t slash = text.find('\\');
  std::string_view root = text.substr(0, slash);
  std::string path = slash == std::string_view::npos ? "" : std::string(text.substr(slash + 1));
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (equal_nocase(root, "HKCR") || equal_nocase(root, "HKEY_CLASSES_ROOT"))
    return KeyName{HKEY_CLASSES_ROOT, path};
  if (equal_nocase(root, "HKLM") || equal_nocase(root, "HKEY_LOCAL_MACHINE"))
    return KeyName{HKEY_LOCAL_MACHINE, path};
  if (equal_nocase(root, "HKCU") || equal_nocase(root, "HKEY_CURRENT_USER"))
    return KeyName{HKEY_CURRENT_USER, path};
  return std::nullopt;
}

// A DWORD given in decimal or, with 0x, in hexadecimal.
std::optional<DWORD> parse_dword(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  DWORD value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

class OpenKey {
 public:
  ~OpenKey() {
    if (key_) RegCloseKey(key_);
  }
  LONG open(const KeyName& k) { return RegOpenKeyExA(k.root, k.path.c_str(), 0, KEY_READ, &key_); }
  LONG create(const KeyName& k) {
    return RegCreateKeyExA(k.root, k.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, &key_, nullptr);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

const char* type_name(DWORD type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    default:
      return "REG_UNKNOWN";
  }
}

// The data as text: texts as they are, numbers in decimal, bytes in hex.
std::string show(DWORD type, const std::vector<BYTE>& data) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string text(data.begin(), data.end());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
  }
  if (type == REG_DWORD && data.size() == 4) {
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    return std::to_string(v);
  }
  std::string hex;
  char byte[4];
  for (BYTE b : data) {
    std::snprintf(byte, sizeof byte, "%s%02x", hex.empty() ? "" : " ", b);
    hex += byte;
  }
  return hex;
}

LONG read_value(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
  for (;;) {
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return rc;
    data->resize(size);
    rc = RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // changed in between
    data->resize(size);
    return rc;
  }
}

int do_set(const std::vector<std::string>& args) {
  std::optional<KeyName> key;
  std::optional<std::string> name, text;
  std::optional<DWORD> number;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--sz" || a == "--dword") {
      if (i + 1 == args.size()) return usage(("missing value after " + a).c_str());
      if (text || number) return usage("give one of --sz and --dword");
      const std::string& v = args[++i];
      if (a == "--sz") {
        text = v;
      } else if (!(number = parse_dword(v))) {
        return usage(("not a 32-bit number: " + v).c_str());
      }
    } else if (!key) {
      if (!(key = parse_key(a))) return usage(("unknown root in " + a).c_str());
    } else if (!name) {
      name = a;
    } else {
      return usage(("unexpected " + a).c_str());
    }
  }
  if (!key || (!text && !number)) return usage();
  OpenKey k;
  if (LONG rc = k.create(*key)) return failed(rc, "cannot create " + args[0]);
  const char* value_name = name ? name->c_str() : nullptr;
  LONG rc = text ? RegSetValueExA(k.get(), value_name, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text->c_str()),
                                  static_cast<DWORD>(text->size() + 1))
                 : RegSetValueExA(k.get(), value_name, 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&*number), 4);
  return rc ? failed(rc, "cannot set " + args[0]) : kOk;
}

int do_get(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  auto key = parse_key(args[0]);
  if (!key) return usage(("unknown root in " + args[0]).c_str());
  OpenKey k;
  if (LONG rc = k.open(*key)) return failed(rc, args[0]);
  const char* name = args.size() == 2 ? args[1].c_str() : nullptr;
  DWORD type = 0;
  std::vector<BYTE> data;
  if (LONG rc = read_value(k.get(), name, &type, &data))
    return failed(rc, args[0] + " " + (name ? name : "(default)"));
  std::printf("%s\n", show(type, data).c_str());
  return kOk;
}

int do_delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return usage();
  auto key = parse_key(args[0]);
  if (!key) return usage(("unknown root in " + args[0]).c_str());
  if (args.size() == 2) {
    OpenKey k;
    if (LONG rc = k.open(*key)) return failed(rc, args[0]);
    LONG rc = RegDeleteValueA(k.get(), args[1].c_str());
    return rc ? failed(rc, args[0] + " " + args[1]) : kOk;
  }
  if (key->path.empty()) return usage("a root cannot be deleted");
  LONG rc = RegDeleteTreeA(key->root, key->path.c_str());
  return rc ? failed(rc, args[0]) : kOk;
}

int do_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage();
  auto key = parse_key(args[0]);
  if (!key) return usage(("unknown root in " + args[0]).c_str());
  OpenKey k;
  if (LONG rc = k.open(*key)) return failed(rc, args[0]);
  DWORD max_key = 0, max_name = 0;
  if (LONG rc = RegQueryInfoKeyA(k.get(), nullptr, nullptr, nullptr, nullptr, &max_key, nullptr,
                                 nullptr, &max_name, nullptr, nullptr, nullptr))
    return failed(rc, args[0]);
  std::vector<char> name(std::max(max_key, max_name) + 1);
  for (DWORD i = 0;; ++i) {
    DWORD n = static_cast<DWORD>(name.size());
    LONG rc = RegEnumKeyExA(k.get(), i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc) return failed(rc, args[0]);
    std::printf("%s\\\n", name.data());
  }
  for (DWORD i = 0;; ++i) {
    DWORD n = static_cast<DWORD>(name.size());
    LONG rc = RegEnumValueA(k.get(), i, name.data(), &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc) return failed(rc, args[0]);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (LONG r = read_value(k.get(), name.data(), &type, &data)) return failed(r, args[0]);
    std::printf("%s\t%s\t%s\n", n ? name.data() : "(default)", type_name(type),
                show(type, data).c_str());
  }
  return kOk;
}

// The description of the thread's error info, taken; empty without one.
std::string ErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR text = nullptr;
  std::string description;
  if (SUCCEEDED(info->GetDescription(&text)) && text != nullptr)
    description = comrt::to_utf8(std::u16string_view(text, SysStringLen(text)));
  SysFreeString(text);
  info->Release();
  return description;
}

int do_register(const std::string& library, bool unregister) {
  char* real = ::realpath(library.c_str(), nullptr);
  if (!real) {
    std::fprintf(stderr, "regsvr: %s: not found\n", library.c_str());
    return kNotFound;
  }
  std::string path = real;
  ::free(real);
  // The absolute path, so that no library search path decides what runs;
  // a library another user may have put there or changed is neither run
  // nor registered for the user's programs to run.
  comrt::DynamicLibrary server(path, comrt::DynamicLibrary::Trusted{});
  if (server.Refused()) {
    std::fprintf(stderr, "regsvr: %s is not registered: %s\n", path.c_str(),
                 server.Error().c_str());
    return kFailure;
  }
  if (!server.Loaded()) {
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", path.c_str(), server.Error().c_str());
    return kFailure;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  using Entry = HRESULT (*)();
  Entry fn = nullptr;
  const bool found = server.Resolve(fn, entry);
  // The library stays loaded: it may leave handlers that run at exit.
  server.Keep();
  if (!found) {
    std::fprintf(stderr, "regsvr: %s has no %s\n", path.c_str(), entry);
    return kFailure;
  }
  HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(hr)) {
    std::fprintf(stderr, "regsvr: CoInitializeEx failed: 0x%08X\n", static_cast<unsigned>(hr));
    return kFailure;
  }
  SetErrorInfo(0, nullptr);
  hr = fn();
  // Why, as the server says it in the thread's error info, else as the
  // registry store does.
  std::string why = ErrorDescription();
  CoUninitialize();
  if (FAILED(hr)) {
    if (why.empty()) why = comrt_RegistryLastError();
    std::fprintf(stderr, "regsvr: %s in %s failed: 0x%08X%s%s\n", entry, path.c_str(),
                 static_cast<unsigned>(hr), why.empty() ? "" : ": ", why.c_str());
    return kFailure;
  }
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  size_t i = 0;
  bool unregister = false;
  for (; i < args.size(); ++i) {
    if (args[i] == "--store") {
      if (i + 1 == args.size()) return usage("missing path after --store");
      if (LONG rc = comrt_RegistrySetStore(args[++i].c_str()))
        return failed(rc, "cannot use store " + args[i]);
    } else if (args[i] == "/u" || args[i] == "--unregister") {
      unregister = true;
    } else if (args[i] == "-h" || args[i] == "--help") {
      std::fputs(kUsageText, stdout);
      return kOk;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      // An option this tool does not know is no library to look for (a
      // library named so is given with its folder: ./-name.so).
      return usage(("unknown option " + args[i]).c_str());
    } else {
      break;
    }
  }
  if (i == args.size()) return usage();
  const std::string command = args[i];
  std::vector<std::string> rest(args.begin() + static_cast<ptrdiff_t>(i) + 1, args.end());
  if (!unregister) {
    if (command == "set") return do_set(rest);
    if (command == "get") return do_get(rest);
    if (command == "delete") return do_delete(rest);
    if (command == "list") return do_list(rest);
  }
  if (!rest.empty()) return usage(("unexpected " + rest[0]).c_str());
  return do_register(command, unregister);
}
