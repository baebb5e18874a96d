// The physiotherapy validator: checks positions of the physiotherapy tariff
// (physio.tsv) on the service day, keeps positions that exclude each other
// out of one session and finds the tax-point value of the invoice's canton
// and law (pointvalue.tsv).
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "Validators.h"
#include "comrt/atl.hpp"

namespace {

constexpr const char kName[] = "Tivorn";

// These numbers also stand as literal text in each language of kMessages, and both places have to
// change together.
enum TivornCode : long {
  kNotOpen = 2401,
  kUnknownPosition = 2402,
  kNotValidOnDay = 2403,
  kExcluded = 2404,
  kAboveTariff = 2405,
  kNotANumber = 2406,
  kZeroQuantity = 2407,
  kNegativeValue = 2408,
  kUnknownLaw = 2409,
};

// Placeholders are filled in the order of the argument lists in Validate, not in the order they
// appear in the sentence. For 2404 %1 is the new position, %2 the session and %3 the position
// already billed there.
const tariff::Message kMessages[] = {
    {kNotOpen, "Tivorn 2401: Der Physiotherapietarif ist nicht geöffnet.",
     "Tivorn 2401 : le tarif de physiothérapie n'est pas ouvert.",
     "Tivorn 2401: la tariffa di fisioterapia non è aperta."},
    {kUnknownPosition, "Tivorn 2402: Die Position '%1' gibt es im Physiotherapietarif nicht.",
     "Tivorn 2402 : la position '%1' n'existe pas dans le tarif de physiothérapie.",
     "Tivorn 2402: la posizione '%1' non esiste nella tariffa di fisioterapia."},
    {kNotValidOnDay, "Tivorn 2403: Die Position %1 ist am %2 nicht gültig (gültig %3 bis %4).",
     "Tivorn 2403 : la position %1 n'est pas valable le %2 (valable du %3 au %4).",
     "Tivorn 2403: la posizione %1 non è valida il %2 (valida dal %3 al %4)."},
    {kExcluded,
     "Tivorn 2404: Die Position %1 darf in der Sitzung %2 nicht zusammen mit der Position %3 "
     "verrechnet werden.",
     "Tivorn 2404 : la position %1 ne peut pas être facturée avec la position %3 dans la séance "
     "%2.",
     "Tivorn 2404: la posizione %1 non può essere fatturata con la posizione %3 nella seduta %2."},
    {kAboveTariff, "Tivorn 2405: Die Taxpunkte %2 der Position %1 liegen über dem Tarif (%3).",
     "Tivorn 2405 : les points %2 de la position %1 dépassent le tarif (%3).",
     "Tivorn 2405: i punti %2 della posizione %1 superano la tariffa (%3)."},
    {kNotANumber,
     "Tivorn 2406: Menge, Taxpunkte, Taxpunktwert oder Datum der Position %1 ist keine gültige "
     "Zahl.",
     "Tivorn 2406 : la quantité, les points, la valeur du point ou la date de la position %1 "
     "n'est pas un nombre valable.",
     "Tivorn 2406: quantità, punti, valore del punto o data della posizione %1 non è un numero "
     "valido."},
    {kZeroQuantity, "Tivorn 2407: Die Menge der Position %1 ist 0.",
     "Tivorn 2407 : la quantité de la position %1 est 0.",
     "Tivorn 2407: la quantità della posizione %1 è 0."},
    {kNegativeValue,
     "Tivorn 2408: Taxpunkte (%2) oder Taxpunktwert (%3) der Position %1 ist negativ.",
     "Tivorn 2408 : les points (%2) ou la valeur du point (%3) de la position %1 est négatif.",
     "Tivorn 2408: i punti (%2) o il valore del punto (%3) della posizione %1 è negativo."},
};

// Canton codes in the order of CantonType (enAG = 1 .. enZH = 26).
constexpr const char* kCantons[] = {"AG", "AI", "AR", "BE", "BL", "BS", "FR", "GE", "GL",
                                    "GR", "JU", "LU", "NE", "NW", "OW", "SG", "SH", "SO",
                                    "SZ", "TG", "TI", "UR", "VD", "VS", "ZG", "ZH"};
// Derived from the array, so the tables sized with it follow a change. The order of the array
// matters more: PointValue uses the CantonType value directly as a row number.
constexpr size_t kCantonCount = sizeof(kCantons) / sizeof(kCantons[0]);
// Law codes in the order of LawType (enKVG = 0 .. enVVG = 4).
constexpr const char* kLaws[] = {"KVG", "UVG", "MVG", "IVG", "VVG"};
constexpr size_t kLawCount = sizeof(kLaws) / sizeof(kLaws[0]);

// ---- The tariff ------------------------------------------------------------------

struct Position {
  // Filled for all three languages after loading, because a missing French or Italian text is
  // replaced by the German one.
  std::string text[3];  // German, French, Italian
  double taxPoints = 0;
  DATE from = 0;
  DATE to = 0;
  // Codes that may not share a session with this position. After LoadPositions the relation is
  // symmetric, so looking at one side is enough.
  std::unordered_set<std::string> exclusive;
};

// Filled once by LoadTariff and read-only afterwards. Every cell of values is then above 0, so
// lookups need no test for a missing value.
struct PhysioTariff {
  std::unordered_map<std::string, Position> positions;
  // values[canton][law]; canton 0 is the default for a context without a
  // Swiss canton.
  double values[kCantonCount + 1][kLawCount] = {};
};

// Splits at commas, trims blanks and drops empty items: "A, ,B," gives "A" and "B", and an empty
// string gives an empty list.
std::vector<std::string> SplitList(std::string_view list) {
  std::vector<std::string> items;
  size_t start = 0;
  // The "<=" lets the loop look at the text after a final comma. It ends because the last item
  // sets comma to the size, which puts start one past it.
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view item = list.substr(start, comma - start);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (!item.empty()) items.emplace_back(item);
    start = comma + 1;
  }
  return items;
}

