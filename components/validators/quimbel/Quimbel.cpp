// The laboratory validator: the component, which reads the analysis lists
// at open and keeps the invoice context, and the session it hands out,
// which checks one analysis at a time and all analyses of an invoice
// together in the final check.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "Validators.h"
#include "comrt/atl.hpp"

namespace {

constexpr const char kName[] = "Quimbel";
constexpr const char kDataFile[] = "lab.tsv";
// The analysis lists are priced in tax points worth one franc.
constexpr double kPointValue = 1.0;
// The day the newer list (317) replaced the older one (316).
constexpr DATE kNewListStart = 39995.0;  // 2009-07-01
// Session commands that arrive as a service code.
constexpr const char kTransformationOff[] = "AutomaticCodeTransformationOff";
constexpr const char kTransformationOn[] = "AutomaticCodeTransformationOn";

// The numbers also stand written out in the three texts of each message, so changing one here
// means changing it there too.
enum Refusal : long {
  kNotOpen = 2101,
  kBadValue = 2102,
  kUnknownTariff = 2103,
  kUnknownCode = 2104,
  kNotValidOnDay = 2105,
  kPointsAboveList = 2106,
  kCountAboveLimit = 2107,
};

// Inserts are matched by number, not by place: kUnknownTariff mentions %2 before %1 in each
// language, yet Check passes the code first and the tariff second.
const tariff::Message kMessages[] = {
    {kNotOpen, "Laborvalidator, Fehler 2101: Der Validator ist nicht geöffnet.",
     "Validateur de laboratoire, erreur 2101: le validateur n'est pas ouvert.",
     "Validatore di laboratorio, errore 2101: il validatore non è aperto."},
    {kBadValue, "Laborvalidator, Fehler 2102: Die Analyse %1 hat einen ungültigen Wert (%2).",
     "Validateur de laboratoire, erreur 2102: l'analyse %1 a une valeur non valable (%2).",
     "Validatore di laboratorio, errore 2102: l'analisi %1 ha un valore non valido (%2)."},
    {kUnknownTariff,
     "Laborvalidator, Fehler 2103: Der Tarif %2 der Analyse %1 ist keine Analysenliste (316 "
     "oder 317).",
     "Validateur de laboratoire, erreur 2103: le tarif %2 de l'analyse %1 n'est pas une liste "
     "des analyses (316 ou 317).",
     "Validatore di laboratorio, errore 2103: la tariffa %2 dell'analisi %1 non è un elenco "
     "delle analisi (316 o 317)."},
    {kUnknownCode, "Laborvalidator, Fehler 2104: Die Analyse \"%1\" ist im Tarif %2 unbekannt.",
     "Validateur de laboratoire, erreur 2104: l'analyse \"%1\" est inconnue dans le tarif %2.",
     "Validatore di laboratorio, errore 2104: l'analisi \"%1\" è sconosciuta nella tariffa %2."},
    {kNotValidOnDay,
     "Laborvalidator, Fehler 2105: Die Analyse %1 des Tarifs %2 ist am %3 nicht gültig.",
     "Validateur de laboratoire, erreur 2105: l'analyse %1 du tarif %2 n'est pas valable le %3.",
     "Validatore di laboratorio, errore 2105: l'analisi %1 della tariffa %2 non è valida il %3."},
    {kPointsAboveList,
     "Laborvalidator, Fehler 2106: Die Analyse %1 ist mit %2 Taxpunkten verrechnet; die "
     "Analysenliste erlaubt höchstens %3.",
     "Validateur de laboratoire, erreur 2106: l'analyse %1 est facturée avec %2 points; la "
     "liste des analyses en admet au plus %3.",
     "Validatore di laboratorio, errore 2106: l'analisi %1 è fatturata con %2 punti; l'elenco "
     "delle analisi ne ammette al massimo %3."},
    {kCountAboveLimit,
     "Laborvalidator, Fehler 2107: Die Analyse %1 ist %2-mal verrechnet; erlaubt sind "
     "höchstens %3 pro Rechnung.",
     "Validateur de laboratoire, erreur 2107: l'analyse %1 est facturée %2 fois; au plus %3 "
     "par facture sont admises.",
     "Validatore di laboratorio, errore 2107: l'analisi %1 è fatturata %2 volte; al massimo "
     "%3 per fattura sono ammesse."},
};

// ---- The analysis lists ---------------------------------------------------------

struct Analysis {
  // "316" or "317"; the constructor of LabData refuses other values.
  std::string tariff;
  std::string code;
  std::string text;
  // Both the price and the ceiling: Check uses it when the caller gives 0 points and refuses more
  // than this unless validation is ignored.
  double points = 0.0;
  std::string anonymous;
  DATE from = 0.0;
  DATE to = 0.0;
  // 0 means no limit, and FinalCheck then leaves the analysis out of its counting.
  long maxPerInvoice = 0;
  // The 317 code that may replace this 316 position once its validity is over; empty if there is
  // none.
  std::string successor;

