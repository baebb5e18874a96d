// The registry script interpreter: parses the whole script into a tree
// first, then registers or unregisters it, so that a script with an error
// never leaves half of its keys behind.
#include "comrt/registrar.hpp"

#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "comrt/codepage.h"
#include "comrt/com.h"
#include "comrt/comdef.hpp"
#include "comrt/module.h"
#include "comrt/registry.h"

namespace comrt {
namespace {

// Keys nest no deeper than this; deeper input is refused rather than
// recursed into without bound.
constexpr int kMaxDepth = 64;

// One value to write. The type selects which member counts: text for REG_SZ, number for REG_DWORD.
struct Value {
  std::string name;  // empty: the key's default value
  DWORD type = REG_SZ;
  std::string text;
  DWORD number = 0;
};

// Delete removes the key on install and does nothing on uninstall. ForceRemove removes the whole
// tree both before installing and on uninstall. NoRemove keeps the key itself on uninstall, though
// its entries are still processed.
enum class Flag { None, NoRemove, ForceRemove, Delete };

// A node of the parsed script. Names and texts are already expanded, so installing and
// uninstalling need no variables.
struct Key {
  std::string name;
  Flag flag = Flag::None;
  // Tells an absent default value from an empty one; default_value is meaningful only when this is
  // true.
  bool has_default = false;
  Value default_value;
  std::vector<Value> values;
  std::vector<Key> keys;
};

struct Root {
  HKEY hkey = nullptr;
  Key body;  // name unused
};

// Thrown by Parser::fail and turned into an HRESULT by the free function parse, so it does not
// leave this file's public functions.
struct SyntaxError {
  std::string message;
};

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool equals_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

struct Token {
  enum Kind { End, Word, Quoted, Open, Close, Equals } kind = End;
  std::string text;  // raw: before variables are replaced
  // The line where the token starts, so an error in quoted text that spans lines points to its
  // opening quote.
  int line = 1;
};

// Recursive descent with one token of lookahead: tok_ holds the next token not yet consumed, and
// each parsing method leaves it on the first token after its own construct. Errors are thrown
// through fail, which unwinds the recursion. The script and the variables are referenced, not
// copied, and must outlive the parser.
class Parser {
 public:
  Parser(std::string_view script, const RegistryScriptVars& vars) : s_(script), vars_(vars) {}

  std::vector<Root> parse() {
    std::vector<Root> roots;
    // Loads the first token; the loop and the methods below all expect tok_ to be filled.
    next();
    while (tok_.kind != Token::End) {
      Root root;
      if (tok_.kind != Token::Word) fail("a root key (HKCR, HKLM or HKCU) expected");
      root.hkey = root_key(tok_.text);
      if (!root.hkey) fail("unknown root key '" + tok_.text + "'");
      next();
      expect(Token::Open, "'{' expected after the root key");
      // The opening brace is already consumed, and the root's own block counts as depth 1.
      parse_body(&root.body, 1);
      roots.push_back(std::move(root));
    }
    return roots;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw SyntaxError{"line " + std::to_string(tok_.line) + ": " + what};
  }

  static HKEY root_key(std::string_view name) {
    if (equals_ci(name, "HKCR") || equals_ci(name, "HKEY_CLASSES_ROOT")) return HKEY_CLASSES_ROOT;
    if (equals_ci(name, "HKLM") || equals_ci(name, "HKEY_LOCAL_MACHINE")) {
      return HKEY_LOCAL_MACHINE;
    }
    if (equals_ci(name, "HKCU") || equals_ci(name, "HKEY_CURRENT_USER")) return HKEY_CURRENT_USER;
    return nullptr;
  }

  // The check comes before the advance, so an error carries the line of the offending token.
  void expect(Token::Kind kind, const char* what) {
    if (tok_.kind != kind) fail(what);
    next();
  }

