// The data and rules of the miscellaneous-tariff validator, apart from the
// COM classes: the list of tariffs, each tariff's codes, and the check of
// one service against them.
#ifndef CORVANTA_COMPONENTS_VALIDATORS_UMBRIN_UMBRINCATALOG_H
#define CORVANTA_COMPONENTS_VALIDATORS_UMBRIN_UMBRINCATALOG_H

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "TariffCore.h"

namespace umbrin {

// Refusal codes of both classes.
enum Refusal : long {
  kNotOpen = 2501,            // %1 code
  kTariffUnsupported = 2502,  // %1 tariff type
  kCodeUnknown = 2503,        // %1 code, %2 tariff type
  kCodeNotValid = 2504,       // %1 code, %2 service day, %3 valid from, %4 valid to
  kSexLimit = 2505,           // %1 code
  kAgeLimit = 2506,           // %1 code, %2 age, %3 lowest, %4 highest age
  kTaxPointTooHigh = 2507,    // %1 given, %2 code, %3 tariff's tax point
  kInvalidValue = 2508,       // %1 code, %2 the value
  kTariffNotValid = 2509,     // %1 tariff type, %2 service day
  kUnknownLaw = 2510,         // the patient context's law is none
};

std::string RefusalText(long code, tariff::Lang lang,
                        std::initializer_list<std::string_view> inserts = {});

// A given tax point may exceed the tariff's by this much (rounding).
constexpr double kTaxPointTolerance = 0.01;

struct TariffInfo {
  std::string type;  // three digits
  std::string name;
  std::string version;
  DATE validFrom = 0.0;
  DATE validTo = 0.0;
  bool legacy = false;  // offered by the older class as well
};

struct CodeInfo {
  std::string text[3];  // German, French, Italian
  double taxPoint = 0.0;
  double pointValue = 0.0;
  char sex = 0;  // 'M', 'F' or 0 for both
  long minAge = -1;
  long maxAge = -1;
  DATE validFrom = 0.0;
  DATE validTo = 0.0;
};

class Catalog {
 public:
  // Reads tariffs.tsv and one tariff_<type>.tsv per tariff from root.
  // Throws tariff::DataError.
  static Catalog Load(const std::string& root);

  // The tariffs a class offers, in file order.
  std::vector<const TariffInfo*> Tariffs(bool legacy) const;
  const TariffInfo* FindTariff(std::string_view type) const;
  const CodeInfo* FindCode(std::string_view type, std::string_view code) const;

 private:
  std::vector<TariffInfo> tariffs_;
  std::map<std::string, std::unordered_map<std::string, CodeInfo>, std::less<>> codes_;
};

// The patient of the invoice as the request hands it over.
struct Patient {
  bool known = false;
  CantonType canton = enCantonUndefined;
  LawType law = enKVG;
  SexType sex = enMale;
  DATE birthdate = 0.0;
};

struct Service {
  std::string tariffType;
  std::string code;
  double quantity = 0.0;
  double unit = 0.0;
  double unitFactor = 0.0;
  double externalFactor = 1.0;
  DATE date = 0.0;
  bool ignoreRules = false;
};

// The result of one check: code 0 and the service's values, or the
// refusal code and its text.
struct Outcome {
  long code = 0;
  std::string message;
  std::string text;
  double unit = 0.0;
  double unitFactor = 0.0;
};

// Checks service against the tariffs the class offers. Texts of the
// service come in textLang, refusals in messageLang.
Outcome Check(const Catalog& catalog, bool legacy, const Service& service, const Patient& patient,
              tariff::Lang textLang, tariff::Lang messageLang);

}  // namespace umbrin

#endif
