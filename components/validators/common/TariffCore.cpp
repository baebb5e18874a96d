/*
 * Turns tariff files on disk into checked tables, and failures into texts in the caller's
 * language. Table::Load reads a file and hands its content to Table::Parse, which stores fields as
 * plain text together with their line numbers. Number, Integer and DateOr convert a field only
 * when asked, so a bad value surfaces at that point as a DataError naming file and line. An Index
 * holds row numbers, not content, and is meaningful only beside the table it was built from.
 * UpdateValidatorRoot and RegisteredRoot meet in the registry: both derive the key from the
 * validator name, so registration and open must use the same name.
 */
#include "TariffCore.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "comrt/codepage.h"
#include "comrt/module.h"
#include "comrt/oleauto.h"
#include "comrt/registry.h"

namespace tariff {

// ---- Strings ----------------------------------------------------------------

std::string ToUtf8(BSTR text) {
  // A null BSTR counts as an empty string by COM convention. The length comes from SysStringLen
  // rather than from a terminator, so embedded NULs are kept.
  if (!text) return {};
  return comrt::to_utf8(std::u16string_view(text, SysStringLen(text)));
}

std::u16string ToUtf16(std::string_view utf8) { return comrt::from_utf8(utf8); }

// The caller owns the result and frees it with SysFreeString.
BSTR AllocText(std::string_view utf8) {
  const std::u16string wide = ToUtf16(utf8);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

HRESULT CopyText(std::u16string_view text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  // An empty text still yields an allocated, zero-length BSTR, so null here means only that memory
  // ran out.
  return *out ? S_OK : E_OUTOFMEMORY;
}

// The temporary UTF-16 string lives until the inner call returns, which is long enough because
// SysAllocStringLen copies it.
HRESULT CopyText(std::string_view utf8, BSTR* out) { return CopyText(ToUtf16(utf8), out); }

std::string NumberText(double value) {
  char buffer[64];
  // to_chars ignores the locale and writes no terminator, so result.ptr marks the end. The
  // shortest form of a double fits easily in 64 bytes, which is why the error code is not looked
  // at.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string Shown(const std::string& text) {
  // The limit counts bytes: a text of 40 bytes stays whole, one of 41 becomes its first 40 plus
  // the dots, 43 in all.
  return text.size() <= 40 ? text : text.substr(0, 40) + "...";
}

// ---- Dates --------------------------------------------------------------------

DATE MakeDate(int year, int month, int day) {
  // Zeroed time fields make the result a whole number: 2026, 1, 1 gives 46023.0. Dates made here
  // can therefore be compared directly with the result of DayOf.
  SYSTEMTIME st = {};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  DATE date = 0.0;
  SystemTimeToVariantTime(&st, &date);
  return date;
}

std::optional<DATE> ParseDate(std::string_view text) {
  // The fixed length and the two dashes are checked first, so the substr calls below stay in range
  // and the fields are exactly 4, 2 and 2 characters long.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {};
  const std::string_view fields[3] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
  for (int i = 0; i < 3; ++i) {
    for (char c : fields[i])
      if (c < '0' || c > '9') return std::nullopt;
    // Only digits are left at this point, at most four of them, so the conversion can neither fail
    // nor overflow.
    std::from_chars(fields[i].data(), fields[i].data() + fields[i].size(), parts[i]);
  }
  const int y = parts[0], m = parts[1], d = parts[2];
  if (y < 1900 || m < 1 || m > 12 || d < 1) return std::nullopt;
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The leap day is added for February only: 2024-02-29 passes because 28 + 1 = 29, while
  // 2023-02-29 and 1900-02-29 are refused, 1900 being divisible by 100 but not by 400.
  if (d > kDays[m - 1] + (m == 2 && leap ? 1 : 0)) return std::nullopt;
  return MakeDate(y, m, d);
}

// The fraction of an OLE date is its time of day, so 46023.75 becomes 46023.0.
DATE DayOf(DATE date) { return std::floor(date); }

std::string DayText(DATE date) {
  SYSTEMTIME st = {};
  if (!VariantTimeToSystemTime(date, &st)) return NumberText(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04u", static_cast<unsigned>(st.wDay),
                static_cast<unsigned>(st.wMonth), static_cast<unsigned>(st.wYear));
  return buffer;
}

// ---- Languages and texts ------------------------------------------------------

Lang ToLang(LanguageType language) {
  switch (language) {
    case enFrench:
      return Lang::French;
    case enItalian:
      return Lang::Italian;
    default:
      return Lang::German;
  }
}

namespace {

// Puts the inserts into a pattern in one pass. Inserted text is not scanned again, so a "%2"
// inside an insert stays as it is. A placeholder without an insert disappears, and a '%' not
// followed by 1 to 9 is copied.
std::string Fill(const char* pattern, std::initializer_list<std::string_view> inserts) {
  std::string out;
  for (const char* p = pattern; *p; ++p) {
    // Reading p[1] is fine at the end of the pattern, where it is the terminator. Only one digit
    // is taken, so "%10" means insert 1 followed by "0".
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      const size_t index = static_cast<size_t>(p[1] - '1');
      if (index < inserts.size()) out += *(inserts.begin() + index);
      ++p;
      continue;
    }
    out += *p;
  }
  return out;
}

// The texts stand in the field order of Message: German, French, Italian. The placeholder numbers
// must agree with the inserts listed at CoreMessage, whatever their order within a sentence.
const Message kCoreMessages[] = {
    {kNotRegistered,
     "Der Validator %1 ist nicht installiert: sein Datenverzeichnis ist nicht eingetragen.",
     "Le validateur %1 n'est pas installé: son répertoire de données n'est pas enregistré.",
     "Il validatore %1 non è installato: la sua cartella dei dati non è registrata."},
    {kDataInvalid, "Der Validator %1 kann seine Tarifdaten nicht lesen: %2",
     "Le validateur %1 ne peut pas lire ses données tarifaires: %2",
     "Il validatore %1 non può leggere i suoi dati tariffali: %2"},
    {kNotOpen, "Der Validator %1 ist nicht geöffnet.", "Le validateur %1 n'est pas ouvert.",
     "Il validatore %1 non è aperto."},
    {kUnknownLaw, "%1 %2: Das Gesetz %3 ist unbekannt.", "%1 %2 : la loi %3 est inconnue.",
     "%1 %2: la legge %3 è sconosciuta."},
    {kDataUntrusted, "Der Validator %1 liest seine Tarifdatei '%2' nicht: %3.",
     "Le validateur %1 ne lit pas son fichier tarifaire '%2': %3.",
     "Il validatore %1 non legge il suo file tariffale '%2': %3."},
};

// Why a data file is not read, by FileDistrust.
enum DistrustWord : long {
  // Numbering starts at 1, so the 0 that UntrustedDataText begins with matches no entry.
  kWordLink = 1,
  kWordNotRegular,
  kWordOtherUser,
  kWordOthersMayWrite,
  kWordFolderOfOtherUser,
};
const Message kDistrustWords[] = {
    {kWordLink, "sie ist ein Link", "c'est un lien", "è un collegamento"},
    {kWordNotRegular,
     "sie ist keine gewöhnliche Datei (sondern ein Ordner, eine Pipe oder ein Gerät)",
     "ce n'est pas un fichier ordinaire (mais un dossier, un tube ou un périphérique)",
     "non è un file normale (ma una cartella, una pipe o un dispositivo)"},
    {kWordOtherUser, "sie gehört einem anderen Benutzer", "il appartient à un autre utilisateur",
     "appartiene a un altro utente"},
    {kWordOthersMayWrite, "andere Benutzer dürfen sie ändern",
     "d'autres utilisateurs peuvent le modifier", "altri utenti possono modificarlo"},
    {kWordFolderOfOtherUser, "ihr Ordner gehört einem anderen Benutzer",
     "son dossier appartient à un autre utilisateur",
     "la sua cartella appartiene a un altro utente"},
};

}  // namespace

std::string FormatMessage(const Message* table, size_t count, long code, Lang lang,
                          std::initializer_list<std::string_view> inserts) {
  // Entries are found by code, not by position, so a table may be reordered freely. With a
  // repeated code, the first entry would be used.
  for (size_t i = 0; i < count; ++i) {
    if (table[i].code != code) continue;
    const char* pattern = lang == Lang::French    ? table[i].fr
                          : lang == Lang::Italian ? table[i].it
                                                  : table[i].de;
    return Fill(pattern, inserts);
  }
  return "<" + std::to_string(code) + ">";
}

std::string CoreText(long code, Lang lang, std::initializer_list<std::string_view> inserts) {
  return FormatMessage(kCoreMessages, code, lang, inserts);
}

std::string UntrustedDataText(std::string_view name, const UntrustedDataError& error, Lang lang) {
  long word = 0;
  // Picks the reason as a phrase of its own, which the last statement looks up in the same
  // language and inserts as %3 of the kDataUntrusted sentence. Both folder cases share one phrase.
  switch (error.Distrust()) {
    case comrt::FileDistrust::kLink:
      word = kWordLink;
      break;
    case comrt::FileDistrust::kNotRegular:
      word = kWordNotRegular;
      break;
    case comrt::FileDistrust::kOtherUser:
      word = kWordOtherUser;
      break;
    case comrt::FileDistrust::kOthersMayWrite:
      word = kWordOthersMayWrite;
      break;
    case comrt::FileDistrust::kFolderOfOtherUser:
    case comrt::FileDistrust::kFolderOthersMayWrite:
      word = kWordFolderOfOtherUser;
      break;
    default:
      // A reason without a phrase still gets a message: the general one for invalid data, with the
      // exception's own text.
      return CoreText(kDataInvalid, lang, {name, error.what()});
  }
  return CoreText(kDataUntrusted, lang,
                  {name, error.Path(), FormatMessage(kDistrustWords, word, lang, {})});
}

HRESULT AbortText::Get(BSTR* out, VARIANT_BOOL* status) const {
  if (!out || !status) return E_POINTER;
  *status = VARIANT_FALSE;
  // The status turns true only after the copy succeeded, so a caller that sees VARIANT_TRUE owns a
  // string to free. That string may be empty if no refusal was recorded.
  HRESULT hr = CopyText(std::string_view(text_), out);
  if (SUCCEEDED(hr)) *status = VARIANT_TRUE;
  return hr;
}

// ---- Data files -----------------------------------------------------------------

namespace {

std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    // Empty fields are kept, so columns stay aligned: "a", tab, tab, "b" gives three fields, the
    // middle one empty. A line without a tab gives one field.
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// Limits that keep a damaged file from taking the process's memory.
constexpr size_t kMaxFileSize = 64 << 20;

}  // namespace

// The tariffs decide the verdicts: a file is read only when the user can
// trust it, never through a link and never blocking on a FIFO.
Table Table::Load(const std::string& folder, const std::string& file) {
  const std::string path = folder + "/" + file;
  std::string text;
  std::string why;
  // Only kNone goes on to parsing. Missing and unreadable files become a plain DataError, while
  // other results keep their path and reason in an UntrustedDataError, so that OpenComponent can
  // word them in the caller's language.
  switch (const comrt::FileDistrust distrust =
              comrt::ReadTrustedFile(path, text, kMaxFileSize, &why)) {
    case comrt::FileDistrust::kNone:
      break;
    case comrt::FileDistrust::kMissing:
      throw DataError(file + " cannot be opened in " + folder);
    case comrt::FileDistrust::kUnreadable:
      throw DataError(file + " is too large or unreadable: " + why);
    default:
      throw UntrustedDataError(path, distrust, why);
  }
  return Parse(text, file);
}

Table Table::Parse(std::string_view text, const std::string& name) {
  Table table;
  table.name_ = name;
  if (!comrt::is_valid_utf8(text)) throw DataError(name + " is not UTF-8 text");
  int lineNumber = 0;
  size_t start = 0;
  bool header = true;
  // With a final newline, start equals the text size and one more, empty line is read and skipped.
  // An empty text passes through once as well and then fails for lack of a column line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    ++lineNumber;
    start = end + 1;
    // Files with CRLF line ends are accepted. Left in place, the '\r' would stick to the last
    // field and spoil its column name or number.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') {
      if (end == text.size()) break;
      continue;
    }
    if (header) {
      table.columns_ = SplitTabs(line);
      header = false;
    } else {
      std::vector<std::string> fields = SplitTabs(line);
      // Only surplus fields are an error. A shorter line is kept as it is, and Text reports its
      // absent fields as empty.
      if (fields.size() > table.columns_.size())
        throw DataError(name + ":" + std::to_string(lineNumber) + ": more fields than columns");
      table.rows_.push_back(std::move(fields));
      // rows_ and lines_ grow together; Where relies on the same index in both.
      table.lines_.push_back(lineNumber);
    }
    if (end == text.size()) break;
  }
  if (header) throw DataError(name + " has no column line");
  return table;
}