  // Both ends are inclusive, and day must be a whole day: 39994.5 would fall outside a validity
  // ending on 39994. Check therefore puts the service date through DayOf first.
  bool ValidOn(DATE day) const { return from <= day && day <= to; }
};

// Both lists share one index, and the prefix keeps equal codes apart: "316:1000.00" and
// "317:1000.00" are two keys.
std::string Key(std::string_view tariff, std::string_view code) {
  return std::string(tariff) + ":" + std::string(code);
}

class LabData {
 public:
  // Reads lab.tsv from root. Throws tariff::DataError.
  explicit LabData(const std::string& root) {
    // Loading takes two passes. The first checks and indexes the rows; the second checks the
    // successors, which needs the complete index. An object that exists has passed both, and its
    // other methods only read.
    const tariff::Table table = tariff::Table::Load(root, kDataFile);
    const size_t cTariff = table.Column("tariff"), cCode = table.Column("code"),
                 cText = table.Column("text"), cPoints = table.Column("points"),
                 cAnonymous = table.Column("anonymous"), cFrom = table.Column("valid_from"),
                 cTo = table.Column("valid_to"), cMax = table.Column("max_per_invoice"),
                 cSuccessor = table.Column("successor");
    for (size_t row = 0; row < table.Rows(); ++row) {
      Analysis a;
      a.tariff = table.Text(row, cTariff);
      if (a.tariff != "316" && a.tariff != "317") table.Fail(row, "the tariff is not 316 or 317");
      a.code = table.Text(row, cCode);
      if (a.code.empty()) table.Fail(row, "empty code");
      a.text = table.Text(row, cText);
      a.points = table.Number(row, cPoints);
      if (a.points < 0) table.Fail(row, "negative tax points");
      a.anonymous = table.Text(row, cAnonymous);
      // An empty start becomes 0.0, below the 1.0 that Check demands of a service date, so it
      // works as an open beginning.
      a.from = table.DateOr(row, cFrom, 0.0);
      // An open end gets a real, far-off date, so that ValidOn, the overlap test and Latest can
      // compare it like an ordinary one.
      a.to = table.DateOr(row, cTo, 2958465.0);  // 9999-12-31
      if (a.to < a.from) table.Fail(row, "valid_to lies before valid_from");
      a.maxPerInvoice = table.IntegerOr(row, cMax, 0);
      if (a.maxPerInvoice < 0) table.Fail(row, "negative max_per_invoice");
      a.successor = table.Text(row, cSuccessor);
      if (!a.successor.empty() && a.tariff != "316")
        table.Fail(row, "only a 316 position has a successor");
      const std::string key = Key(a.tariff, a.code);
      // A code may have several lines as long as their periods don't touch. Both ends are
      // inclusive, so 100 to 200 and 200 to 300 collide on day 200, while 201 to 300 is accepted.
      // Find relies on this to have at most one match.
      for (auto [it, end] = rows_.equal_range(key); it != end; ++it) {
        const Analysis& other = analyses_[it->second];
        if (a.from <= other.to && other.from <= a.to)
          table.Fail(row, "the validity overlaps another line of " + a.code);
      }
      // Stores an index, not a pointer, because analyses_ may move its elements while it grows.
      // The entry must come before the push_back, when the size is still the index of the new
      // line.
      rows_.emplace(key, analyses_.size());
      analyses_.push_back(std::move(a));
      where_.push_back(table.Where(row));
    }
    // Runs after the loop since a 316 line may name a 317 line that stands further down in the
    // file. Only existence is checked here; whether the successor is valid on the service day is
    // settled in Check.
    for (size_t i = 0; i < analyses_.size(); ++i) {
      const Analysis& a = analyses_[i];
      if (!a.successor.empty() && rows_.find(Key("317", a.successor)) == rows_.end())
        throw tariff::DataError(where_[i] + ": the successor " + a.successor +
                                " is not a 317 position");
    }
  }