  // Reads the next token into tok_. Words run to the next white space;
  // "{", "}" and "=" standing alone are punctuation.
  void next() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\n') {
        ++line_;
      } else if (c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v') {
        break;
      }
      ++pos_;
    }
    tok_ = Token{};
    tok_.line = line_;
    // At the end of the script tok_ stays the fresh End token, and further calls give End again.
    if (pos_ >= s_.size()) return;
    if (s_[pos_] == '\'') {
      read_quoted();
      return;
    }
    size_t start = pos_;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      // A quote also ends a word, so s'text' reads as the word s followed by quoted text.
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\'') {
        break;
      }
      ++pos_;
    }
    tok_.text.assign(s_.substr(start, pos_ - start));
    // Braces and equals signs count only when they are the whole word. A key name such as {1234}
    // therefore stays one word, but a=b is also a single word and not an assignment.
    if (tok_.text == "{") {
      tok_.kind = Token::Open;
    } else if (tok_.text == "}") {
      tok_.kind = Token::Close;
    } else if (tok_.text == "=") {
      tok_.kind = Token::Equals;
    } else {
      tok_.kind = Token::Word;
    }
  }

  // Takes everything up to the closing quote, line breaks included. Braces and keywords inside are
  // plain text because the token's kind is Quoted.
  void read_quoted() {
    ++pos_;
    tok_.kind = Token::Quoted;
    for (;;) {
      if (pos_ >= s_.size()) fail("unterminated quoted text");
      char c = s_[pos_++];
      if (c == '\n') ++line_;
      if (c == '\'') {
        // Two quotes in a row stand for one: 'it''s' yields it's.
        if (pos_ < s_.size() && s_[pos_] == '\'') {
          tok_.text += '\'';
          ++pos_;
          continue;
        }
        return;
      }
      tok_.text += c;
    }
  }

  // Replaces %NAME% in a word after it was read, so that a replacement is
  // always data and never script.
  std::string expand(const std::string& raw) const {
    std::string out;
    size_t i = 0;
    while (i < raw.size()) {
      char c = raw[i];
      if (c != '%') {
        out += c;
        ++i;
        continue;
      }
      size_t end = raw.find('%', i + 1);
      if (end == std::string::npos) fail("'%' without its closing '%'");
      std::string_view name(raw.data() + i + 1, end - i - 1);
      // An empty name is the escape for a percent sign, so 100%% becomes 100%.
      if (name.empty()) {
        out += '%';
      } else {
        const std::string* value = lookup(name);
        if (!value) fail("unknown variable %" + std::string(name) + "%");
        out += *value;
      }
      // Continues after the closing percent sign, so percent signs within a replacement are not
      // expanded again.
      i = end + 1;
    }
    return out;
  }

  // An exact match wins over one that differs in case. The pointer refers into vars_, and null
  // means unknown, which differs from a variable with an empty value.
  const std::string* lookup(std::string_view name) const {
    auto it = vars_.find(std::string(name));
    if (it != vars_.end()) return &it->second;
    for (const auto& [k, v] : vars_) {
      if (equals_ci(k, name)) return &v;
    }
    return nullptr;
  }

  // A key or value name: a word or quoted text.
  std::string name(bool allow_empty, const char* what) {
    if (tok_.kind != Token::Word && tok_.kind != Token::Quoted) fail(what);
    // Expansion comes before the checks, so a variable that yields an empty key name or a
    // backslash is refused too.
    std::string n = expand(tok_.text);
    if (n.empty() && !allow_empty) fail("empty key name");
    if (n.find('\\') != std::string::npos) fail("a key name may not contain '\\': '" + n + "'");
    next();
    return n;
  }

  // "s 'text'" or "d 'number'" after "=".
  Value typed_value() {
    Value v;
    if (tok_.kind != Token::Word) fail("value type 's' or 'd' expected");
    // Copied because next() overwrites tok_, and the type is needed for the messages and the
    // choice below.
    std::string type = tok_.text;
    next();
    if (tok_.kind != Token::Quoted) fail("quoted value expected after '" + type + "'");
    std::string data = expand(tok_.text);
    if (equals_ci(type, "s")) {
      v.type = REG_SZ;
      v.text = std::move(data);
    } else if (equals_ci(type, "d")) {
      v.type = REG_DWORD;
      if (!parse_number(data, &v.number)) fail("'" + data + "' is not a 32-bit number");
    } else {
      fail("unknown value type '" + type + "'");
    }
    next();
    return v;
  }

  // Decimal or 0x hexadecimal, 32 bits, independent of any locale.
  static bool parse_number(std::string_view t, DWORD* out) {
    uint64_t v = 0;
    unsigned base = 10;
    // A bare 0x is not long enough for the prefix, so it is read as decimal and refused at the x.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
      base = 16;
      t.remove_prefix(2);
    }
    if (t.empty()) return false;
    for (char c : t) {
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else if (base == 16 && c >= 'A' && c <= 'F') {
        d = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      // For 0x1F this gives 1, then 1 * 16 + 15 = 31.
      v = v * base + d;
      // Checked after each digit, so v is at most 32 bits wide before the next step and the 64-bit
      // product cannot overflow, however long the text is.
      if (v > 0xFFFFFFFFull) return false;
    }
    *out = static_cast<DWORD>(v);
    return true;
  }

  // The entries of a block up to and including its "}".
  void parse_body(Key* key, int depth) {
    if (depth > kMaxDepth) fail("keys nested too deeply");
    for (;;) {
      if (tok_.kind == Token::End) fail("'}' expected before the end of the script");
      if (tok_.kind == Token::Close) {
        next();
        return;
      }
      // Only the unquoted word is the keyword; a key that is itself called val must be written in
      // quotes.
      if (tok_.kind == Token::Word && equals_ci(tok_.text, "val")) {
        next();
        Value v;
        // An empty name is allowed here and addresses the key's default value, as set_value passes
        // null for it.
        std::string n = name(true, "value name expected after 'val'");
        expect(Token::Equals, "'=' expected after the value name");
        v = typed_value();
        v.name = std::move(n);
        key->values.push_back(std::move(v));
        continue;
      }
      key->keys.push_back(parse_key(depth));
    }
  }

  // Reads an optional flag, the name, an optional default value and an optional block, in that
  // order. For NoRemove CLSID { ... } the flag is NoRemove and the name CLSID.
  Key parse_key(int depth) {
    Key k;
    // Quoted text ends the search for flags, so a key can be named Delete by writing it in quotes.
    while (tok_.kind == Token::Word) {
      Flag f = Flag::None;
      if (equals_ci(tok_.text, "NoRemove")) {
        f = Flag::NoRemove;
      } else if (equals_ci(tok_.text, "ForceRemove")) {
        f = Flag::ForceRemove;
      } else if (equals_ci(tok_.text, "Delete")) {
        f = Flag::Delete;
      } else {
        break;
      }
      if (k.flag != Flag::None) fail("only one of NoRemove, ForceRemove and Delete per key");
      k.flag = f;
      next();
    }
    k.name = name(false, "key name expected");
    if (tok_.kind == Token::Equals) {
      next();
      k.default_value = typed_value();
      k.has_default = true;
    }
    if (tok_.kind == Token::Open) {
      next();
      // The deeper count is what lets parse_body stop at kMaxDepth: a block at depth 64 is
      // accepted and one at 65 is refused.
      parse_body(&k, depth + 1);
    }
    return k;
  }

  std::string_view s_;
  const RegistryScriptVars& vars_;
  size_t pos_ = 0;
  int line_ = 1;
  Token tok_;
};