bool Table::HasColumn(std::string_view name) const {
  for (const std::string& c : columns_)
    if (c == name) return true;
  return false;
}

size_t Table::Column(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == name) return i;
  throw DataError(name_ + " has no column \"" + std::string(name) + "\"");
}

// The view points into the table's own storage and must not outlive it. A row out of range throws
// std::out_of_range from at(), not a DataError.
std::string_view Table::Text(size_t row, size_t column) const {
  const std::vector<std::string>& fields = rows_.at(row);
  return column < fields.size() ? std::string_view(fields[column]) : std::string_view();
}

std::string Table::Where(size_t row) const { return name_ + ":" + std::to_string(lines_.at(row)); }

void Table::Fail(size_t row, const std::string& reason) const {
  throw DataError(Where(row) + ": " + reason);
}

double Table::Number(size_t row, size_t column) const {
  const std::string_view text = Text(row, column);
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole field must be consumed: "12x" stops at the x and "1,5" at the comma, and a leading
  // blank is not skipped. from_chars also accepts "inf" and "nan", hence the isfinite test.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
      !std::isfinite(value))
    Fail(row,
         "\"" + std::string(text) + "\" in column " + columns_.at(column) + " is not a number");
  return value;
}

double Table::NumberOr(size_t row, size_t column, double fallback) const {
  // Only an empty field takes the fallback; a malformed one still throws.
  return Text(row, column).empty() ? fallback : Number(row, column);
}