// Works in two passes, because a row may exclude a position that stands further down. The first
// pass stores the positions and collects the exclusions, the second resolves them once all codes
// are known.
void LoadPositions(const std::string& root, PhysioTariff& tariff) {
  const tariff::Table t = tariff::Table::Load(root, "physio.tsv");
  const size_t code = t.Column("code");
  const size_t text[3] = {t.Column("text_de"), t.Column("text_fr"), t.Column("text_it")};
  const size_t points = t.Column("tax_points");
  const size_t from = t.Column("valid_from");
  const size_t to = t.Column("valid_to");
  const size_t exclusive = t.Column("exclusive");
  // Pairs of the row that states an exclusion and the code it excludes. The row is kept so that a
  // failure in the second pass still points to the right line and the excluding code can be read
  // again.
  std::vector<std::pair<size_t, std::string>> links;
  for (size_t row = 0; row < t.Rows(); ++row) {
    const std::string key(t.Text(row, code));
    if (key.empty()) t.Fail(row, "the position has no code");
    Position p;
    for (int i = 0; i < 3; ++i) p.text[i] = std::string(t.Text(row, text[i]));
    if (p.text[0].empty()) t.Fail(row, "position " + key + " has no German text");
    for (int i = 1; i < 3; ++i)
      if (p.text[i].empty()) p.text[i] = p.text[0];
    p.taxPoints = t.Number(row, points);
    if (!std::isfinite(p.taxPoints) || p.taxPoints < 0)
      t.Fail(row, "the tax points of position " + key + " are not a number of points");
    // The far limits stand for an open start or end. They lie beyond the bounds at which DayText
    // prints "-", so changing them means checking those bounds too.
    p.from = t.DateOr(row, from, -1e9);
    p.to = t.DateOr(row, to, 1e9);
    if (p.to < p.from) t.Fail(row, "valid_to lies before valid_from");
    for (std::string& other : SplitList(t.Text(row, exclusive))) {
      if (other == key) t.Fail(row, "position " + key + " excludes itself");
      // Copied into the set first, because the next line moves the string away.
      p.exclusive.insert(other);
      links.emplace_back(row, std::move(other));
    }
    if (!tariff.positions.emplace(key, std::move(p)).second)
      t.Fail(row, "position " + key + " twice");
  }
  // Exclusion holds both ways, and only between positions of the tariff.
  for (const auto& [row, other] : links) {
    auto it = tariff.positions.find(other);
    if (it == tariff.positions.end())
      t.Fail(row, "excluded position " + other + " is not in the tariff");
    // Adds the reverse direction: if the row of A names B, B now excludes A as well. When both
    // rows name each other, the set ignores the repeated insert. The dereference relies on Fail
    // not returning for an unknown code.
    it->second.exclusive.insert(std::string(t.Text(row, code)));
  }
}