  // The line of code in tariff valid on day, or null.
  const Analysis* Find(std::string_view tariff, std::string_view code, DATE day) const {
    // The order in which equal_range yields the lines doesn't matter, as the constructor lets no
    // two of them cover the same day.
    for (auto [it, end] = rows_.equal_range(Key(tariff, code)); it != end; ++it)
      if (analyses_[it->second].ValidOn(day)) return &analyses_[it->second];
    return nullptr;
  }
  // The latest line of code in tariff whatever its validity, or null.
  const Analysis* Latest(std::string_view tariff, std::string_view code) const {
    const Analysis* latest = nullptr;
    // Latest means the greatest end of validity, not the last line in the file. Check uses it to
    // explain a refusal, to find a successor and to price a position whose validation is ignored.
    for (auto [it, end] = rows_.equal_range(Key(tariff, code)); it != end; ++it)
      if (!latest || analyses_[it->second].to > latest->to) latest = &analyses_[it->second];
    return latest;
  }

 private:
  std::vector<Analysis> analyses_;
  // Runs parallel to analyses_, with the place of each line in the file, for the error message of
  // the second pass.
  std::vector<std::string> where_;
  std::unordered_multimap<std::string, size_t> rows_;
};

}  // namespace

// ---- The component --------------------------------------------------------------

class CQuimbelSession;