long Table::Integer(size_t row, size_t column) const {
  const std::string_view text = Text(row, column);
  long value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // "3.0" is refused because parsing stops at the point, and a value too large for long is refused
  // through result.ec.
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    Fail(row, "\"" + std::string(text) + "\" in column " + columns_.at(column) +
                  " is not a whole number");
  return value;
}

long Table::IntegerOr(size_t row, size_t column, long fallback) const {
  return Text(row, column).empty() ? fallback : Integer(row, column);
}

DATE Table::DateOr(size_t row, size_t column, DATE fallback) const {
  const std::string_view text = Text(row, column);
  if (text.empty()) return fallback;
  const std::optional<DATE> date = ParseDate(text);
  if (!date)
    Fail(row, "\"" + std::string(text) + "\" in column " + columns_.at(column) +
                  " is not a date YYYY-MM-DD");
  // Fail does not return, so the date is present here.
  return *date;
}

Index::Index(const Table& table, std::string_view keyColumn) {
  const size_t column = table.Column(keyColumn);
  for (size_t row = 0; row < table.Rows(); ++row) {
    std::string key(table.Text(row, column));
    if (key.empty()) table.Fail(row, "empty key");
    // emplace leaves an existing entry alone and reports false, so the error names the line of the
    // second occurrence.
    if (!rows_.emplace(std::move(key), row).second) table.Fail(row, "key given twice");
  }
}