// Index in kCantons + 1, 0 for "*", -1 for anything else.
int CantonIndex(std::string_view code) {
  if (code == "*") return 0;
  // The shift by one keeps row 0 free for the default. BE is at index 3 in the array and gets row
  // 4.
  for (size_t i = 0; i < kCantonCount; ++i)
    if (code == kCantons[i]) return static_cast<int>(i) + 1;
  return -1;
}

// Index in kLaws, kLawCount for "*", -1 for anything else.
int LawIndex(std::string_view code) {
  // The wildcard gets the extra column behind the real laws, which exists only in the given table
  // of LoadPointValues.
  if (code == "*") return static_cast<int>(kLawCount);
  for (size_t i = 0; i < kLawCount; ++i)
    if (code == kLaws[i]) return static_cast<int>(i);
  return -1;
}

void LoadPointValues(const std::string& root, PhysioTariff& tariff) {
  const tariff::Table t = tariff::Table::Load(root, "pointvalue.tsv");
  const size_t canton = t.Column("canton");
  const size_t law = t.Column("law");
  const size_t value = t.Column("value");
  // given[canton][law], law kLawCount = "*"; 0 = no row.
  double given[kCantonCount + 1][kLawCount + 1] = {};
  for (size_t row = 0; row < t.Rows(); ++row) {
    const int c = CantonIndex(t.Text(row, canton));
    if (c < 0) t.Fail(row, "unknown canton '" + std::string(t.Text(row, canton)) + "'");
    const int l = LawIndex(t.Text(row, law));
    if (l < 0) t.Fail(row, "unknown law '" + std::string(t.Text(row, law)) + "'");
    const double v = t.Number(row, value);
    // Zero has to be refused along with negative values, since 0 in given marks a missing row for
    // both the duplicate test and the fallbacks below.
    if (!std::isfinite(v) || v <= 0) t.Fail(row, "the tax-point value is not above 0");
    if (given[c][l] != 0) t.Fail(row, "a second value for the same canton and law");
    given[c][l] = v;
  }
  for (size_t c = 0; c <= kCantonCount; ++c) {
    for (size_t l = 0; l < kLawCount; ++l) {
      double v = given[c][l];
      if (v == 0) v = given[c][kLawCount];
      if (v == 0) v = given[0][l];
      if (v == 0) v = given[0][kLawCount];
      if (v == 0) {
        throw tariff::DataError("pointvalue.tsv has no tax-point value for canton " +
                                std::string(c == 0 ? "*" : kCantons[c - 1]) + " under " + kLaws[l] +
                                ".");
      }
      tariff.values[c][l] = v;
    }
  }
}

// Either loader may throw, and then the half-filled tariff is released and not handed out. The
// result is shared as const, so sessions cannot change it.
std::shared_ptr<const PhysioTariff> LoadTariff(const std::string& root) {
  auto tariff = std::make_shared<PhysioTariff>();
  LoadPositions(root, *tariff);
  LoadPointValues(root, *tariff);
  return tariff;
}

