// The MiGeL validator: the component, which reads the list of aids and
// appliances at open and keeps the law of the invoice, and the session it
// hands out, which checks one position at a time against the list and the
// quantities already billed on the invoice.
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "Validators.h"
#include "comrt/atl.hpp"

namespace {

constexpr const char kName[] = "Selvane";
constexpr const char kDataFile[] = "migel.tsv";
// Prices are in francs per unit.
constexpr double kPointValue = 1.0;
// Sizes Position::laws and kLawNames, both indexed by the numeric value of the context law. A
// further law needs a new count, a new name and a new default flag in Position together.
constexpr int kLawCount = 5;  // enKVG .. enVVG

// The numbers are repeated as literal text in the three languages of kMessages, so a renumbered
// code has to be changed there as well. kUnknownLaw is handed to the base class through
// kUnknownLawCode.
enum Refusal : long {
  kNotOpen = 2301,
  kBadValue = 2302,
  kMalformed = 2303,
  kUnknown = 2304,
  kNotValidOnDay = 2305,
  kPriceAboveMaximum = 2306,
  kQuantityAboveLimit = 2307,
  kLawExcluded = 2308,
  kUnknownLaw = 2309,
};

// Each entry holds the German, French and Italian text in that order. The placeholders follow the
// argument lists Check passes to Refuse: %1 is the position number, and for 2306 %2 is the given
// price and %3 the maximum.
const tariff::Message kMessages[] = {
    {kNotOpen, "MiGeL-Validator, Fehler 2301: Der Validator ist nicht geöffnet.",
     "Validateur LiMA, erreur 2301: le validateur n'est pas ouvert.",
     "Validatore EMAp, errore 2301: il validatore non è aperto."},
    {kBadValue, "MiGeL-Validator, Fehler 2302: Die Position %1 hat einen ungültigen Wert (%2).",
     "Validateur LiMA, erreur 2302: la position %1 a une valeur non valable (%2).",
     "Validatore EMAp, errore 2302: la posizione %1 ha un valore non valido (%2)."},
    {kMalformed,
     "MiGeL-Validator, Fehler 2303: \"%1\" ist keine Positionsnummer der Form NN.NN.NN.NN.N.",
     "Validateur LiMA, erreur 2303: \"%1\" n'est pas un numéro de position de la forme "
     "NN.NN.NN.NN.N.",
     "Validatore EMAp, errore 2303: \"%1\" non è un numero di posizione della forma "
     "NN.NN.NN.NN.N."},
    {kUnknown, "MiGeL-Validator, Fehler 2304: Die Position %1 ist in der MiGeL unbekannt.",
     "Validateur LiMA, erreur 2304: la position %1 est inconnue dans la LiMA.",
     "Validatore EMAp, errore 2304: la posizione %1 è sconosciuta nell'EMAp."},
    {kNotValidOnDay, "MiGeL-Validator, Fehler 2305: Die Position %1 ist am %2 nicht gültig.",
     "Validateur LiMA, erreur 2305: la position %1 n'est pas valable le %2.",
     "Validatore EMAp, errore 2305: la posizione %1 non è valida il %2."},
    {kPriceAboveMaximum,
     "MiGeL-Validator, Fehler 2306: Der Preis %2 der Position %1 übersteigt den Höchstbetrag "
     "%3.",
     "Validateur LiMA, erreur 2306: le prix %2 de la position %1 dépasse le montant maximal %3.",
     "Validatore EMAp, errore 2306: il prezzo %2 della posizione %1 supera l'importo massimo "
     "%3."},
    {kQuantityAboveLimit,
     "MiGeL-Validator, Fehler 2307: Die Position %1 ist mit der Menge %2 verrechnet; erlaubt "
     "sind höchstens %3 pro Rechnung.",
     "Validateur LiMA, erreur 2307: la position %1 est facturée en quantité %2; au plus %3 par "
     "facture sont admises.",
     "Validatore EMAp, errore 2307: la posizione %1 è fatturata in quantità %2; al massimo %3 "
     "per fattura sono ammesse."},
    {kLawExcluded,
     "MiGeL-Validator, Fehler 2308: Die Position %1 kann unter dem Gesetz %2 nicht verrechnet "
     "werden.",
     "Validateur LiMA, erreur 2308: la position %1 ne peut pas être facturée sous la loi %2.",
     "Validatore EMAp, errore 2308: la posizione %1 non può essere fatturata sotto la legge "
     "%2."},
};

// ReadLaws matches the laws column against these names and Check puts them into the refusal text,
// so their order has to follow LawType.
const char* const kLawNames[kLawCount] = {"KVG", "UVG", "MVG", "IVG", "VVG"};

// NN.NN.NN.NN.N
bool IsPositionNumber(std::string_view text) {
  static constexpr std::string_view kForm = "00.00.00.00.0";
  if (text.size() != kForm.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (kForm[i] == '.' ? text[i] != '.' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

// ---- The list of aids and appliances ----------------------------------------------

struct Position {
  // One line of the list. The same number may have several lines as long as their validity periods
  // do not overlap.
  std::string number;
  std::string text;
  double maxPrice = 0.0;
  // 0 means no limit: an empty cell is read as 0, and Check tests the total only against a limit
  // above 0.
  double maxPerInvoice = 0.0;
  DATE from = 0.0;
  DATE to = 0.0;
  // Every law is allowed until ReadLaws finds a non-empty cell, which then replaces the defaults.
  bool laws[kLawCount] = {true, true, true, true, true};

  // Both ends count as valid. Callers pass a whole day, because a time of day would push the last
  // day past its end.
  bool ValidOn(DATE day) const { return from <= day && day <= to; }
};

// Holds the checked list. Loading stops at the first bad row through Table::Fail, which the code
// relies on not to return, so a finished object has well-formed numbers, no negative prices or
// limits and at most one valid line per number and day.
class MigelData {
 public:
  // Reads migel.tsv from root. Throws tariff::DataError.
  explicit MigelData(const std::string& root) {
    const tariff::Table table = tariff::Table::Load(root, kDataFile);
    const size_t cPosition = table.Column("position"), cText = table.Column("text"),
                 cPrice = table.Column("max_price"), cLimit = table.Column("max_per_invoice"),
                 cFrom = table.Column("valid_from"), cTo = table.Column("valid_to"),
                 cLaws = table.Column("laws");
    table.Column("unit");
    for (size_t row = 0; row < table.Rows(); ++row) {
      Position p;
      p.number = table.Text(row, cPosition);
      if (!IsPositionNumber(p.number))
        table.Fail(row, "\"" + p.number + "\" is not a position number NN.NN.NN.NN.N");
      p.text = table.Text(row, cText);
      p.maxPrice = table.Number(row, cPrice);
      if (p.maxPrice < 0) table.Fail(row, "negative max_price");
      p.maxPerInvoice = table.NumberOr(row, cLimit, 0.0);
      if (p.maxPerInvoice < 0) table.Fail(row, "negative max_per_invoice");
      p.from = table.DateOr(row, cFrom, 0.0);
      p.to = table.DateOr(row, cTo, 2958465.0);  // 9999-12-31
      if (p.to < p.from) table.Fail(row, "valid_to lies before valid_from");
      ReadLaws(table, row, table.Text(row, cLaws), p.laws);
      // Compares the new line with the earlier lines of the same number. Two closed periods
      // overlap when each starts no later than the other ends: 10 to 20 and 20 to 30 clash on day
      // 20, 10 to 20 and 21 to 30 do not. Find depends on this to return the one valid line.
      for (auto [it, end] = rows_.equal_range(p.number); it != end; ++it) {
        const Position& other = positions_[it->second];
        if (p.from <= other.to && other.from <= p.to)
          table.Fail(row, "the validity overlaps another line of " + p.number);
      }
      // The current size is the index the line gets from the push_back below, so the index entry
      // must be made first. It also needs p.number before p is moved away.
      rows_.emplace(p.number, positions_.size());
      positions_.push_back(std::move(p));
    }
  }

  // The line of number valid on day; else the latest line of number in
  // *known (null when the list lacks it) and null.
  const Position* Find(const std::string& number, DATE day, const Position** known) const {
    *known = nullptr;
    // The multimap gives lines of one number in no useful order, so the loop keeps the latest end
    // seen so far. With lines ending in 2019 and 2022 and a day in 2024, *known is the 2022 line
    // and the result is null.
    for (auto [it, end] = rows_.equal_range(number); it != end; ++it) {
      const Position& p = positions_[it->second];
      if (p.ValidOn(day)) {
        *known = &p;
        return &p;
      }
      if (!*known || p.to > (*known)->to) *known = &p;
    }
    return nullptr;
  }

 private:
  // Turns a list such as "KVG,UVG" into flags; that cell leaves MVG, IVG and VVG excluded. Names
  // must match exactly, so a blank after the comma makes the name unknown and fails the row.
  static void ReadLaws(const tariff::Table& table, size_t row, std::string_view text,
                       bool (&laws)[kLawCount]) {
    // An empty cell returns before the flags are cleared, which leaves the position open to every
    // law.
    if (text.empty()) return;
    for (bool& law : laws) law = false;
    while (!text.empty()) {
      const size_t comma = text.find(',');
      const std::string_view name = text.substr(0, comma);
      bool found = false;
      for (int i = 0; i < kLawCount; ++i) {
        if (name == kLawNames[i]) laws[i] = found = true;
      }
      if (!found) table.Fail(row, "\"" + std::string(name) + "\" is not a law");
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
  }

  // Lines are stored here and rows_ refers to them by index, because growing the vector while
  // loading may move the elements and would break pointers.
  std::vector<Position> positions_;
  std::unordered_multimap<std::string, size_t> rows_;
};

}  // namespace

// ---- The component --------------------------------------------------------------

class CSelvaneSession;

// The base class supplies contextLaw_ and the loaded MigelData, which the session reaches through
// owner_. Data() can be null, and Check answers that with kNotOpen.
class CSelvane : public CComCoClass<CSelvane, &CLSID_Selvane>,
                 public tariff::ContextComponent<CSelvane, ISelvane, MigelData, CSelvaneSession,
                                                 ISelvaneSession> {
 public:
  static constexpr const char* kComponentName = kName;
  static constexpr std::span<const tariff::Message> kRefusals = kMessages;
  static constexpr long kUnknownLawCode = kUnknownLaw;
  DECLARE_STANDARD_REGISTRY("Selvane.Selvane", "Selvane Class", CLSID_Selvane)

  // The law of the invoice; KVG without a context.
  int Law() const { return static_cast<int>(contextLaw_); }
};

// ---- The session ----------------------------------------------------------------

// The session holds a reference to its component, so the data, the law
// and the message language stay with it after the caller released it.
class CSelvaneSession : public tariff::Session<CSelvaneSession, ISelvaneSession, CSelvane> {
 public:
  // Starts a new invoice. Without this call the quantities of the previous invoice would go on
  // counting against the limits, since Validate leaves billed_ standing between calls.
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    billed_.clear();
    result_ = tariff::ServiceResult();
    withdrawable_.reset();
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                     DOUBLE dUnitFactor, DATE dDate, YesNoType eIgnoreValidate,
                                     LONG, VARIANT_BOOL* pbStatus) override {
    if (!plStatus || !pbStatus) return E_POINTER;
    result_ = tariff::ServiceResult();
    // Dropped before the check, so that after a refusal Withdraw cannot take back the service that
    // passed before it.
    withdrawable_.reset();
    const long result =
        Check(tariff::ToUtf8(bstrCode), dQuantity, dUnit, dUnitFactor, dDate, eIgnoreValidate);
    *plStatus = result;
    *pbStatus = result == 0 ? VARIANT_TRUE : VARIANT_FALSE;
    // The outcome goes out as status and as return value. Refusal codes are positive, so SUCCEEDED
    // does not tell a refusal from a pass; pbStatus does.
    return result;
  }

  // The caller refused the aid last validated after all: its quantity no
  // longer counts against the position's limit.
  HRESULT STDMETHODCALLTYPE Withdraw(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    // Only one step can be undone: a second Withdraw in a row, or one after a refusal, finds
    // nothing and changes nothing.
    if (!withdrawable_) return S_FALSE;
    const auto it = billed_.find(withdrawable_->first);
    if (it != billed_.end()) {
      it->second -= withdrawable_->second;
      // A remainder below 1e-9 is rounding residue from the subtraction, so the entry is dropped
      // as if nothing had been billed.
      if (it->second < 1e-9) billed_.erase(it);
    }
    withdrawable_.reset();
    result_ = tariff::ServiceResult();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) override { return ResultText(pbstrText); }

 private:
  // Runs in three stages: value checks that hold even when the rules are ignored, the list rules,
  // then the booking. Quantities are booked only after the last possible refusal, so a refused
  // service does not use up any of the limit.
  long Check(const std::string& number, double quantity, double price, double pointValue, DATE date,
             YesNoType ignore) {
    const MigelData* data = owner_->Data();
    if (!data) return Refuse(kNotOpen, {});
    // The finiteness tests are needed besides the sign tests, because NaN compares false with
    // everything and would slip through "price < 0".
    if (!std::isfinite(quantity)) return Refuse(kBadValue, {number, "quantity"});
    if (!std::isfinite(price) || price < 0) return Refuse(kBadValue, {number, "price"});
    if (!std::isfinite(pointValue) || pointValue < 0)
      return Refuse(kBadValue, {number, "tax-point value"});
    if (!std::isfinite(date) || date < 1.0) return Refuse(kBadValue, {number, "date"});
    const DATE day = tariff::DayOf(date);
    const bool rules = ignore != enYes;

    const Position* known = nullptr;
    // Looked up even when the rules are off, since price and text still come from the list. A
    // malformed number skips the search and leaves known null.
    const Position* position = IsPositionNumber(number) ? data->Find(number, day, &known) : nullptr;
    if (rules) {
      if (!IsPositionNumber(number)) return Refuse(kMalformed, {number});
      if (!known) return Refuse(kUnknown, {number});
      if (!position) return Refuse(kNotValidOnDay, {number, tariff::DayText(day)});
      const int law = owner_->Law();
      if (!position->laws[law]) return Refuse(kLawExcluded, {number, kLawNames[law]});
      if (price > position->maxPrice + 1e-9)
        return Refuse(kPriceAboveMaximum,
                      {number, tariff::NumberText(price), tariff::NumberText(position->maxPrice)});
      // The total includes this service. With a limit of 2 and 1.5 billed, a quantity of 0.5 gives
      // 2 and passes, while 1 gives 2.5 and is refused with 2.5 in the message. The magnitude
      // counts, so -1 uses as much of the limit as 1.
      const double total = billed_[number] + std::fabs(quantity);
      if (position->maxPerInvoice > 0 && total > position->maxPerInvoice + 1e-9)
        return Refuse(kQuantityAboveLimit, {number, tariff::NumberText(total),
                                            tariff::NumberText(position->maxPerInvoice)});
    } else if (!position) {
      // With the rules ignored, a position not valid on the day takes price and text from its
      // latest line. For an unknown number position stays null.
      position = known;
    }

    // Services that ignore the rules are counted too, so they reduce what a later checked service
    // of the same position may use.
    billed_[number] += std::fabs(quantity);
    withdrawable_.emplace(number, std::fabs(quantity));
    result_.factor = pointValue > 0 ? pointValue : kPointValue;
    // A price of 0 stands for "not given" and takes the list maximum: with a maximum of 45.50, 0
    // becomes 45.50 and 40 stays 40. Without a list line the given price is kept, even if it is 0.
    result_.unit = price > 0 || !position ? price : position->maxPrice;
    if (position) result_.text = position->text;
    abort_.Clear();
    return 0;
  }

  // Total quantity (magnitudes) per position on the current invoice.
  std::unordered_map<std::string, double> billed_;
  // The position and quantity of the aid last validated while it may still
  // be withdrawn.
  std::optional<std::pair<std::string, double>> withdrawable_;
};

// Only the component can be created by its CLSID; sessions are obtained from it and need no entry.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Selvane, CSelvane)
END_OBJECT_MAP()

TARIFF_SERVER("Selvane", "selvane", ObjectMap)