// The base template receives LabData as its data type and CQuimbelSession as its session type. The
// session is defined further down, hence the forward declaration above.
class CQuimbel
    : public CComCoClass<CQuimbel, &CLSID_Quimbel>,
      public tariff::DataComponent<CQuimbel, IQuimbel, LabData, CQuimbelSession, IQuimbelSession> {
 public:
  static constexpr const char* kComponentName = kName;
  static constexpr std::span<const tariff::Message> kRefusals = kMessages;
  DECLARE_STANDARD_REGISTRY("Quimbel.Quimbel", "Quimbel Class", CLSID_Quimbel)

  // The analysis lists hold under every law and in every canton: the
  // context is taken and changes nothing.
  HRESULT STDMETHODCALLTYPE SetTreatmentContext(CantonType, LawType, LONG,
                                                VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
};

// ---- The session ----------------------------------------------------------------

// The session holds a reference to its component, so the data and the
// message language stay with it after the caller released the component.
class CQuimbelSession : public tariff::Session<CQuimbelSession, IQuimbelSession, CQuimbel> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    // A new invoice; the code-transformation command stays in force.
    services_.clear();
    ClearLast();
    pending_ = false;
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  // Handles the two commands first, then resets the last result and leaves the work to Check. The
  // outcome of Check goes out twice, in *plStatus and as the return value; only 0 sets *pbStatus
  // to true.
  HRESULT STDMETHODCALLTYPE Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                     DOUBLE dUnitFactor, DATE dDate, YesNoType eIgnoreValidate,
                                     LONG, VARIANT_BOOL* pbStatus) override {
    if (!plStatus || !pbStatus) return E_POINTER;
    *plStatus = 0;
    *pbStatus = VARIANT_FALSE;
    const std::string given = tariff::ToUtf8(bstrCode);
    // Cleared before anything can fail: after a refusal Withdraw must not remove the analysis
    // accepted before it. A command ends the chance to withdraw as well.
    pending_ = false;
    if (given == kTransformationOff || given == kTransformationOn) {
      transform_ = given == kTransformationOn;
      *pbStatus = VARIANT_TRUE;
      return S_OK;
    }
    // Stands after the command branch, so a command leaves the last text and anonymous code
    // readable, whereas a refused analysis leaves them empty.
    ClearLast();
    const long result = Check(given, dQuantity, dUnit, dUnitFactor, dDate, eIgnoreValidate);
    *plStatus = result;
    if (result == 0) *pbStatus = VARIANT_TRUE;
    return result;
  }

  // Adds up the amounts fixed at validation and then tests the limits per invoice. The services
  // are only read, so the check can be repeated after further analyses. When a limit refuses the
  // invoice, *pdSum already holds the full sum.
  HRESULT STDMETHODCALLTYPE FinalCheck(DOUBLE* pdSum, VARIANT_BOOL* pbStatus) override {
    if (!pdSum || !pbStatus) return E_POINTER;
    *pdSum = 0.0;
    *pbStatus = VARIANT_FALSE;
    if (!owner_->Data()) return Refuse(kNotOpen, {});
    // Counts per position, in the order the positions were first billed.
    std::vector<std::string> order;
    // The map has no useful order, so the keys are also kept in a vector; with two limits
    // exceeded, the refusal names the position billed first.
    std::unordered_map<std::string, double> counts;
    for (const Service& s : services_) {
      *pdSum += s.amount;
      if (s.maxPerInvoice <= 0) continue;
      if (counts.emplace(s.key, 0.0).second) order.push_back(s.key);
      // Quantities count by their absolute value: 2 and -1 make 3 here, while their amounts offset
      // each other in the sum.
      counts[s.key] += std::fabs(s.quantity);
    }
    for (const std::string& key : order) {
      const Service& s = *std::find_if(services_.begin(), services_.end(),
                                       [&](const Service& x) { return x.key == key; });
      // The small margin absorbs rounding from adding fractional quantities. With a limit of 3, a
      // count of 3 passes and 3.5 is refused.
      if (counts[key] > static_cast<double>(s.maxPerInvoice) + 1e-9)
        return Refuse(kCountAboveLimit,
                      {s.code, tariff::NumberText(counts[key]), std::to_string(s.maxPerInvoice)});
    }
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }

  // The caller refused the analysis last validated after all: it no longer
  // counts in the final check.
  HRESULT STDMETHODCALLTYPE Withdraw(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    *pbStatus = VARIANT_FALSE;
    // Only one step back is possible: a second call in a row finds nothing pending and returns
    // S_FALSE with *pbStatus false.
    if (!pending_ || services_.empty()) return S_FALSE;
    services_.pop_back();
    ClearLast();
    pending_ = false;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(BSTR* pbstrText) override { return ResultText(pbstrText); }
  HRESULT STDMETHODCALLTYPE GetAnonymousCode(BSTR* pbstrCode) override {
    return tariff::CopyText(std::string_view(anonymous_), pbstrCode);
  }

 private:
  struct Service {
    // Built by Key from the position actually billed; FinalCheck counts by it.
    std::string key;
    std::string code;
    double quantity;
    // Quantity times points times point value, fixed when the analysis was accepted.
    double amount;
    long maxPerInvoice;
  };

  void ClearLast() {
    result_ = tariff::ServiceResult();
    anonymous_.clear();
  }

  // Returns 0 or the result of Refuse. The steps run from splitting the code and testing the
  // numbers, through finding the line, to pricing; result_, anonymous_ and services_ are written
  // only at the end, so a refusal adds nothing to the invoice.
  long Check(const std::string& given, double quantity, double points, double pointValue, DATE date,
             YesNoType ignore) {
    const LabData* data = owner_->Data();
    if (!data) return Refuse(kNotOpen, {});
    // "code:tariff" names the list; without it the service day chooses.
    std::string code = given;
    std::string tariffType;
    const size_t colon = given.find(':');
    // "1000.00:316" gives code "1000.00" and tariff "316". With nothing after the colon the tariff
    // is empty and the day chooses; a colon in first place doesn't split, and the text stays whole
    // as the code.
    if (colon != std::string::npos && colon > 0) {
      code = given.substr(0, colon);
      tariffType = given.substr(colon + 1);
    }
    if (!std::isfinite(quantity)) return Refuse(kBadValue, {code, "quantity"});
    // 0 is allowed and later means the points of the list. isfinite comes first because
    // comparisons with NaN are false.
    if (!std::isfinite(points) || points < 0) return Refuse(kBadValue, {code, "tax point"});
    if (!std::isfinite(pointValue) || pointValue < 0)
      return Refuse(kBadValue, {code, "tax-point value"});
    if (!std::isfinite(date) || date < 1.0) return Refuse(kBadValue, {code, "date"});
    const DATE day = tariff::DayOf(date);
    // 39994, the last day of June 2009, gives 316; 39995 gives 317. A tariff named by the caller
    // is kept whatever the day.
    if (tariffType.empty()) tariffType = day >= kNewListStart ? "317" : "316";
    if (tariffType != "316" && tariffType != "317")
      return Refuse(kUnknownTariff, {code, tariffType});

    const Analysis* analysis = data->Find(tariffType, code, day);
    if (!analysis && ignore != enYes) {
      // The position exists, but not on that day: in the other list, or in
      // this one before or after its validity.
      const Analysis* known = data->Latest(tariffType, code);
      // The other list is tried only if the named one doesn't know the code. That separates an
      // unknown code from one that is merely not valid on the day, and lets a 316 code sent
      // without a tariff after the change reach its successor.
      if (!known) known = data->Latest(tariffType == "316" ? "317" : "316", code);
      if (!known) return Refuse(kUnknownCode, {code, tariffType});
      // Replaces an expired 316 position, not one whose validity has yet to begin. If the
      // successor isn't valid on the day either, analysis stays null and the refusal names the old
      // code.
      if (transform_ && known->tariff == "316" && !known->successor.empty() && day > known->to)
        analysis = data->Find("317", known->successor, day);
      if (!analysis)
        return Refuse(kNotValidOnDay, {known->code, known->tariff, tariff::DayText(day)});
    }
    // With validation ignored the day no longer matters, and the latest line of either list will
    // do. If there is none, analysis stays null and the points of the caller stand.
    if (!analysis && ignore == enYes) {
      analysis = data->Latest(tariffType, code);
      if (!analysis) analysis = data->Latest(tariffType == "316" ? "317" : "316", code);
    }

    tariff::ServiceResult last;
    std::string anonymous;
    // A point value of 0 means not given and becomes 1.0. Quantity 2 with 0 points, 0 point value
    // and 10.5 points in the list gives 2 * 10.5 * 1.0 = 21.
    last.factor = pointValue > 0 ? pointValue : kPointValue;
    if (analysis) {
      if (points > analysis->points + 1e-9 && ignore != enYes)
        return Refuse(kPointsAboveList, {analysis->code, tariff::NumberText(points),
                                         tariff::NumberText(analysis->points)});
      last.text = analysis->text;
      last.unit = points > 0 ? points : analysis->points;
      anonymous = analysis->anonymous;
    } else {
      last.unit = points;
    }
    result_ = std::move(last);
    anonymous_ = std::move(anonymous);
    // The key comes from the line found, not from the code given, so a 316 analysis turned into
    // its successor is counted together with the same 317 code billed directly. Ignored analyses
    // carry a maximum of 0, which keeps their quantity out of the counts.
    services_.push_back({analysis ? Key(analysis->tariff, analysis->code) : Key(tariffType, code),
                         analysis ? analysis->code : code, quantity,
                         quantity * result_.unit * result_.factor,
                         analysis && ignore != enYes ? analysis->maxPerInvoice : 0});
    // The only place that sets it, right after the push_back, so the service Withdraw removes is
    // the one added here.
    pending_ = true;
    abort_.Clear();
    return 0;
  }

  // The anonymous code of the analysis last validated.
  std::string anonymous_;
  // Accepted analyses of the current invoice in billing order; Withdraw takes the last one off and
  // Initialize empties the list.
  std::vector<Service> services_;
  // The analysis last validated may still be withdrawn.
  bool pending_ = false;
  // On until the caller sends the command to switch it off.
  bool transform_ = true;
};

// Only the component has an entry; sessions are not created by class identifier but handed out by
// the component.
BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Quimbel, CQuimbel)
END_OBJECT_MAP()

TARIFF_SERVER("Quimbel", "quimbel", ObjectMap)