// "YYYY-MM-DD" of the day of an OLE date; "-" for an open end.
std::string DayText(DATE date) {
  // Catches the open ends set while loading and also keeps the conversion to long below within
  // range.
  if (date <= -1e8 || date >= 1e8) return "-";
  // 25569 is the OLE date of 1970-01-01. Counting from 1 March puts the leap day at the end of the
  // year, so month lengths before it do not depend on leap years. For 45292 z is 739191.
  long z = static_cast<long>(std::floor(date)) - 25569 + 719468;  // days since 0000-03-01
  // One era is 400 years of 146097 days. Integer division cuts toward zero, so negative days are
  // shifted first to round down: z = -1 gives era -1, not 0.
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. In the example era is 5 and doe 8706, which
  // gives year 23 of the era and day 306 of that year.
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months from March on repeat in groups of five with 153 days. Day 306 gives mp 10, which is
  // January, and d 1.
  const long mp = (5 * doy + 2) / 153;
  const long d = doy - (153 * mp + 2) / 5 + 1;
  const long m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, hence the added 1: 23 + 5 * 400 +
  // 1 makes 2024, and the text is "2024-01-01".
  const long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", static_cast<int>(y), static_cast<int>(m),
                static_cast<int>(d));
  return buf;
}

// ---- The component and its session -------------------------------------------------

class CTivornSession;

class CTivorn : public CComCoClass<CTivorn, &CLSID_Tivorn>,
                public tariff::ContextComponent<CTivorn, ITivorn, PhysioTariff, CTivornSession,
                                                ITivornSession> {
 public:
  static constexpr const char* kComponentName = kName;
  static constexpr std::span<const tariff::Message> kRefusals = kMessages;
  static constexpr long kUnknownLawCode = kUnknownLaw;
  DECLARE_STANDARD_REGISTRY("Tivorn.Tivorn", "Tivorn Class", CLSID_Tivorn)

  static constexpr auto LoadData = &LoadTariff;
  // The tax-point value of the context; a canton outside Switzerland or
  // none takes the default row, no context at all KVG.
  double PointValue(const PhysioTariff& tariff) const {
    // The enum value is used directly as the row, which works because enAG is 1 and row 0 is the
    // default. Anything outside the Swiss range has to be mapped to 0 here, or it would index past
    // the table.
    const size_t canton =
        contextCanton_ >= enAG && contextCanton_ <= enZH ? static_cast<size_t>(contextCanton_) : 0;
    return tariff.values[canton][static_cast<size_t>(contextLaw_)];
  }
};

class CTivornSession : public tariff::Session<CTivornSession, ITivornSession, CTivorn> {
 public:
  // Starts a new invoice. The session counts have to go, because session 1 of the next invoice
  // would otherwise still hold the positions of the last one.
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    billed_.clear();
    withdrawable_.reset();
    result_ = tariff::ServiceResult();
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                     DOUBLE dUnitFactor, LONG lSessionNumber, DATE dDate,
                                     YesNoType eIgnoreValidate, LONG lHook,
                                     VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE Withdraw(VARIANT_BOOL* pbStatus) override;
  HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) override { return ResultText(pbstrText); }

 private:
  // The net quantity of each position billed in each session of the invoice.
  std::map<LONG, std::map<std::string, double>> billed_;
  // Where the service last validated was counted, while it may still be
  // withdrawn.
  struct Counted {
    // Session and code are both needed to find the count again, as the same position may be billed
    // in several sessions.
    LONG session;
    std::string code;
    double quantity;
  };
  std::optional<Counted> withdrawable_;
};

