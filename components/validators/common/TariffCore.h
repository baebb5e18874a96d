// What the tariff validators share: the tariff data files, the registered
// data folder, the refusal texts in the session's language, strings and
// dates at the interface, and registration.
//
// Data files are UTF-8 text with one record per line and tab-separated
// fields. Empty lines and lines starting with '#' are skipped; the first
// other line names the columns. Files are only ever opened under the folder
// that registration wrote; no service argument takes part in a path.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_TARIFFCORE_H
#define CORVANTA_COMPONENTS_VALIDATORS_TARIFFCORE_H

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Validators.h"
#include "comrt/private_files.hpp"
#include "comrt/types.h"

namespace tariff {

// ---- Strings ----------------------------------------------------------------

std::string ToUtf8(BSTR text);
std::u16string ToUtf16(std::string_view utf8);
// A new BSTR of the UTF-8 text; null when out of memory.
BSTR AllocText(std::string_view utf8);
// *out = a new copy; E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT CopyText(std::string_view utf8, BSTR* out);
HRESULT CopyText(std::u16string_view text, BSTR* out);

// The shortest text that reads back as the same double, with a point.
std::string NumberText(double value);
// An insert that keeps an outside text short: its first 40 bytes and "...".
std::string Shown(const std::string& text);

// ---- Dates --------------------------------------------------------------------

// The OLE date of a calendar day (no time).
DATE MakeDate(int year, int month, int day);
// "YYYY-MM-DD"; nullopt for anything else or an impossible day.
std::optional<DATE> ParseDate(std::string_view text);
// The calendar day of a service date, whatever time and encoded session
// number it carries.
DATE DayOf(DATE date);
// "DD.MM.YYYY" of a date; its number where it is no calendar day.
std::string DayText(DATE date);

// ---- Languages and texts ------------------------------------------------------

enum class Lang { German, French, Italian };
// German for German, English and anything unknown.
Lang ToLang(LanguageType language);

// One refusal: its code and the text in each language, with %1 .. %9 for
// the inserts.
struct Message {
  long code;
  const char* de;
  const char* fr;
  const char* it;
};

// The text of code from table in lang with the inserts put in; a code the
// table lacks gives "<code>".
std::string FormatMessage(const Message* table, size_t count, long code, Lang lang,
                          std::initializer_list<std::string_view> inserts = {});
template <size_t N>
std::string FormatMessage(const Message (&table)[N], long code, Lang lang,
                          std::initializer_list<std::string_view> inserts = {}) {
  return FormatMessage(table, N, code, lang, inserts);
}

// The texts of the failures every validator shares.
enum CoreMessage : long {
  kNotRegistered = 1,  // %1 validator name
  kDataInvalid = 2,    // %1 validator name, %2 what is wrong with which file
  kNotOpen = 3,        // %1 validator name
  kUnknownLaw = 4,     // %1 validator name, %2 its refusal code, %3 the law given
  kDataUntrusted = 5,  // %1 validator name, %2 the file, %3 why it is not read
};
std::string CoreText(long code, Lang lang, std::initializer_list<std::string_view> inserts = {});

// The last refusal of an object, handed out by its abort-text operation.
class AbortText {
 public:
  void Set(std::string text) { text_ = std::move(text); }
  void Clear() { text_.clear(); }
  const std::string& Text() const { return text_; }
  // The text into *out and VARIANT_TRUE into *status.
  HRESULT Get(BSTR* out, VARIANT_BOOL* status) const;

 private:
  std::string text_;
};

// ---- Data files -----------------------------------------------------------------

// A data file that is missing, unreadable or malformed; what() is a
// complete sentence naming the file and, where there is one, the line.
class DataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A data file that is not read because the user cannot trust it: a link, a
// FIFO or anything but a regular file, another user's file, one that others
// may write, or one in another user's folder. what() names the file and why
// in English; the open's abort text says it in the caller's language.
class UntrustedDataError : public DataError {
 public:
  UntrustedDataError(std::string path, comrt::FileDistrust distrust, const std::string& why)
      : DataError(why), path_(std::move(path)), distrust_(distrust) {}
  const std::string& Path() const { return path_; }
  comrt::FileDistrust Distrust() const { return distrust_; }

 private:
  std::string path_;
  comrt::FileDistrust distrust_;
};
// The abort text of an untrusted data file, in the language.
std::string UntrustedDataText(std::string_view name, const UntrustedDataError& error, Lang lang);

class Table {
 public:
  // Reads folder/file. Throws DataError.
  static Table Load(const std::string& folder, const std::string& file);
  // Parses text as the content of a file called name. Throws DataError.
  static Table Parse(std::string_view text, const std::string& name);

