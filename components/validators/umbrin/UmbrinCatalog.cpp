/*
 * Loads the tariffs and their service codes from tab-separated files and checks single services
 * against them. Catalog::Load reads tariffs.tsv and, for each row, the code file of that tariff,
 * handing rows that break a rule to Table::Fail, so that Check can rely on ordered dates, limits
 * and complete texts. Check then tests one service in a fixed order and stops at the first rule
 * broken. Its Outcome carries either a refusal code with a message, or the text, unit and unit
 * factor to use. The lookups hand out pointers into the catalog, which are good only as long as
 * that catalog is.
 */
#include "UmbrinCatalog.h"

#include <algorithm>
#include <cmath>

#include "comrt/oleauto.h"

namespace umbrin {

namespace {

using tariff::Lang;

// Each entry holds the code and then the German, French and Italian text. The placeholders are
// filled in the order of the inserts, so each Refuse call must match its text: kCodeUnknown takes
// the service and then the tariff, while kTaxPointTooHigh takes the unit first and the service
// second.
const tariff::Message kMessages[] = {
    {kNotOpen, "2501: Umbrin ist nicht geöffnet; die Leistung %1 kann nicht geprüft werden.",
     "2501: Umbrin n'est pas ouvert; la prestation %1 ne peut pas être contrôlée.",
     "2501: Umbrin non è aperto; la prestazione %1 non può essere verificata."},
    {kTariffUnsupported, "2502: Der Tarif %1 wird nicht unterstützt.",
     "2502: Le tarif %1 n'est pas pris en charge.", "2502: La tariffa %1 non è supportata."},
    {kCodeUnknown, "2503: Die Leistung %1 ist im Tarif %2 nicht bekannt.",
     "2503: La prestation %1 est inconnue dans le tarif %2.",
     "2503: La prestazione %1 non è nota nella tariffa %2."},
    {kCodeNotValid, "2504: Die Leistung %1 ist am %2 nicht gültig (gültig vom %3 bis %4).",
     "2504: La prestation %1 n'est pas valable le %2 (valable du %3 au %4).",
     "2504: La prestazione %1 non è valida il %2 (valida dal %3 al %4)."},
    {kSexLimit, "2505: Die Leistung %1 ist für das Geschlecht des Patienten nicht zulässig.",
     "2505: La prestation %1 n'est pas admise pour le sexe du patient.",
     "2505: La prestazione %1 non è ammessa per il sesso del paziente."},
    {kAgeLimit,
     "2506: Die Leistung %1 ist im Alter von %2 Jahren nicht zulässig (%3 bis %4 Jahre).",
     "2506: La prestation %1 n'est pas admise à l'âge de %2 ans (de %3 à %4 ans).",
     "2506: La prestazione %1 non è ammessa all'età di %2 anni (da %3 a %4 anni)."},
    {kTaxPointTooHigh, "2507: Der Taxpunkt %1 der Leistung %2 übersteigt den Tarifwert %3.",
     "2507: Le point tarifaire %1 de la prestation %2 dépasse la valeur du tarif %3.",
     "2507: Il punto tariffale %1 della prestazione %2 supera il valore della tariffa %3."},
    {kInvalidValue, "2508: Die Leistung %1 hat einen ungültigen Wert (%2).",
     "2508: La prestation %1 a une valeur non valable (%2).",
     "2508: La prestazione %1 ha un valore non valido (%2)."},
    {kTariffNotValid, "2509: Der Tarif %1 ist am %2 nicht gültig.",
     "2509: Le tarif %1 n'est pas valable le %2.", "2509: La tariffa %1 non è valida il %2."},
};

// Types that belong to other families: listing one here would take its
// services away from their own validator (or, for 999, reroute the
// unclassified services).
constexpr const char* kForeignTypes[] = {"001", "311", "316", "317", "400",
                                         "402", "403", "452", "999"};

// The last day a date field can name; an empty valid_to means this.
DATE OpenEnd() { return tariff::MakeDate(9999, 12, 31); }

// Returns a copy, so the result does not depend on the table the view came from. Text of blanks
// alone gives an empty string.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Compares with '0' and '9' directly, which does not depend on the locale as isdigit can. "590"
// passes; "59" and "59a" do not.
bool IsTariffType(std::string_view text) {
  return text.size() == 3 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A column the file lacks reads like an empty cell, so optional columns can be left out of a table
// altogether.
std::string_view Optional(const tariff::Table& table, size_t row, std::string_view column) {
  return table.HasColumn(column) ? table.Text(row, table.Column(column)) : std::string_view();
}

// -1 stands for "no limit", which is why the code below and Check test limits with >= 0 before
// using them.
long OptionalInteger(const tariff::Table& table, size_t row, std::string_view column) {
  return table.HasColumn(column) ? table.IntegerOr(row, table.Column(column), -1) : -1;
}

DATE OptionalDate(const tariff::Table& table, size_t row, std::string_view column, DATE fallback) {
  return table.HasColumn(column) ? table.DateOr(row, table.Column(column), fallback) : fallback;
}

std::unordered_map<std::string, CodeInfo> LoadCodes(const std::string& root,
                                                    const std::string& type) {
  // Type "590" reads tariff_590.tsv. The four columns fetched directly below are required; the
  // others are looked up through the Optional helpers and may be absent.
  const tariff::Table table = tariff::Table::Load(root, "tariff_" + type + ".tsv");
  const tariff::Index index(table, "code");  // a code given twice is refused here
  const size_t code = table.Column("code");
  const size_t textDe = table.Column("text_de");
  const size_t taxPoint = table.Column("tax_point");
  const size_t pointValue = table.Column("point_value");
  // Without codes the tariff would be on offer and yet have each of its services refused as
  // unknown, so an empty file counts as a data error.
  if (table.Rows() == 0) throw tariff::DataError("tariff_" + type + ".tsv has no codes");

  std::unordered_map<std::string, CodeInfo> codes;
  for (size_t row = 0; row < table.Rows(); ++row) {
    CodeInfo info;
    // German is the one text that must be there, because it stands in for a missing French or
    // Italian one. Check can then index the texts without looking for gaps.
    info.text[0] = Trim(table.Text(row, textDe));
    if (info.text[0].empty()) table.Fail(row, "the code has no German text");
    info.text[1] = Trim(Optional(table, row, "text_fr"));
    info.text[2] = Trim(Optional(table, row, "text_it"));
    for (int i = 1; i < 3; ++i)
      if (info.text[i].empty()) info.text[i] = info.text[0];
    info.taxPoint = table.Number(row, taxPoint);
    // The finite test is needed beside the range test: NaN < 0.0 is false, so a NaN would
    // otherwise slip through. A tax point of 0 is allowed, a point value of 0 is not.
    if (!std::isfinite(info.taxPoint) || info.taxPoint < 0.0)
      table.Fail(row, "tax_point must be a number of 0 or more");
    info.pointValue = table.Number(row, pointValue);
    if (!std::isfinite(info.pointValue) || info.pointValue <= 0.0)
      table.Fail(row, "point_value must be a number above 0");
    const std::string sex = Trim(Optional(table, row, "sex"));
    // An empty cell sets nothing here; Check reads a sex of 0 as no limit.
    if (sex == "M" || sex == "F")
      info.sex = sex[0];
    else if (!sex.empty())
      table.Fail(row, "sex must be M, F or empty");
    info.minAge = OptionalInteger(table, row, "min_age");
    info.maxAge = OptionalInteger(table, row, "max_age");
    // A -1 from OptionalInteger can come from an empty cell or from the file itself, so the raw
    // text decides: an empty cell means no limit, while a written -1 or -5 is refused.
    if ((table.HasColumn("min_age") && !table.Text(row, table.Column("min_age")).empty() &&
         info.minAge < 0) ||
        (table.HasColumn("max_age") && !table.Text(row, table.Column("max_age")).empty() &&
         info.maxAge < 0))
      table.Fail(row, "an age limit must be 0 or more");
    if (info.minAge >= 0 && info.maxAge >= 0 && info.minAge > info.maxAge)
      table.Fail(row, "min_age is above max_age");
    // Check refuses service dates of 0 or less, so a start of 0.0 works as no lower limit, just as
    // OpenEnd works as no upper one.
    info.validFrom = OptionalDate(table, row, "valid_from", 0.0);
    info.validTo = OptionalDate(table, row, "valid_to", OpenEnd());
    // Equal dates are allowed and make the code valid for a single day.
    if (info.validFrom > info.validTo) table.Fail(row, "valid_from is after valid_to");
    // emplace keeps the entry already present when a key comes twice and gives no error, which is
    // why the index above is built although nothing looks anything up in it.
    codes.emplace(Trim(table.Text(row, code)), std::move(info));
  }
  return codes;
}

// Whole years from birth to day.
long AgeOn(DATE birth, DATE day) {
  SYSTEMTIME b = {}, d = {};
  VariantTimeToSystemTime(birth, &b);
  VariantTimeToSystemTime(day, &d);
  // Starts from the difference in years and takes one off while the birthday is still to come.
  // Born on 20 May 2000, a patient is 17 on 19 May 2018 and 18 a day later. Someone born on 29
  // February gets a year older on 1 March in ordinary years.
  long age = static_cast<long>(d.wYear) - b.wYear;
  if (d.wMonth < b.wMonth || (d.wMonth == b.wMonth && d.wDay < b.wDay)) --age;
  return age;
}

Outcome Refuse(long code, Lang lang, std::initializer_list<std::string_view> inserts) {
  Outcome outcome;
  outcome.code = code;
  outcome.message = RefusalText(code, lang, inserts);
  return outcome;
}

}  // namespace

// Available outside this file so that the session can word its "not open" refusal from the same
// table.
std::string RefusalText(long code, Lang lang, std::initializer_list<std::string_view> inserts) {
  return tariff::FormatMessage(kMessages, code, lang, inserts);
}

Catalog Catalog::Load(const std::string& root) {
  const tariff::Table table = tariff::Table::Load(root, "tariffs.tsv");
  const tariff::Index index(table, "tariff_type");  // a tariff given twice is refused here
  const size_t type = table.Column("tariff_type");
  const size_t name = table.Column("name");
  const size_t version = table.Column("version");
  const size_t validFrom = table.Column("valid_from");
  const size_t validTo = table.Column("valid_to");
  const size_t legacy = table.Column("legacy");

  // Filled locally and returned only at the end, so an exception on the way never leaves a caller
  // with half a catalog.
  Catalog catalog;
  for (size_t row = 0; row < table.Rows(); ++row) {
    TariffInfo info;
    info.type = Trim(table.Text(row, type));
    // The type names the code file, so it must be exactly three digits.
    if (!IsTariffType(info.type)) table.Fail(row, "tariff_type must be three digits");
    for (const char* foreign : kForeignTypes)
      if (info.type == foreign)
        table.Fail(row, "tariff " + info.type + " belongs to another family");
    info.name = Trim(table.Text(row, name));
    if (info.name.empty()) table.Fail(row, "the tariff has no name");
    info.version = Trim(table.Text(row, version));
    info.validFrom = table.DateOr(row, validFrom, 0.0);
    info.validTo = table.DateOr(row, validTo, OpenEnd());
    if (info.validFrom > info.validTo) table.Fail(row, "valid_from is after valid_to");
    // An empty cell counts as 0, which keeps the tariff out of the older class.
    const long flag = table.IntegerOr(row, legacy, 0);
    if (flag != 0 && flag != 1) table.Fail(row, "legacy must be 0 or 1");
    info.legacy = flag == 1;
    // Stored under the same key as the tariff, so each type FindTariff knows also has its codes.
    // This must precede the push_back, which moves info away.
    catalog.codes_.emplace(info.type, LoadCodes(root, info.type));
    catalog.tariffs_.push_back(std::move(info));
  }
  return catalog;
}

// Keeps the order of tariffs.tsv. The component's cursor relies on getting the same order from one
// call to the next.
std::vector<const TariffInfo*> Catalog::Tariffs(bool legacy) const {
  std::vector<const TariffInfo*> list;
  for (const TariffInfo& info : tariffs_)
    if (!legacy || info.legacy) list.push_back(&info);
  return list;
}

const TariffInfo* Catalog::FindTariff(std::string_view type) const {
  for (const TariffInfo& info : tariffs_)
    if (info.type == type) return &info;
  return nullptr;
}

// Null means either an unknown tariff or an unknown code; Check rules out the first by calling
// FindTariff beforehand. The inner map is keyed by std::string, hence the copy of the code.
const CodeInfo* Catalog::FindCode(std::string_view type, std::string_view code) const {
  const auto tariff = codes_.find(type);
  if (tariff == codes_.end()) return nullptr;
  const auto found = tariff->second.find(std::string(code));
  return found == tariff->second.end() ? nullptr : &found->second;
}

Outcome Check(const Catalog& catalog, bool legacy, const Service& in, const Patient& patient,
              Lang textLang, Lang messageLang) {
  const std::string type = Trim(in.tariffType);
  const std::string code = Trim(in.code);
  // Applied even when the rules are ignored. NaN compares false with everything, so the range
  // tests below would let it pass. Quantity and external factor need only be finite, while unit
  // and unit factor must not be negative either.
  for (double value : {in.quantity, in.unit, in.unitFactor, in.externalFactor, in.date})
    if (!std::isfinite(value))
      return Refuse(kInvalidValue, messageLang, {code, tariff::NumberText(value)});
  if (in.unit < 0.0) return Refuse(kInvalidValue, messageLang, {code, tariff::NumberText(in.unit)});
  if (in.unitFactor < 0.0)
    return Refuse(kInvalidValue, messageLang, {code, tariff::NumberText(in.unitFactor)});
  if (in.date <= 0.0)
    return Refuse(kInvalidValue, messageLang, {code, tariff::NumberText(in.date)});

  const TariffInfo* tariffInfo = catalog.FindTariff(type);
  // For the older class a tariff not marked legacy is refused just like one that does not exist.
  // Ignoring the rules does not lift this.
  if (!tariffInfo || (legacy && !tariffInfo->legacy))
    return Refuse(kTariffUnsupported, messageLang, {type});
  // May be null. That is a refusal only while the rules apply; with ignoreRules an unknown code
  // passes, which is why the end of the function tests info again.
  const CodeInfo* info = catalog.FindCode(type, code);

  if (!in.ignoreRules) {
    const DATE day = tariff::DayOf(in.date);
    // Both ends are included, so a service on the last valid day still passes. The tariff is
    // tested before the code, so its refusal wins when both are out of date.
    if (day < tariffInfo->validFrom || day > tariffInfo->validTo)
      return Refuse(kTariffNotValid, messageLang, {type, tariff::DayText(day)});
    if (!info) return Refuse(kCodeUnknown, messageLang, {code, type});
    if (day < info->validFrom || day > info->validTo)
      return Refuse(kCodeNotValid, messageLang,
                    {code, tariff::DayText(day), tariff::DayText(info->validFrom),
                     tariff::DayText(info->validTo)});
    // Any value other than enFemale counts as male here, so it fails a code limited to F and
    // passes one limited to M.
    if (patient.known && info->sex != 0 && info->sex != (patient.sex == enFemale ? 'F' : 'M'))
      return Refuse(kSexLimit, messageLang, {code});
    // Without a birth date the age cannot be checked; the limits then stay
    // with the caller.
    if (patient.known && patient.birthdate > 0.0 && (info->minAge >= 0 || info->maxAge >= 0)) {
      const DATE birth = tariff::DayOf(patient.birthdate);
      // A birth after the day of service would give a negative age, so it is reported as an
      // invalid value and not as an age limit.
      if (!std::isfinite(birth) || birth > day)
        return Refuse(kInvalidValue, messageLang, {code, tariff::DayText(patient.birthdate)});
      const long age = AgeOn(birth, day);
      // The limits are included: with 18 to 65, an age of 65 passes and 66 is refused. In the
      // message a missing lower limit shows as 0 and a missing upper one as a dash.
      if ((info->minAge >= 0 && age < info->minAge) || (info->maxAge >= 0 && age > info->maxAge))
        return Refuse(kAgeLimit, messageLang,
                      {code, std::to_string(age), std::to_string(std::max(info->minAge, 0L)),
                       info->maxAge >= 0 ? std::to_string(info->maxAge) : std::string("-")});
    }
    // Only a unit above the tariff value is refused; a lower one passes and is kept. The tolerance
    // keeps small rounding differences between doubles from counting as an excess.
    if (in.unit > info->taxPoint + kTaxPointTolerance)
      return Refuse(kTaxPointTooHigh, messageLang,
                    {tariff::NumberText(in.unit), code, tariff::NumberText(info->taxPoint)});
  }

  Outcome outcome;
  // Relies on Lang numbering the languages in the order LoadCodes fills the texts: German, French,
  // Italian.
  const int lang = static_cast<int>(textLang);
  outcome.text = info ? info->text[lang] : std::string();
  // 0 asks for the tariff's own value: with a tax point of 9.5, a unit of 0 becomes 9.5 and a unit
  // of 8 stays 8. For an unknown code there is nothing to fill in, so the 0 remains.
  outcome.unit = in.unit == 0.0 && info ? info->taxPoint : in.unit;
  outcome.unitFactor = in.unitFactor == 0.0 && info ? info->pointValue : in.unitFactor;
  return outcome;
}

}  // namespace umbrin