// Checks in a fixed order and returns at the first refusal; the count, the withdrawal record and
// the result are set only after the last check. With eIgnoreValidate at enYes the tariff rules are
// skipped, but a closed tariff or a non-finite value is still refused.
HRESULT CTivornSession::Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                 DOUBLE dUnitFactor, LONG lSessionNumber, DATE dDate,
                                 YesNoType eIgnoreValidate, LONG, VARIANT_BOOL* pbStatus) {
  if (!plStatus || !pbStatus) return E_POINTER;
  *plStatus = 0;
  *pbStatus = VARIANT_FALSE;
  // Cleared before any check, so a Withdraw after a refusal does not undo the earlier service that
  // passed.
  withdrawable_.reset();
  result_ = tariff::ServiceResult();
  abort_.Clear();
  const std::string code = tariff::ToUtf8(bstrCode);
  const PhysioTariff* tariff = owner_->Data();
  if (!tariff) return Refuse(plStatus, kNotOpen, {});
  if (!std::isfinite(dQuantity) || !std::isfinite(dUnit) || !std::isfinite(dUnitFactor) ||
      !std::isfinite(dDate))
    return Refuse(plStatus, kNotANumber, {tariff::Shown(code)});

  const bool check = eIgnoreValidate != enYes;
  auto it = tariff->positions.find(code);
  const Position* position = it == tariff->positions.end() ? nullptr : &it->second;
  // Creates the session when it is new, even if the service is then refused. An empty session
  // excludes nothing, so this has no effect on later checks.
  auto& session = billed_[lSessionNumber];
  if (check) {
    if (!position) return Refuse(plStatus, kUnknownPosition, {tariff::Shown(code)});
    const DATE day = tariff::DayOf(dDate);
    if (day < position->from || day > position->to)
      return Refuse(plStatus, kNotValidOnDay,
                    {code, DayText(day), DayText(position->from), DayText(position->to)});
    if (dQuantity == 0) return Refuse(plStatus, kZeroQuantity, {code});
    if (dUnit < 0 || dUnitFactor < 0)
      return Refuse(plStatus, kNegativeValue,
                    {code, tariff::NumberText(dUnit), tariff::NumberText(dUnitFactor)});
    // The tolerance lets points equal to the tariff pass despite rounding. Lower points are
    // accepted and billed as given.
    if (dUnit > position->taxPoints + 1e-9)
      return Refuse(plStatus, kAboveTariff,
                    {code, tariff::NumberText(dUnit), tariff::NumberText(position->taxPoints)});
    // A reversal (negative quantity) is never refused for what it reverses.
    if (dQuantity > 0) {
      for (const auto& [other, quantity] : session) {
        // Net quantities decide: with A billed once, an excluded B is refused, but after a
        // reversal of A by -1 the net is 0 and B passes. The small threshold keeps rounding
        // residue from blocking a position.
        if (quantity > 1e-9 && position->exclusive.count(other))
          return Refuse(plStatus, kExcluded, {code, std::to_string(lSessionNumber), other});
      }
    }
  }
  // Reached with the rules ignored too, so such a service can later exclude a checked one. An
  // unknown code is then counted under its own text.
  session[code] += dQuantity;
  withdrawable_ = Counted{lSessionNumber, code, dQuantity};
  // Points of 0 or below take the tariff's points, or 0 when the position is unknown. A given 30
  // stays 30, while 0 with a tariff of 48 becomes 48.
  result_.unit = dUnit > 0 ? dUnit : position ? position->taxPoints : 0;
  // A given tax-point value goes before the one for the canton and law of the context, which is
  // looked up only when none above 0 is given.
  result_.factor = dUnitFactor > 0 ? dUnitFactor : owner_->PointValue(*tariff);
  // The language value is the index into text, so its order must be German, French, Italian as in
  // LoadPositions.
  if (position) result_.text = position->text[static_cast<int>(owner_->Language())];
  *pbStatus = VARIANT_TRUE;
  return S_OK;
}

// The caller refused the service last validated after all: its quantity no
// longer counts in its session.
HRESULT CTivornSession::Withdraw(VARIANT_BOOL* pbStatus) {
  if (!pbStatus) return E_POINTER;
  *pbStatus = VARIANT_FALSE;
  // S_FALSE with a false status tells the caller that there was nothing to take back, for instance
  // on a second call in a row.
  if (!withdrawable_) return S_FALSE;
  const auto session = billed_.find(withdrawable_->session);
  // Subtracting the signed quantity also undoes a reversal: withdrawing -1 adds 1 again. The entry
  // may stay at 0, which the exclusion check passes over.
  if (session != billed_.end()) session->second[withdrawable_->code] -= withdrawable_->quantity;
  withdrawable_.reset();
  result_ = tariff::ServiceResult();
  *pbStatus = VARIANT_TRUE;
  return S_OK;
}

// Registers only the component for creation by CLSID; a session comes from its component, which it
// needs as owner_ for tariff, language and point value.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Tivorn, CTivorn)
END_OBJECT_MAP()

}  // namespace

TARIFF_SERVER("Tivorn", "tivorn", ObjectMap)
