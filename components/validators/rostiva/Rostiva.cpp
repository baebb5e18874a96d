// The drug validator: checks pharmacodes and GTINs against the drug list
// (drugs.tsv) and reports whether a drug counts as a list drug for the
// invoice's law.
//
// A well-formed code the list does not know, or knows but not on the
// service day, passes with status -100: the caller then bills it as a drug
// outside the list (not obligatory). Under KVG the same holds for a known
// drug that is not on the specialities list; an SL drug passes with status
// 0 and counts as obligatory. Under the other laws every known drug passes
// with status 0.
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TariffComponent.h"
#include "TariffCore.h"
#include "TariffServer.h"
#include "Validators.h"
#include "comrt/atl.hpp"

namespace {

constexpr const char kName[] = "Rostiva";

// The status of a service that passed but is not a list drug.
constexpr LONG kNotInList = -100;

enum RostivaCode : long {
  kNotOpen = 2201,
  kMalformedCode = 2202,
  kWrongCheckDigit = 2203,
  kNotANumber = 2204,
  kZeroQuantity = 2205,
  kNegativeValue = 2206,
  kAboveListPrice = 2207,
  kUnknownLaw = 2208,
};

const tariff::Message kMessages[] = {
    {kNotOpen, "Rostiva 2201: Die Medikamentenliste ist nicht geöffnet.",
     "Rostiva 2201 : la liste des médicaments n'est pas ouverte.",
     "Rostiva 2201: l'elenco dei medicamenti non è aperto."},
    {kMalformedCode,
     "Rostiva 2202: Der Medikamentencode '%1' ist weder ein Pharmacode (7 Ziffern) noch ein GTIN "
     "(13 oder 14 Ziffern).",
     "Rostiva 2202 : le code de médicament '%1' n'est ni un pharmacode (7 chiffres) ni un GTIN "
     "(13 ou 14 chiffres).",
     "Rostiva 2202: il codice del medicamento '%1' non è né un farmacode (7 cifre) né un GTIN "
     "(13 o 14 cifre)."},
    {kWrongCheckDigit, "Rostiva 2203: Die Prüfziffer des GTIN %1 ist falsch (richtig wäre %2).",
     "Rostiva 2203 : le chiffre de contrôle du GTIN %1 est faux (il devrait être %2).",
     "Rostiva 2203: la cifra di controllo del GTIN %1 è errata (dovrebbe essere %2)."},
    {kNotANumber,
     "Rostiva 2204: Menge, Preis, Taxpunktwert oder Datum des Medikaments %1 ist keine gültige "
     "Zahl.",
     "Rostiva 2204 : la quantité, le prix, la valeur du point ou la date du médicament %1 n'est "
     "pas un nombre valable.",
     "Rostiva 2204: quantità, prezzo, valore del punto o data del medicamento %1 non è un numero "
     "valido."},
    {kZeroQuantity, "Rostiva 2205: Die Menge des Medikaments %1 ist 0.",
     "Rostiva 2205 : la quantité du médicament %1 est 0.",
     "Rostiva 2205: la quantità del medicamento %1 è 0."},
    {kNegativeValue,
     "Rostiva 2206: Preis (%2) oder Taxpunktwert (%3) des Medikaments %1 ist negativ.",
     "Rostiva 2206 : le prix (%2) ou la valeur du point (%3) du médicament %1 est négatif.",
     "Rostiva 2206: il prezzo (%2) o il valore del punto (%3) del medicamento %1 è negativo."},
    {kAboveListPrice,
     "Rostiva 2207: Der Preis %2 des Medikaments %1 (%4) liegt über dem Preis der "
     "Spezialitätenliste von %3.",
     "Rostiva 2207 : le prix %2 du médicament %1 (%4) dépasse le prix de la liste des "
     "spécialités de %3.",
     "Rostiva 2207: il prezzo %2 del medicamento %1 (%4) supera il prezzo dell'elenco delle "
     "specialità di %3."},
};

// ---- The drug list -------------------------------------------------------------

struct Drug {
  std::string text;
  std::string pack;
  double price = 0;
  bool sl = false;
  DATE from = 0;
  DATE to = 0;
};

struct DrugList {
  std::unordered_map<std::string, Drug> drugs;
};

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The GS1 check digit of the digits before the last one.
char CheckDigit(std::string_view gtin) {
  int sum = 0;
  int weight = 3;
  for (size_t i = gtin.size() - 1; i-- > 0;) {
    sum += (gtin[i] - '0') * weight;
    weight = 4 - weight;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

enum class CodeForm { Malformed, WrongCheckDigit, Valid };

// Pharmacodes have 7 digits, GTINs 13 (or 14, a GTIN-14 whose leading 0
// makes it the GTIN-13 it holds). A sign or any other character makes a
// code malformed: storno is told by the quantity, never by the code.
CodeForm Classify(std::string_view code) {
  if (!AllDigits(code)) return CodeForm::Malformed;
  if (code.size() == 7) return CodeForm::Valid;
  if (code.size() != 13 && code.size() != 14) return CodeForm::Malformed;
  return CheckDigit(code) == code.back() ? CodeForm::Valid : CodeForm::WrongCheckDigit;
}

// The key under which the list holds a valid code.
std::string ListKey(std::string_view code) {
  if (code.size() == 14 && code.front() == '0') code.remove_prefix(1);
  return std::string(code);
}

std::shared_ptr<const DrugList> LoadDrugs(const std::string& root) {
  const tariff::Table t = tariff::Table::Load(root, "drugs.tsv");
  const size_t code = t.Column("code");
  const size_t text = t.Column("text");
  const size_t price = t.Column("price");
  const size_t sl = t.Column("sl");
  const size_t pack = t.HasColumn("pack") ? t.Column("pack") : static_cast<size_t>(-1);
  const size_t from = t.Column("valid_from");
  const size_t to = t.Column("valid_to");
  auto list = std::make_shared<DrugList>();
  for (size_t row = 0; row < t.Rows(); ++row) {
    const std::string key(t.Text(row, code));
    const CodeForm form = Classify(key);
    if (form == CodeForm::Malformed || key.size() == 14)
      t.Fail(row, "code '" + key + "' is neither a pharmacode nor a GTIN-13");
    if (form == CodeForm::WrongCheckDigit) t.Fail(row, "GTIN " + key + " has a wrong check digit");
    Drug d;
    d.text = std::string(t.Text(row, text));
    if (d.text.empty()) t.Fail(row, "the drug has no text");
    if (pack != static_cast<size_t>(-1)) d.pack = std::string(t.Text(row, pack));
    d.price = t.Number(row, price);
    if (!std::isfinite(d.price) || d.price < 0) t.Fail(row, "the price is not a price");
    const long flag = t.Integer(row, sl);
    if (flag != 0 && flag != 1) t.Fail(row, "the SL flag is neither 0 nor 1");
    d.sl = flag == 1;
    d.from = t.DateOr(row, from, -1e9);
    d.to = t.DateOr(row, to, 1e9);
    if (d.to < d.from) t.Fail(row, "valid_to lies before valid_from");
    if (!list->drugs.emplace(key, std::move(d)).second) t.Fail(row, "code " + key + " twice");
  }
  return list;
}

// ---- The component and its session -------------------------------------------------

class CRostivaSession;

class CRostiva : public CComCoClass<CRostiva, &CLSID_Rostiva>,
                 public tariff::ContextComponent<CRostiva, IRostiva, DrugList, CRostivaSession,
                                                 IRostivaSession> {
 public:
  static constexpr const char* kComponentName = kName;
  static constexpr std::span<const tariff::Message> kRefusals = kMessages;
  static constexpr long kUnknownLawCode = kUnknownLaw;
  DECLARE_STANDARD_REGISTRY("Rostiva.Rostiva", "Rostiva Class", CLSID_Rostiva)

  static constexpr auto LoadData = &LoadDrugs;
  // Without a context the strict reading of KVG applies.
  LawType Law() const { return contextLaw_; }
};

class CRostivaSession : public tariff::Session<CRostivaSession, IRostivaSession, CRostiva> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(VARIANT_BOOL* pbStatus) override {
    if (!pbStatus) return E_POINTER;
    result_ = tariff::ServiceResult();
    abort_.Clear();
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                     DOUBLE dUnitFactor, DATE dDate, YesNoType eIgnoreValidate,
                                     LONG lHook, VARIANT_BOOL* pbStatus) override;
};

HRESULT CRostivaSession::Validate(LONG* plStatus, BSTR bstrCode, DOUBLE dQuantity, DOUBLE dUnit,
                                  DOUBLE dUnitFactor, DATE dDate, YesNoType eIgnoreValidate, LONG,
                                  VARIANT_BOOL* pbStatus) {
  if (!plStatus || !pbStatus) return E_POINTER;
  *plStatus = 0;
  *pbStatus = VARIANT_FALSE;
  result_ = tariff::ServiceResult();
  abort_.Clear();
  const std::string code = tariff::ToUtf8(bstrCode);
  const DrugList* list = owner_->Data();
  if (!list) return Refuse(plStatus, kNotOpen, {});
  if (!std::isfinite(dQuantity) || !std::isfinite(dUnit) || !std::isfinite(dUnitFactor) ||
      !std::isfinite(dDate))
    return Refuse(plStatus, kNotANumber, {tariff::Shown(code)});

  const bool check = eIgnoreValidate != enYes;
  const CodeForm form = Classify(code);
  if (check) {
    if (form == CodeForm::Malformed) return Refuse(plStatus, kMalformedCode, {tariff::Shown(code)});
    if (form == CodeForm::WrongCheckDigit)
      return Refuse(plStatus, kWrongCheckDigit, {code, std::string(1, CheckDigit(code))});
    if (dQuantity == 0) return Refuse(plStatus, kZeroQuantity, {code});
    if (dUnit < 0 || dUnitFactor < 0)
      return Refuse(plStatus, kNegativeValue,
                    {code, tariff::NumberText(dUnit), tariff::NumberText(dUnitFactor)});
  }

  const Drug* drug = nullptr;
  if (form == CodeForm::Valid) {
    auto it = list->drugs.find(ListKey(code));
    const DATE day = tariff::DayOf(dDate);
    if (it != list->drugs.end() && it->second.from <= day && day <= it->second.to)
      drug = &it->second;
  }
  result_.factor = dUnitFactor > 0 ? dUnitFactor : 1.0;
  if (!drug) {
    result_.unit = dUnit > 0 ? dUnit : 0;
    *plStatus = kNotInList;
    *pbStatus = VARIANT_TRUE;
    return S_OK;
  }
  const bool kvg = owner_->Law() == enKVG;
  // Under KVG the SL price is the highest price that may be billed; a
  // lower given price (a discount) is billed as given.
  if (check && kvg && drug->sl && dUnit > drug->price + 1e-9)
    return Refuse(plStatus, kAboveListPrice,
                  {code, tariff::NumberText(dUnit), tariff::NumberText(drug->price), drug->text});
  result_.unit = dUnit > 0 ? dUnit : drug->price;
  *plStatus = kvg && !drug->sl ? kNotInList : 0;
  *pbStatus = VARIANT_TRUE;
  return S_OK;
}

BEGIN_OBJECT_MAP(ObjectMap)
OBJECT_ENTRY(CLSID_Rostiva, CRostiva)
END_OBJECT_MAP()

}  // namespace

TARIFF_SERVER("Rostiva", "rostiva", ObjectMap)