  size_t Rows() const { return rows_.size(); }
  // The index of the named column; DataError when the file lacks it.
  size_t Column(std::string_view name) const;
  bool HasColumn(std::string_view name) const;

  // The raw field (empty where the line is short).
  std::string_view Text(size_t row, size_t column) const;
  // Fields as numbers and dates; DataError naming file and line when the
  // field is not one. The Or forms give fallback for an empty field.
  double Number(size_t row, size_t column) const;
  double NumberOr(size_t row, size_t column, double fallback) const;
  long Integer(size_t row, size_t column) const;
  long IntegerOr(size_t row, size_t column, long fallback) const;
  DATE DateOr(size_t row, size_t column, DATE fallback) const;
  // "file:line".
  std::string Where(size_t row) const;
  // A DataError for this row.
  [[noreturn]] void Fail(size_t row, const std::string& reason) const;

 private:
  std::string name_;
  std::vector<std::string> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::vector<int> lines_;
};

// A table keyed by one of its columns (first occurrence wins is refused:
// a key twice is a DataError).
class Index {
 public:
  Index() = default;
  Index(const Table& table, std::string_view keyColumn);
  // The row of key, or nullopt.
  std::optional<size_t> Find(std::string_view key) const;
  // Every row whose key is key (for tables that allow repeats).
  static std::unordered_multimap<std::string, size_t> Multi(const Table& table,
                                                            std::string_view keyColumn);

 private:
  std::unordered_map<std::string, size_t> rows_;
};

// ---- Registration ---------------------------------------------------------------

// The registry key under HKEY_LOCAL_MACHINE that holds a validator's data
// folder in its value "root".
std::string RootKey(std::string_view name);
// The registered data folder of the validator, or nullopt.
std::optional<std::string> RegisteredRoot(std::string_view name);

// The folder of a validator's data: "tariffs/<folderName>" in the folder
// of the server library that holds moduleAddress.
std::string DataFolder(std::string_view folderName, const void* moduleAddress);
// Writes (install) or removes the validator's "root" value, naming its
// data folder.
HRESULT UpdateValidatorRoot(std::string_view name, std::string_view folderName, bool install,
                            const void* moduleAddress);

// ---- Component state ------------------------------------------------------------

// The version facts a component reports.
struct VersionInfo {
  const char* name;
  const char* softwareVersion;
  const char* dataVersion;
  DATE versionDate;
};

// Open state every component keeps: language, test flag, message language,
// switches and the component's abort text.
struct ComponentState {
  bool open = false;
  Lang language = Lang::German;
  Lang messageLanguage = Lang::German;
  LONG testMode = 0;
  LONG switch1 = 0;
  LONG switch2 = 0;
  AbortText abort;
};

// Opens a component: finds its registered root and runs load(root), which
// reads the data files and throws DataError on failure. On success
// state.open is set and S_OK returned; on failure the abort text says why
// and E_FAIL is returned. An open component opens again without reloading.
template <class Load>
HRESULT OpenComponent(ComponentState& state, std::string_view name, LanguageType language,
                      VARIANT_BOOL* status, Load&& load);

}  // namespace tariff

// ---- Template definitions ---------------------------------------------------------

template <class Load>
HRESULT tariff::OpenComponent(ComponentState& state, std::string_view name, LanguageType language,
                              VARIANT_BOOL* status, Load&& load) {
  if (!status) return E_POINTER;
  *status = VARIANT_FALSE;
  state.language = ToLang(language);
  state.messageLanguage = state.language;
  state.abort.Clear();
  if (state.open) {
    *status = VARIANT_TRUE;
    return S_OK;
  }
  const std::optional<std::string> root = RegisteredRoot(name);
  if (!root) {
    state.abort.Set(CoreText(kNotRegistered, state.language, {name}));
    return E_FAIL;
  }
  try {
    load(*root);
  } catch (const UntrustedDataError& e) {
    state.abort.Set(UntrustedDataText(name, e, state.language));
    return E_FAIL;
  } catch (const DataError& e) {
    state.abort.Set(CoreText(kDataInvalid, state.language, {std::string(name), e.what()}));
    return E_FAIL;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  state.open = true;
  *status = VARIANT_TRUE;
  return S_OK;
}

#endif