std::optional<size_t> Index::Find(std::string_view key) const {
  auto it = rows_.find(std::string(key));
  if (it == rows_.end()) return std::nullopt;
  return it->second;
}

std::unordered_multimap<std::string, size_t> Index::Multi(const Table& table,
                                                          std::string_view keyColumn) {
  // Unlike the constructor, this accepts empty and repeated keys. The map does not promise file
  // order among equal keys, but the row numbers it holds reveal that order.
  std::unordered_multimap<std::string, size_t> rows;
  const size_t column = table.Column(keyColumn);
  for (size_t row = 0; row < table.Rows(); ++row)
    rows.emplace(std::string(table.Text(row, column)), row);
  return rows;
}

// ---- Registration ---------------------------------------------------------------

std::string RootKey(std::string_view name) {
  return "SOFTWARE\\Pemb\\Velqor\\" + std::string(name) + "\\";
}

std::optional<std::string> RegisteredRoot(std::string_view name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RootKey(name).c_str(), 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD size = 0;
  std::optional<std::string> root;
  // The first query asks only for type and size. The size includes the stored terminator, so a
  // value that has one can be a path of at most 4094 bytes.
  if (RegQueryValueExA(key, "root", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      type == REG_SZ && size > 0 && size < 4096) {
    std::string value(size, '\0');
    if (RegQueryValueExA(key, "root", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) == ERROR_SUCCESS) {
      // Cuts at the first NUL, or keeps the returned size if the value was stored without one. A
      // stored "/a" arrives as 3 bytes and is cut to 2.
      value.resize(value.find('\0') == std::string::npos ? size : value.find('\0'));
      if (!value.empty()) root = std::move(value);
    }
  }
  RegCloseKey(key);
  return root;
}

std::string DataFolder(std::string_view folderName, const void* moduleAddress) {
  std::string folder = comrt::module_folder(moduleAddress);
  // The separator is added only if needed: "/opt/x" and "/opt/x/" both lead to "/opt/x/tariffs/"
  // plus the folder name. An empty module folder gives a relative path, which UpdateValidatorRoot
  // refuses.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "tariffs/" + std::string(folderName);
}

HRESULT UpdateValidatorRoot(std::string_view name, std::string_view folderName, bool install,
                            const void* moduleAddress) {
  std::string key = RootKey(name);
  // RootKey ends in a backslash, which is dropped for the calls that delete and create the key.
  key.pop_back();
  if (!install) {
    const LONG rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, key.c_str());
    // Removal takes the whole key with everything below it. A key that is already gone counts as
    // success, so unregistering twice does no harm.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(rc);
  }
  const std::string folder = DataFolder(folderName, moduleAddress);
  // Only an absolute path is registered, since a relative one would depend on the working
  // directory of the process that later opens the component.
  if (folder.empty() || folder.front() != '/') return E_UNEXPECTED;
  HKEY handle = nullptr;
  LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &handle, nullptr);
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
  // The extra byte stores the terminator, as REG_SZ expects.
  rc = RegSetValueExA(handle, "root", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                      static_cast<DWORD>(folder.size() + 1));
  RegCloseKey(handle);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(rc);
}

}  // namespace tariff