// The boundary where parser exceptions become results. *roots is replaced only when the whole
// script has parsed, and on success a given error_message is emptied.
HRESULT parse(std::string_view script, const RegistryScriptVars& vars, std::vector<Root>* roots,
              std::string* error_message) {
  try {
    *roots = Parser(script, vars).parse();
  } catch (const SyntaxError& e) {
    if (error_message) *error_message = e.message;
    return DISP_E_EXCEPTION;
  } catch (const std::bad_alloc&) {
    if (error_message) *error_message = "out of memory";
    return E_OUTOFMEMORY;
  }
  if (error_message) error_message->clear();
  return S_OK;
}

HRESULT from_win32(LONG rc) { return HRESULT_FROM_WIN32(static_cast<DWORD>(rc)); }

LONG set_value(HKEY key, const Value& v) {
  // The registry addresses a key's default value by a null name.
  const char* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == REG_DWORD) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v.number),
                          sizeof v.number);
  }
  // The size of a string value includes its null: abc is stored as 4 bytes.
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()),
                        static_cast<DWORD>(v.text.size() + 1));
}

// Deletes a key with its tree; a missing key is no failure.
LONG delete_tree(HKEY parent, const std::string& name) {
  LONG rc = RegDeleteTreeA(parent, name.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

// Declared ahead because install_key and install_entries call each other down the tree.
LONG install_entries(HKEY key, const Key& k);

LONG install_key(HKEY parent, const Key& k) {
  // Returns before any key is created, so a default value or entries given for a Delete key have
  // no effect.
  if (k.flag == Flag::Delete) return delete_tree(parent, k.name);
  if (k.flag == Flag::ForceRemove) {
    // Removing the old tree first keeps values and subkeys from an earlier registration out of the
    // new key.
    LONG rc = delete_tree(parent, k.name);
    if (rc != ERROR_SUCCESS) return rc;
  }
  HKEY key = nullptr;
  LONG rc = RegCreateKeyExA(parent, k.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  if (k.has_default) rc = set_value(key, k.default_value);
  // rc still holds the result of the default value, so the entries are skipped if that failed; the
  // key is closed either way.
  if (rc == ERROR_SUCCESS) rc = install_entries(key, k);
  RegCloseKey(key);
  return rc;
}

LONG install_entries(HKEY key, const Key& k) {
  for (const Value& v : k.values) {
    LONG rc = set_value(key, v);
    if (rc != ERROR_SUCCESS) return rc;
  }
  for (const Key& child : k.keys) {
    LONG rc = install_key(key, child);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

LONG uninstall_entries(HKEY key, const Key& k);

// Works from the bottom up: the script's entries go first, then the key itself if no subkeys
// remain. Keys that are already missing count as success, so unregistering twice does not fail.
LONG uninstall_key(HKEY parent, const Key& k) {
  // A Delete key was never created by the script.
  if (k.flag == Flag::Delete) return ERROR_SUCCESS;
  if (k.flag == Flag::ForceRemove) return delete_tree(parent, k.name);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExA(parent, k.name.c_str(), 0, KEY_ALL_ACCESS, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  rc = uninstall_entries(key, k);
  DWORD subkeys = 0;
  if (rc == ERROR_SUCCESS && k.flag != Flag::NoRemove) {
    // Counted after the script's own children have been processed, so what remains was not removed
    // by this script. Values are not counted and do not keep the key.
    rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr);
  }
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || k.flag == Flag::NoRemove) return rc;
  // Subkeys the script does not name belong to someone else: keep the key.
  if (subkeys != 0) return ERROR_SUCCESS;
  rc = RegDeleteKeyA(parent, k.name.c_str());
  return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

LONG uninstall_entries(HKEY key, const Key& k) {
  for (const Value& v : k.values) {
    // A value that is already gone is accepted like a missing key.
    LONG rc = RegDeleteValueA(key, v.name.empty() ? nullptr : v.name.c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;
  }
  for (const Key& child : k.keys) {
    LONG rc = uninstall_key(key, child);
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

// Publishes the message in the calling thread's error info slot. Failures here are ignored, as the
// caller still returns the parse error itself.
void set_error_info(const std::string& message) {
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create)) || !create) return;
  std::u16string text = from_utf8(message);
  std::u16string source = u"Registrar";
  create->SetDescription(text.data());
  create->SetSource(source.data());
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
    SetErrorInfo(0, info);
    // SetErrorInfo takes its own reference, so both references held here are released and the slot
    // alone keeps the object.
    info->Release();
  }
  create->Release();
}

}  // namespace

// Checks a script without touching the registry or the error info slot; the tree is discarded.
HRESULT ParseRegistryScript(std::string_view script, const RegistryScriptVars& vars,
                            std::string* error_message) {
  std::vector<Root> roots;
  return parse(script, vars, &roots, error_message);
}

HRESULT RunRegistryScript(std::string_view script, const RegistryScriptVars& vars, bool install,
                          std::string* error_message) {
  std::vector<Root> roots;
  std::string message;
  // Parsing into a local message gives set_error_info its text even when the caller passed no
  // error_message.
  HRESULT hr = parse(script, vars, &roots, &message);
  if (error_message) *error_message = message;
  if (FAILED(hr)) {
    // Only parse failures reach the error info slot; registry failures below are reported through
    // the HRESULT alone.
    set_error_info(message);
    return hr;
  }
  // One transaction: a client reading the store meanwhile sees the keys as
  // they were or as they are afterwards, never a ForceRemove key gone.
  if (LONG rc = comrt_RegistryBeginTransaction(TRUE)) return from_win32(rc);
  for (const Root& root : roots) {
    LONG rc =
        install ? install_entries(root.hkey, root.body) : uninstall_entries(root.hkey, root.body);
    if (rc != ERROR_SUCCESS) {
      // FALSE gives up the transaction; the first failing root ends the run and later roots are
      // not processed.
      comrt_RegistryEndTransaction(FALSE);
      return from_win32(rc);
    }
  }
  // The commit can fail as well, so its result decides whether the run succeeded.
  if (LONG rc = comrt_RegistryEndTransaction(TRUE)) return from_win32(rc);
  return S_OK;
}

// Builds a script with three keys: the versioned ProgID, the plain ProgID whose CurVer names it,
// and the class key. For a prog_id of Lib.Thing they are Lib.Thing.1, Lib.Thing and the GUID under
// CLSID. NoRemove protects the shared CLSID key on uninstall, while ForceRemove clears the whole
// class key. %MODULE% stays in the text for the parser to replace when the script is run.
std::string StandardClassScript(std::string_view prog_id, std::string_view description,
                                const GUID& clsid) {
  // Inside quotes '' stands for a quote, so a text cannot end its value.
  const auto quoted = [](std::string_view value) {
    std::string out;
    for (char c : value) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out;
  };
  const std::string id = guid_to_string8(clsid);
  const std::string name = quoted(prog_id);
  const std::string text = quoted(description);
  return "HKCR\n{\n"
         "  " +
         name + ".1 = s '" + text +
         "'\n"
         "  {\n"
         "    CLSID = s '" +
         id +
         "'\n"
         "  }\n"
         "  " +
         name + " = s '" + text +
         "'\n"
         "  {\n"
         "    CLSID = s '" +
         id +
         "'\n"
         "    CurVer = s '" +
         name +
         ".1'\n"
         "  }\n"
         "  NoRemove CLSID\n"
         "  {\n"
         "    ForceRemove " +
         id + " = s '" + text +
         "'\n"
         "    {\n"
         "      ProgID = s '" +
         name +
         ".1'\n"
         "      VersionIndependentProgID = s '" +
         name +
         "'\n"
         "      InprocServer32 = s '%MODULE%'\n"
         "      {\n"
         "        val ThreadingModel = s 'Apartment'\n"
         "      }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// Passing null for module_address registers the path of the running program. The path reaches the
// script as the variable MODULE, so quotes or spaces in it cannot alter the script's structure.
HRESULT UpdateRegistryFromScript(std::string_view script, bool install,
                                 const void* module_address) {
  std::string path = module_path(module_address);
  if (path.empty()) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
  return RunRegistryScript(script, {{"MODULE", path}}, install);
}

}  // namespace comrt
